// The Win32 backend's pieces, one file per kind (windows, graphics, processes), gathered into
// the backend's record by win32_backend.cpp. The framework's handles are the system's own
// (HWND, HDC, HBITMAP, HANDLE) and its UTF-16 text is the system's wide text. Internal to
// platform/win32/.
#pragma once

#include <windows.h>

#include "gamekit/platform/services.h"

namespace gamekit::win32 {

inline HWND hwndOf(WindowHandle window) {
    return reinterpret_cast<HWND>(window);
}
inline WindowHandle handleOf(HWND window) {
    return reinterpret_cast<WindowHandle>(window);
}
inline const wchar_t* wide(const char16_t* text) {
    return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* wide(char16_t* text) {
    return reinterpret_cast<wchar_t*>(text);
}

// windows.cpp
WindowHandle findWindow(const char16_t* className, const char16_t* title);
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);
std::uint16_t registerWindowClass(const WindowClass* windowClass);
bool unregisterWindowClass(const char16_t* className, InstanceHandle instance);
WindowHandle createWindow(std::uint32_t extendedStyle, const char16_t* className,
                          const char16_t* title, std::uint32_t style, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height,
                          WindowHandle parent, MenuHandle menu, InstanceHandle instance,
                          void* creationData);
bool showWindow(WindowHandle window, std::int32_t command);
bool destroyWindow(WindowHandle window);
bool getWindowRect(WindowHandle window, Rect* rect);
bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint);
bool setForegroundWindow(WindowHandle window);
WindowHandle getForegroundWindow();
bool setWindowText(WindowHandle window, const char16_t* text);
std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity);
std::int32_t getSystemMetric(std::int32_t index);
std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type);
bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context);
bool processWindowEvents(std::int32_t milliseconds);
// A window of this process (other processes' windows are found, never changed).
bool isOwnWindow(WindowHandle window);

// graphics.cpp
BrushHandle getStockObject(std::int32_t which);
DeviceContext getDeviceContext(WindowHandle window);
std::int32_t releaseDeviceContext(WindowHandle window, DeviceContext context);
BitmapHandle createDibSection(DeviceContext context, const BitmapInfoHeader* header,
                              std::uint32_t colourUsage, void** bits, void* section,
                              std::uint32_t offset);
bool deleteObject(BitmapHandle bitmap);
bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap);
// The window's shown bitmap drawn into a paint that has begun; false when it shows none.
bool paintBitmap(HWND window, HDC context);
// Forgets what a window that is going showed.
void forgetWindow(HWND window);

// process.cpp
bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record);
bool closeHandle(ObjectHandle handle);
bool waitForProcess(ObjectHandle process, std::int32_t milliseconds);
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds);
void releaseNamedLock(LockHandle lock);
std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity);

}  // namespace gamekit::win32
