// host_path.h on a POSIX host: handheld paths map one to one onto host paths, every backslash a
// slash.
#include "gamekit/platform/host_path.h"

#include <unistd.h>

namespace gamekit {

std::string hostPathOf(const char* handheldPath) {
    std::string path = handheldPath == nullptr ? std::string() : std::string(handheldPath);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string handheldPathOf(const std::string& hostPath) {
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

}  // namespace gamekit
