// The running program's full name: /proc/self/exe as a handheld path, each byte one unit.
#include <unistd.h>

#include "gamekit/platform/posix/posix.h"

namespace gamekit::posix {

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity) {
    if (module != nullptr || buffer == nullptr || capacity == 0) return 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    std::uint32_t units = static_cast<std::uint32_t>(n);
    if (units > capacity - 1) units = capacity - 1;
    for (std::uint32_t i = 0; i < units; ++i) {
        char c = path[i];
        buffer[i] = c == '/' ? u'\\' : static_cast<unsigned char>(c);
    }
    buffer[units] = 0;
    return units;
}

}  // namespace gamekit::posix
