// Windows and their classes over user32. A class's procedure is the framework's, which has the
// system's signature in all but its types: the system calls one procedure of this backend for
// every class, which draws a shown bitmap and hands each message to the class's procedure.
#include <map>
#include <string>

#include "gamekit/platform/win32/win32.h"

namespace gamekit::win32 {
namespace {

// The framework's procedure of each class of this process, by the class's atom.
std::map<ATOM, WindowProcedure> procedures;

// Null stands for the program's own module. Registering, unregistering and creating all resolve it
// here, so a class registered with null is found again with null.
HINSTANCE instanceOf(InstanceHandle instance) {
    return instance != nullptr ? static_cast<HINSTANCE>(instance) : GetModuleHandleW(nullptr);
}

// Runs inside DispatchMessageW, and also inside calls such as CreateWindowExW and DestroyWindow,
// which send messages before they return.
LRESULT CALLBACK classProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        // The bitmap first, so that a procedure that paints too paints over it.
        PAINTSTRUCT paint;
        // BeginPaint marks the window as painted even when paintBitmap finds nothing to draw;
        // without it the system would keep sending WM_PAINT.
        if (HDC context = BeginPaint(window, &paint)) {
            paintBitmap(window, context);
            EndPaint(window, &paint);
        }
    } else if (message == WM_NCDESTROY) {
        // The last message a window gets. An entry left behind could show its bitmap in a later
        // window that is given the same handle.
        forgetWindow(window);
    }
    // The entry outlives the class's windows, because unregisterWindowClass erases it only after
    // the system has let the class go.
    const auto found = procedures.find(static_cast<ATOM>(GetClassWord(window, GCW_ATOM)));
    if (found == procedures.end() || found->second == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return found->second(handleOf(window), message, wParam, lParam);
}

// EnumWindows passes on a single value, so the visitor and its context travel together by address.
// The record sits on the stack of listWindows, which lasts because the enumeration ends before it
// returns.
struct Listing {
    bool (*visit)(const WindowListing& window, void* context);
    void* context;
};

// Both strings handed to the visitor are local to this call: a visitor that keeps them must copy
// them.
BOOL CALLBACK listOne(HWND window, LPARAM parameter) {
    const Listing& listing = *reinterpret_cast<const Listing*>(parameter);
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    // One unit more for the terminator: a title of 4 units gets a buffer of 5.
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    GetWindowTextW(window, title.data(), static_cast<int>(title.size()));
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    const WindowListing item = {reinterpret_cast<const char16_t*>(className),
                                reinterpret_cast<const char16_t*>(title.c_str()),
                                static_cast<std::int32_t>(processId)};
    // FALSE ends the enumeration, so a visitor returns false once it has found its window.
    return listing.visit(item, listing.context) ? TRUE : FALSE;
}

}  // namespace

// Guards the calls that change a window. It compares processes, not threads, so a window made by
// another thread of this program passes too.
bool isOwnWindow(WindowHandle window) {
    DWORD processId = 0;
    return window != nullptr && IsWindow(hwndOf(window)) &&
           GetWindowThreadProcessId(hwndOf(window), &processId) != 0 &&
           processId == GetCurrentProcessId();
}

WindowHandle findWindow(const char16_t* className, const char16_t* title) {
    return handleOf(FindWindowW(wide(className), wide(title)));
}

// Goes straight to the system's default and not through classProcedure, so a framework procedure
// can pass on what it doesn't handle without being called again.
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
    return DefWindowProcW(hwndOf(window), message, wParam, lParam);
}

std::uint16_t registerWindowClass(const WindowClass* windowClass) {
    if (windowClass == nullptr || windowClass->className == nullptr ||
        windowClass->className[0] == 0) {
        return 0;
    }
    WNDCLASSW record = {};
    record.style = windowClass->style;
    // The system only learns of classProcedure; the framework's procedure goes into the map below,
    // under the atom that classProcedure looks up.
    record.lpfnWndProc = &classProcedure;
    record.cbClsExtra = windowClass->classExtraBytes;
    record.cbWndExtra = windowClass->windowExtraBytes;
    record.hInstance = instanceOf(windowClass->instance);
    record.hIcon = static_cast<HICON>(windowClass->icon);
    record.hCursor = static_cast<HCURSOR>(windowClass->cursor);
    record.hbrBackground = static_cast<HBRUSH>(windowClass->background);
    record.lpszMenuName = wide(windowClass->menuName);
    record.lpszClassName = wide(windowClass->className);
    const ATOM atom = RegisterClassW(&record);
    if (atom != 0) procedures[atom] = windowClass->procedure;
    return atom;
}

bool unregisterWindowClass(const char16_t* className, InstanceHandle instance) {
    if (className == nullptr) return false;
    WNDCLASSW record;
    // Looked up first: once the class is unregistered, its name no longer leads to the atom that
    // keys the map.
    const ATOM atom =
        static_cast<ATOM>(GetClassInfoW(instanceOf(instance), wide(className), &record));
    // The system refuses while a window of the class exists; the entry then stays, and those
    // windows keep their procedure.
    if (!UnregisterClassW(wide(className), instanceOf(instance))) return false;
    procedures.erase(atom);
    return true;
}

// The class's procedure already receives the creation messages before this returns, with a handle
// the caller doesn't have yet.
WindowHandle createWindow(std::uint32_t extendedStyle, const char16_t* className,
                          const char16_t* title, std::uint32_t style, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height,
                          WindowHandle parent, MenuHandle menu, InstanceHandle instance,
                          void* creationData) {
    if (className == nullptr) return nullptr;
    return handleOf(CreateWindowExW(extendedStyle, wide(className), wide(title), style, x, y, width,
                                    height, hwndOf(parent), static_cast<HMENU>(menu),
                                    instanceOf(instance), creationData));
}

// The result is whether the window was visible before, not whether the call worked: showing a
// hidden window for the first time gives false.
bool showWindow(WindowHandle window, std::int32_t command) {
    if (!isOwnWindow(window)) return false;
    return ShowWindow(hwndOf(window), command) != FALSE;
}

bool destroyWindow(WindowHandle window) {
    return isOwnWindow(window) && DestroyWindow(hwndOf(window)) != FALSE;
}

// Reads windows of other processes too, and leaves *rect alone on failure. It gives edges where
// moveWindow takes a size: left 100 and right 740 make a width of 640.
bool getWindowRect(WindowHandle window, Rect* rect) {
    RECT found;
    if (rect == nullptr || window == nullptr || !GetWindowRect(hwndOf(window), &found)) {
        return false;
    }
    *rect = Rect{found.left, found.top, found.right, found.bottom};
    return true;
}

bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint) {
    return isOwnWindow(window) &&
           MoveWindow(hwndOf(window), x, y, width, height, repaint ? TRUE : FALSE) != FALSE;
}

bool setForegroundWindow(WindowHandle window) {
    if (!isOwnWindow(window)) return false;
    // The system may refuse a program the keyboard; asking is what the contract promises.
    SetForegroundWindow(hwndOf(window));
    return true;
}

WindowHandle getForegroundWindow() {
    return handleOf(GetForegroundWindow());
}

bool setWindowText(WindowHandle window, const char16_t* text) {
    return isOwnWindow(window) &&
           SetWindowTextW(hwndOf(window), text != nullptr ? wide(text) : L"");
}

// The capacity counts the terminator, so 5 units hold at most 4 of text. The buffer is emptied
// first, so it is a valid string even when nothing is read.
std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    buffer[0] = 0;
    if (window == nullptr) return 0;
    return GetWindowTextW(hwndOf(window), wide(buffer), capacity);
}

std::int32_t getSystemMetric(std::int32_t index) {
    if (index != kMetricScreenWidth && index != kMetricScreenHeight) return 0;
    return GetSystemMetrics(index == kMetricScreenWidth ? SM_CXSCREEN : SM_CYSCREEN);
}

// Blocks until the user answers, while the box's own message loop keeps calling the procedures of
// this thread's windows.
std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type) {
    return MessageBoxW(hwndOf(owner), wide(text), wide(caption), type);
}

bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context) {
    if (visit == nullptr) return false;
    Listing listing = {visit, context};
    // EnumWindows also reports false when visit stopped it, which is not a failure.
    EnumWindows(&listOne, reinterpret_cast<LPARAM>(&listing));
    return true;
}

// Serves only windows of the calling thread, since each thread has its own queue. True means that
// at least one message was dispatched.
bool processWindowEvents(std::int32_t milliseconds) {
    bool handled = false;
    auto dispatchPending = [&handled] {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            handled = true;
        }
    };
    dispatchPending();
    // Sleeps only if the first pass found nothing: with 16 and an empty queue it waits up to 16
    // ms, then drains once more. Zero or less never waits. A wake can still end in false, as
    // messages sent directly are delivered inside PeekMessageW without being returned.
    if (!handled && milliseconds > 0) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
        dispatchPending();
    }
    return handled;
}

}  // namespace gamekit::win32
