// POSIX pieces that every backend on a Linux host shares: the running program's name, process
// creation and named locks. The runtime seam (runtime.h and its siblings) has its POSIX form in
// this folder too. Internal to platform/.
#pragma once

#include <string>

#include "gamekit/platform/services.h"

namespace gamekit::posix {

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity);

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record);

bool closeHandle(ObjectHandle handle);
bool waitForProcess(ObjectHandle process, std::int32_t milliseconds);

// lock.cpp: a named lock as a file in a folder that only the user can write (a descriptor that
// the lock takes over, closed on failure too); key names the lock within the folder, as bytes.
// Waits up to milliseconds for another holder, as acquireNamedLock.
LockHandle acquireLockIn(int folder, const std::string& key, std::int32_t milliseconds);
void releaseNamedLock(LockHandle lock);

}  // namespace gamekit::posix
