// window hold on Windows: the hold ends at the end of standard input, read on a thread of its
// own, or on the console's Ctrl+C, Ctrl+Break or close.
#include <windows.h>

#include <string>

#include "tools/host.h"

namespace gamekit::cli {

const char kHoldDescription[] =
    "puts a top-level window of the class and title on the desktop, prints\n"
    "its CLASS<TAB>TITLE<TAB>PID line once it is there, and removes it when\n"
    "standard input closes or the console's Ctrl+C, Ctrl+Break or close\n"
    "comes";

const char kDesktopNote[] =
    "CLASS and TITLE are 8-bit text: each byte one character. The desktop\n"
    "is the Windows desktop of the session.";

namespace {

// The hold ends when standard input reaches its end (or fails), read on a thread of its own, or
// on the console's Ctrl+C, Ctrl+Break or close; its thread meanwhile dispatches the window's
// messages, as a window on Windows needs.
HANDLE ending = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    SetEvent(ending);
    return TRUE;
}

DWORD WINAPI readToEnd(void*) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    }
    SetEvent(ending);
    return 0;
}

}  // namespace

std::intptr_t startWaiting(std::string* error) {
    ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ending == nullptr) {
        *error = "cannot wait for the end of standard input";
        return -1;
    }
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
    HANDLE reader = CreateThread(nullptr, 0, &readToEnd, nullptr, 0, nullptr);
    if (reader == nullptr) {
        *error = "cannot wait for the end of standard input";
        return -1;
    }
    CloseHandle(reader);
    return 0;
}

void waitForEnd(std::intptr_t) {
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &ending, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void stopWaiting(std::intptr_t) {}

long ownProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

}  // namespace gamekit::cli
