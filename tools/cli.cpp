#include "tools/cli.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamekit::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "gamekit: %s\n", message.c_str());
    return kExitFailed;
}

std::string errnoText() {
    return std::strerror(errno);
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

}  // namespace gamekit::cli
