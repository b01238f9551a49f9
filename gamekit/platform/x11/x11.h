// The X11 backend's pieces, one file per kind (connection, properties, windows, graphics, the
// message box), gathered into the backend's record by x11_backend.cpp. Internal to
// platform/x11/.
#pragma once

#include <string>

#include "gamekit/platform/services.h"
#include "gamekit/platform/x11/xlib.h"

namespace gamekit::x11 {

// connection.cpp: the process's one connection to the display, opened on first use and kept
// for the process's life; null when no display can be opened.
Display* display();

// The atoms that the backend uses, interned once with the connection.
struct Atoms {
    Atom wmProtocols;
    Atom wmDeleteWindow;
    Atom wmState;
    Atom netWmName;
    Atom netWmPid;
    Atom netActiveWindow;
    Atom netSupportingWmCheck;
    Atom netWmWindowType;
    Atom netWmWindowTypeDialog;
    Atom utf8String;
    Atom messageText;  // the message box's text, for programs that read the screen
};
const Atoms& atoms();

// Counts the protocol errors of the requests made in its lifetime, instead of Xlib's default
// of ending the process: a window of another program may be gone by the time it is asked
// about.
class ErrorTrap {
  public:
    ErrorTrap();
    // Waits for the server to answer every request so far; true when any of them failed.
    bool failed();
    // The same once the last request has had its reply: the server answered every request
    // before it on the way (in order), so it is not asked again (a round trip saved).
    bool failedAfterReply() const;

  private:
    unsigned long errorsBefore_;
};

// Handles every event that is queued, waiting up to milliseconds for the first when none is;
// true when any was handled. Events of the message box go to it through handleEvent's caller.
bool pumpEvents(std::int32_t milliseconds);

// properties.cpp: text of the platform (UTF-16) in the encodings of X properties.
// Latin-1 for STRING properties: a unit above 0xFF, which 8-bit text never gives, as '?'.
std::string latin1Of(const std::u16string& text);
std::string utf8Of(const std::u16string& text);
std::u16string fromUtf8(const std::string& text);
std::u16string fromLatin1(const std::string& text);

// The raw bytes of a property of 8-bit items and its type; false when the window has none
// (or is gone).
bool readTextProperty(Window window, Atom property, std::string* bytes, Atom* type);
// A window's title: _NET_WM_NAME, else WM_NAME; false when it has neither.
bool readTitle(Window window, std::u16string* title);
void writeTitle(Window window, const std::u16string& title);
// The class part of WM_CLASS, as bytes; false when the window has none.
bool readClass(Window window, std::string* className);
// 0 when the window names no process.
std::int32_t readProcessId(Window window);
// The first window of the property's type WINDOW (or of a CARDINAL list); None when absent.
Window readWindowProperty(Window window, Atom property);
// WM_HINTS of a new top-level window that takes the keyboard and starts shown, not iconic.
void setTopLevelHints(Window window);

// windows.cpp: the classes are common.h's.
bool isOwnWindow(WindowHandle window);
// The X window of a handle of this process or of a window found on the display; None for an
// unknown handle.
Window xWindowOf(WindowHandle window);
// The handle of a window of this process, or null.
WindowHandle ownHandleOf(Window window);
// The procedure of the class of a window of this process; null for any other handle.
WindowProcedure procedureOf(WindowHandle window);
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
// Whether a window manager runs on the display (EWMH's supporting-window check).
bool windowManagerRuns();
// Marks a new top-level window as this process's: its pid and machine, as EWMH has them.
void markOwnProcess(Window window);

// graphics.cpp: the stock objects and bitmap sections are common.h's.
DeviceContext getDeviceContext(WindowHandle window);
bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap);
bool processWindowEvents(std::int32_t milliseconds);
// Forgets the contexts and the shown bitmap of a window that is being destroyed.
void dropGraphicsOf(WindowHandle window);
// Handles an event of a window of this process (a repaint); false when it was not one.
bool handleWindowEvent(const XEvent& event);

// messages.cpp: an event of a window of this process as the platform's message to its class's
// procedure (keys, pointer buttons, a paint, a close from the window manager); false when it
// is none of those.
bool deliverMessage(const XEvent& event);
// The platform's virtual key code of a key symbol; 0 for a key that has none here.
std::uintptr_t virtualKeyOf(KeySym symbol);

// message_box.cpp
std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type);

}  // namespace gamekit::x11
