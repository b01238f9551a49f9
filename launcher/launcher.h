// The launcher's entry: starts install.dat beside the program unless a window of class "game"
// titled "game" exists. (To be completed.)
#pragma once

#include <cstdint>

#include "platform/services.h"

namespace gamekit {

std::int32_t launcherMain(InstanceHandle instance, InstanceHandle previousInstance,
                          const char16_t* commandLine, std::int32_t showCommand);

}  // namespace gamekit
