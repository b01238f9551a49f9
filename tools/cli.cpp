#include "tools/cli.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace gamekit::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "gamekit: %s\n", message.c_str());
    return kExitFailed;
}

int usageError(const std::string& message, const char* usage) {
    if (!message.empty()) std::fprintf(stderr, "gamekit: %s\n", message.c_str());
    std::fputs(usage, stderr);
    return kExitUsage;
}

std::string handheldPath(const std::string& hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            std::string folder(here);
            if (folder.empty() || folder.back() != '/') folder += '/';
            path = folder + path;
        }
    }
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool isHelpOption(const char* argument) {
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

bool isHelp(const char* argument) {
    return isHelpOption(argument) || std::strcmp(argument, "help") == 0;
}

}  // namespace gamekit::cli
