// Handheld paths map one to one onto host paths: every backslash is a slash.
#include "platform/runtime.h"

#include <string>

namespace gamekit {

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    std::string hostPath(path);
    for (char& c : hostPath) {
        if (c == '\\') c = '/';
    }
    return std::fopen(hostPath.c_str(), mode);
}

}  // namespace gamekit
