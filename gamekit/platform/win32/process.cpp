// Processes, named locks and the program's name over kernel32. The system takes the command line as
// it will give it to the new program, whose first argument is its own name: the program's quoted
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

bool waitForProcess(ObjectHandle process, std::int32_t milliseconds) {
    return process != nullptr &&
           WaitForSingleObject(static_cast<HANDLE>(process),
                               static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0)) ==
               WAIT_OBJECT_0;
}

// A mutex of the session, named after the lock (a backslash, which a name may not hold, as a
// slash). A holder that ended without letting go leaves it abandoned, which is taken as free.
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds) {
    if (name == nullptr || name[0] == 0) return nullptr;
    std::wstring full = L"Local\\gamekit-lock-";
    for (const char16_t* c = name; *c != 0; ++c)
        full += *c == u'\\' ? L'/' : static_cast<wchar_t>(*c);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, full.c_str());
    if (mutex == nullptr) return nullptr;
    const DWORD waited =
        WaitForSingleObject(mutex, static_cast<DWORD>(milliseconds > 0 ? milliseconds : 0));
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return nullptr;
    }
    return reinterpret_cast<LockHandle>(mutex);
}

void releaseNamedLock(LockHandle lock) {
    if (lock == nullptr) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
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
