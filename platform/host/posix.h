// POSIX pieces that every backend on a Linux host shares: the running program's name, process
// creation and the mapping of the platform's UTF-16 text onto host bytes. Internal to platform/.
#pragma once

#include <string>

#include "platform/services.h"

namespace gamekit::posix {

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity);

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record);

bool closeHandle(ObjectHandle handle);

// A fresh value for an opaque handle. Every object that a backend gives out gets one, so that
// no value is ever reused or valid for two kinds of object; handles are looked up, never
// dereferenced.
std::uintptr_t newHandleValue();

// UTF-16 text as host bytes, for file names, arguments and messages. A unit up to 0xFF is the
// byte of that value: the framework widens each byte of its 8-bit text (and of the host's file
// names) to one unit, so this gives those bytes back unchanged. A unit above 0xFF, which 8-bit
// text never yields, is written in UTF-8 (a lone surrogate as U+FFFD) so that nothing is lost.
// Null gives the empty string.
std::string hostText(const char16_t* text);

}  // namespace gamekit::posix
