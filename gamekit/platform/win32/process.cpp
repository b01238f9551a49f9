// Processes and the program's name over kernel32. The system takes the command line as it
// will give it to the new program, whose first argument is its own name: the program's quoted
// path goes in front, in a buffer the system may write to.
#include <string>

#include "gamekit/platform/win32/win32.h"

namespace gamekit::win32 {

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record) {
    // The other arguments are the platform's, which the framework never sets.
    if (application == nullptr || application[0] == 0 || record == nullptr ||
        processAttributes != nullptr || threadAttributes != nullptr || inheritHandles ||
        creationFlags != 0 || environment != nullptr || currentFolder != nullptr ||
        startupInfo != nullptr) {
        return false;
    }
    std::wstring line = L"\"";
    line += wide(application);
    line += L"\"";
    if (commandLine != nullptr && commandLine[0] != 0) {
        line += L" ";
        line += wide(commandLine);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!CreateProcessW(wide(application), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
        return false;
    }
    *record = ProcessRecord{started.hProcess, started.hThread,
                            static_cast<std::uint32_t>(started.dwProcessId),
                            static_cast<std::uint32_t>(started.dwThreadId)};
    return true;
}

bool closeHandle(ObjectHandle handle) {
    return handle != nullptr && CloseHandle(static_cast<HANDLE>(handle)) != FALSE;
}

std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity) {
    if (module != nullptr || buffer == nullptr || capacity == 0) return 0;
    buffer[0] = 0;
    const DWORD units = GetModuleFileNameW(nullptr, wide(buffer), capacity);
    // A cut name could be another file's: none at all instead.
    if (units == 0 || units >= capacity) {
        buffer[0] = 0;
        return 0;
    }
    return units;
}

}  // namespace gamekit::win32
