// gamekit: the command-line tool over the framework, git-style sub-commands.
#include <cstdio>
#include <cstring>

#include "tools/cli.h"
#include "tools/commands.h"

namespace {

using namespace gamekit::cli;

struct Group {
    const char* name;
    int (*run)(int argc, char** argv);
    const char* usage;
};

const Group kGroups[] = {
    {"ini", &runIni, kIniUsage},
    {"pack", &runPack, kPackUsage},
    {"picture", &runPicture, kPictureUsage},
    {"window", &runWindow, kWindowUsage},
};

void printHelp(std::FILE* out) {
    std::fputs("usage: gamekit COMMAND ...\n\n", out);
    for (const Group& group : kGroups) std::fputs(group.usage, out);
    std::fputs(
        "\nFile arguments are host paths, relative to the current folder.\n"
        "Exit status: 0 done, 1 failed, 2 usage error.\n",
        out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printHelp(stderr);
        return kExitUsage;
    }
    if (isHelp(argv[1])) {
        printHelp(stdout);
        return kExitOk;
    }
    for (const Group& group : kGroups) {
        if (std::strcmp(argv[1], group.name) == 0) {
            if (argc >= 3 && isHelp(argv[2])) {
                std::fputs(group.usage, stdout);
                return kExitOk;
            }
            return group.run(argc - 1, argv + 1);
        }
    }
    std::fprintf(stderr, "gamekit: unknown command '%s'\n\n", argv[1]);
    printHelp(stderr);
    return kExitUsage;
}
