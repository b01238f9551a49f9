// Pieces that any backend may share because they need nothing of the operating system: window
// classes, opaque handle values, the message box's buttons and its printed form, the mapping
// of the platform's UTF-16 text onto bytes, device contexts and bitmap memory. Internal to
// platform/.
#pragma once

#include <cstddef>
#include <string>

#include "gamekit/platform/services.h"

namespace gamekit::common {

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

// getWindowText's answer: as much of the text as fits capacity units with a terminating 0,
// and the units copied without it; 0, nothing written, for a null buffer or a capacity of 0
// or less.
std::int32_t copyText(const std::u16string& text, char16_t* buffer, std::int32_t capacity);

// classes.cpp: the process's window classes, the services of services.h. A backend asks
// isWindowClass before it creates a window and counts the window in once it exists, so that
// its class cannot be unregistered while windows of it remain.
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);
std::uint16_t registerWindowClass(const WindowClass* windowClass);
bool unregisterWindowClass(const char16_t* className, InstanceHandle instance);
// False for null and for a name that is not registered.
bool isWindowClass(const char16_t* className);
// The class's window procedure; null for a name that is not registered.
WindowProcedure procedureOf(const std::u16string& className);
// A window of the class was created or destroyed; an unknown name is ignored.
void addClassWindow(const std::u16string& className);
void removeClassWindow(const std::u16string& className);

// message_box.cpp: the message box's type. The low four bits choose the buttons (an unknown
// type has OK's alone), bits 8 to 11 the default one.
struct BoxButtons {
    int count;
    std::int32_t ids[3];  // in order, the ids that the box answers with
};
const BoxButtons& boxButtonsOf(std::uint32_t type);
// The default button's index in boxButtonsOf(type); the first when the type names none of its
// buttons.
int defaultButtonOf(std::uint32_t type);
// messageBox of services.h where nothing can be shown: "caption: text" as a line on standard
// error, answered with the default button's id.
std::int32_t printMessageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                             std::uint32_t type);

// surfaces.cpp: the stock objects and the bookkeeping of device contexts and bitmap sections,
// the services of services.h by those names. A backend checks that the window is its own (or
// null, the screen) before it asks for a context.
BrushHandle getStockObject(std::int32_t which);
DeviceContext newContext(WindowHandle window);
// releaseDeviceContext: 1 when the context was the window's and is released now, else 0.
std::int32_t releaseContext(WindowHandle window, DeviceContext context);
// Forgets the contexts of a window that is being destroyed.
void dropContextsOf(WindowHandle window);
// createDibSection of services.h: zeroed pixel memory that the bitmap owns, or null.
BitmapHandle newBitmap(DeviceContext context, const BitmapInfoHeader* header,
                       std::uint32_t colourUsage, void** bits, void* section, std::uint32_t offset);
// deleteObject: frees the bitmap's memory, so that a window that showed it shows nothing
// more; false for a handle that is not a live bitmap.
bool deleteBitmap(BitmapHandle bitmap);

// A live bitmap's header as it was created and its pixel memory, rows of stride bytes in the
// order the header's height gives; valid until the bitmap is deleted.
struct BitmapPixels {
    BitmapInfoHeader header;
    const unsigned char* pixels;
    std::size_t stride;
};
// False for a handle that is not a live bitmap; pixels may be null to test the handle alone.
bool findBitmap(BitmapHandle bitmap, BitmapPixels* pixels);

}  // namespace gamekit::common
