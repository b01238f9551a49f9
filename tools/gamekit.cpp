// gamekit: the command-line tool over the framework, git-style sub-commands.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/arguments.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/host.h"

namespace {

using namespace gamekit::cli;

// Gathered afresh from kGroups on each call, so the caller may append to its copy, as main does.
std::vector<std::string> groupNames() {
    std::vector<std::string> names;
    for (const Group* group : kGroups) names.emplace_back(group->name);
    return names;
}

// The match is exact and respects case; an unknown name gives nullptr, which callers must test
// before using the group.
const Group* findGroup(const char* name) {
    for (const Group* group : kGroups) {
        if (std::strcmp(name, group->name) == 0) return group;
    }
    return nullptr;
}

void printHelp(std::FILE* out) {
    std::fputs("usage: gamekit GROUP SUB-COMMAND [ARGUMENT...]\n", out);
    for (const Group* group : kGroups) {
        std::fprintf(out, "\n%s: %s\n", group->name, group->summary);
        printGroupSynopses(*group, out);
    }
    std::fputs(
        "\n"
        "  gamekit help [GROUP [SUB-COMMAND]]   the help of all, of a group or of one\n"
        "                                       command\n"
        "  gamekit GROUP SUB-COMMAND --help     the same\n"
        "  gamekit --version                    the version\n"
        "\n"
        "Options may come before, between or after the operands, as --name VALUE or\n"
        "--name=VALUE; after -- every argument is an operand. File arguments are host\n"
        "paths, relative to the current folder. Exit status: 0 done, 1 failed (the\n"
        "reason on standard error), 2 a usage error.\n",
        out);
}

bool isHelpWord(const char* argument) {
    return std::strcmp(argument, "help") == 0 || std::strcmp(argument, "--help") == 0 ||
           std::strcmp(argument, "-h") == 0;
}

// Expects the help word in argv[1], so the group is argv[2] and the sub-command argv[3]. Each argc
// test comes before the argument it guards is read.
int help(int argc, char** argv) {
    if (argc < 3) {
        printHelp(stdout);
        return kExitOk;
    }
    // The man pages' text, which the build makes them of (tools/man_page.cmake).
    if (std::strcmp(argv[2], "--man") == 0) {
        const Group* group = argc > 3 ? findGroup(argv[3]) : nullptr;
        // A null group has two meanings here: no group was named, which printManual receives as it
        // is, or the name was not found, which is an error. Only argc tells them apart.
        if (argc > 3 && group == nullptr) {
            return usageLine(std::string("help: unknown group '") + argv[3] + "'", "");
        }
        printManual(group, stdout);
        return kExitOk;
    }
    const Group* group = findGroup(argv[2]);
    if (group == nullptr) {
        return usageLine(std::string("help: unknown group '") + argv[2] + "'" +
                             didYouMean(argv[2], groupNames()),
                         "");
    }
    if (argc < 4) {
        printGroupHelp(*group, stdout);
        return kExitOk;
    }
    for (const SubCommand& command : group->commands) {
        if (std::strcmp(argv[3], command.name) == 0) {
            printCommandHelp(*group, command, stdout);
            return kExitOk;
        }
    }
    // Reached when no name in the group's table matched; the suggestion is drawn from this group's
    // sub-commands alone.
    return usageLine(std::string("help: ") + group->name + " has no sub-command '" + argv[3] + "'" +
                         didYouMean(argv[3], commandNames(*group)),
                     group->name);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes before anything is printed, so that help, version and command output alike keep their
    // line ends unchanged.
    useBinaryStandardOutput();
    // Must precede the tests below, which read argv[1].
    if (argc < 2) return usageLine("missing GROUP", "");
    // Help and version words are handled before the group lookup, so a group given one of these
    // names could not be reached.
    if (isHelpWord(argv[1])) return help(argc, argv);
    if (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "version") == 0) {
        std::printf("gamekit %s\n", GAMEKIT_VERSION);
        return kExitOk;
    }
    const Group* group = findGroup(argv[1]);
    if (group == nullptr) {
        std::vector<std::string> names = groupNames();
        // These words are accepted in this position without being groups, so they are added for
        // the suggestion here; help offers group names only.
        names.insert(names.end(), {"help", "version", "--help", "--version"});
        return usageLine(
            std::string("unknown command '") + argv[1] + "'" + didYouMean(argv[1], names), "");
    }
    // Drops the program's name, so the group's name becomes argument 0: "gamekit ini sections
    // a.ini" arrives as 3 arguments, "ini", "sections" and "a.ini". The result is the exit status
    // of the process.
    return runGroup(*group, argc - 1, argv + 1);
}
