// The running program's full name: /proc/self/exe as a handheld path, each byte one unit;
// nothing at all when that path does not fit or cannot be a handheld path.
#include <unistd.h>

#include "gamekit/platform/posix/posix.h"

namespace gamekit::posix {

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity) {
    if (module != nullptr || buffer == nullptr || capacity == 0) return 0;
    buffer[0] = 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    // A name is never cut: a cut name, or one cut again at its last backslash, could be
    // another valid file. A host name that holds a backslash has no handheld path at all.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return 0;
    const auto units = static_cast<std::uint32_t>(n);
    if (units > capacity - 1) return 0;
    for (std::uint32_t i = 0; i < units; ++i) {
        if (path[i] == '\\') return 0;
    }
    for (std::uint32_t i = 0; i < units; ++i) {
        char c = path[i];
        buffer[i] = c == '/' ? u'\\' : static_cast<unsigned char>(c);
    }
    buffer[units] = 0;
    return units;
}

}  // namespace gamekit::posix
