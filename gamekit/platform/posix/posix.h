// POSIX pieces that every backend on a Linux host shares: the running program's name and
// process creation. The runtime seam (runtime.h and its siblings) has its POSIX form in this
// folder too. Internal to platform/.
#pragma once

#include "gamekit/platform/services.h"

namespace gamekit::posix {

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity);

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record);

bool closeHandle(ObjectHandle handle);

}  // namespace gamekit::posix
