#include "launcher/launcher.h"

namespace gamekit {

std::int32_t launcherMain(InstanceHandle, InstanceHandle, const char16_t*, std::int32_t) {
    return 0;
}

}  // namespace gamekit
