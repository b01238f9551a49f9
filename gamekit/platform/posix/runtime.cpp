// runtime.h on a POSIX host. Handheld paths map one to one onto host paths: every backslash is
// a slash.
#include "gamekit/platform/runtime.h"

#include <cstring>
#include <string>

namespace gamekit {
namespace {

std::string hostPathOf(const char* path) {
    std::string hostPath(path);
    for (char& c : hostPath) {
        if (c == '\\') c = '/';
    }
    return hostPath;
}

}  // namespace

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(hostPathOf(path).c_str(), mode);
}

bool sameFileName(const char* first, const char* second) {
    return first != nullptr && second != nullptr && std::strcmp(first, second) == 0;
}

}  // namespace gamekit
