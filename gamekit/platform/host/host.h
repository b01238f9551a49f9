// The host backend's services, one file per kind (windows.cpp, graphics.cpp), gathered into
// the backend's record by host_backend.cpp. Internal to platform/host/.
#pragma once

#include "gamekit/platform/services.h"

namespace gamekit::host {

// windows.cpp: windows and the screen; the classes and the message box are common.h's.
WindowHandle findWindow(const char16_t* className, const char16_t* title);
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
bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context);

// Whether the handle is a live window of this process.
bool isOwnWindow(WindowHandle window);

// graphics.cpp: the contexts of this backend's windows and the bitmaps they show; the stock
// objects and bitmap sections are common.h's.
DeviceContext getDeviceContext(WindowHandle window);
bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap);
bool processWindowEvents(std::int32_t milliseconds);

// Forgets the contexts and the shown bitmap of a window that is being destroyed.
void dropContextsOf(WindowHandle window);

}  // namespace gamekit::host
