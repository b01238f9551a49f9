// The game's requests to end on Windows: the console's Ctrl+C, Ctrl+Break and close, which the
// system reports on a thread of its own; the game takes them from its loop. And the window's
// size for its inside, frame and title bar added.
#include <windows.h>

#include <atomic>

#include "demo/system.h"

namespace gamekit::demo {
namespace {

std::atomic<const char*> request{nullptr};
HANDLE requested = nullptr;

BOOL WINAPI onConsoleEvent(DWORD event) {
    const char* name = event == CTRL_C_EVENT       ? "Ctrl+C"
                       : event == CTRL_BREAK_EVENT ? "Ctrl+Break"
                                                   : "console close";
    const char* none = nullptr;
    request.compare_exchange_strong(none, name);
    SetEvent(requested);
    return TRUE;
}

}  // namespace

void holdEndingRequests() {
    requested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

const char* takeEndingRequest(std::int32_t milliseconds) {
    if (requested != nullptr && milliseconds > 0) {
        WaitForSingleObject(requested, static_cast<DWORD>(milliseconds));
    }
    return request.load();
}

long processId() {
    return static_cast<long>(GetCurrentProcessId());
}

void windowSizeFor(std::uint32_t style, std::int32_t* width, std::int32_t* height) {
    RECT rect = {0, 0, *width, *height};
    if (!AdjustWindowRectEx(&rect, style, FALSE, 0)) return;
    *width = rect.right - rect.left;
    *height = rect.bottom - rect.top;
}

}  // namespace gamekit::demo
