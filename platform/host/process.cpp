// Process creation with posix_spawn (to be completed).
#include "platform/host/posix.h"

namespace gamekit::posix {

bool createProcess(const char16_t*, const char16_t*, void*, void*, bool, std::uint32_t, void*,
                   const char16_t*, void*, ProcessRecord*) {
    return false;
}

bool closeHandle(ObjectHandle handle) {
    return handle != nullptr;
}

}  // namespace gamekit::posix
