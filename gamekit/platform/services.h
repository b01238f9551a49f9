// The platform's window, graphics and process services, by role: the one contract between the
// framework and a backend (platform/x11/ for a Linux desktop, platform/host/ the plain POSIX
// one, platform/win32/ on Windows), chosen when the program starts among those built in.
// Text crosses it as UTF-16; handles are opaque and null means none. Every service runs on the
// caller's thread.
#pragma once

#include <cstdint>

namespace gamekit {

using WindowHandle = struct WindowObject*;
using InstanceHandle = void*;
using MenuHandle = void*;
using IconHandle = void*;
using CursorHandle = void*;
using BrushHandle = void*;
using ObjectHandle = void*;  // a process or thread handle, closed with closeHandle
using DeviceContext = struct DeviceContextObject*;
using BitmapHandle = struct BitmapObject*;
using LockHandle = struct LockObject*;

using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam);

// The window-class record, fields in the platform's order.
struct WindowClass {
    std::uint32_t style;
    WindowProcedure procedure;
    std::int32_t classExtraBytes;
    std::int32_t windowExtraBytes;
    InstanceHandle instance;
    IconHandle icon;
    CursorHandle cursor;
    BrushHandle background;
    const char16_t* menuName;
    const char16_t* className;
};

// Filled by createProcess: the new process's handle, its first thread's handle and their ids.
struct ProcessRecord {
    ObjectHandle process;
    ObjectHandle thread;
    std::uint32_t processId;
    std::uint32_t threadId;
};

struct Rect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The standard 40-byte bitmap information header.
struct BitmapInfoHeader {
    std::uint32_t size;
    std::int32_t width;
    std::int32_t height;  // negative: rows stored top row first
    std::uint16_t planes;
    std::uint16_t bitCount;
    std::uint32_t compression;
    std::uint32_t sizeImage;
    std::int32_t xPelsPerMeter;
    std::int32_t yPelsPerMeter;
    std::uint32_t coloursUsed;
    std::uint32_t coloursImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

inline constexpr std::int32_t kShowHide = 0;
inline constexpr std::int32_t kShowNormal = 5;
inline constexpr std::int32_t kMetricScreenWidth = 0;
inline constexpr std::int32_t kMetricScreenHeight = 1;
inline constexpr std::int32_t kWhiteBrush = 0;
inline constexpr std::uint32_t kMessageBoxOk = 0;
inline constexpr std::uint32_t kDibRgbColours = 0;

// Window class style bits (WindowClass::style), in the platform's numbering.
inline constexpr std::uint32_t kClassVerticalRedraw = 0x0001;    // repaint on a height change
inline constexpr std::uint32_t kClassHorizontalRedraw = 0x0002;  // repaint on a width change
inline constexpr std::uint32_t kClassDoubleClicks = 0x0008;      // double clicks are reported

// Window style bits (createWindow's style), in the platform's numbering.
inline constexpr std::uint32_t kStylePopup = 0x80000000;
inline constexpr std::uint32_t kStyleVisible = 0x10000000;  // shown as soon as created
inline constexpr std::uint32_t kStyleCaption = 0x00C00000;  // a title bar with a border

// Window messages that the desktop backends hand to a class's procedure, in the platform's
// numbering. The default procedure destroys a window on kMessageClose and ignores the others.
inline constexpr std::uint32_t kMessageDestroy = 0x0002;  // the window is going
inline constexpr std::uint32_t kMessagePaint = 0x000F;    // after the shown bitmap was drawn
inline constexpr std::uint32_t kMessageClose = 0x0010;    // the user asks to close the window
// wParam: the virtual key code; lParam: 1 (one press) for a key down, as the platform's.
inline constexpr std::uint32_t kMessageKeyDown = 0x0100;
inline constexpr std::uint32_t kMessageKeyUp = 0x0101;
// lParam: the pointer's place in the window, pointerX and pointerY of it.
inline constexpr std::uint32_t kMessageLeftButtonDown = 0x0201;
inline constexpr std::uint32_t kMessageLeftButtonUp = 0x0202;
inline constexpr std::uint32_t kMessageRightButtonDown = 0x0204;
inline constexpr std::uint32_t kMessageRightButtonUp = 0x0205;
inline constexpr std::uint32_t kMessageMiddleButtonDown = 0x0207;
inline constexpr std::uint32_t kMessageMiddleButtonUp = 0x0208;

// Virtual key codes of the platform; a letter or a digit is its upper-case ASCII code.
inline constexpr std::uintptr_t kKeyBackspace = 0x08;
inline constexpr std::uintptr_t kKeyTab = 0x09;
inline constexpr std::uintptr_t kKeyReturn = 0x0D;
inline constexpr std::uintptr_t kKeyEscape = 0x1B;
inline constexpr std::uintptr_t kKeySpace = 0x20;
inline constexpr std::uintptr_t kKeyLeft = 0x25;
inline constexpr std::uintptr_t kKeyUp = 0x26;
inline constexpr std::uintptr_t kKeyRight = 0x27;
inline constexpr std::uintptr_t kKeyDown = 0x28;

// A pointer message's lParam: x in the low 16 bits, y in the next 16, each signed.
inline constexpr std::intptr_t pointerParameter(std::int32_t x, std::int32_t y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                      (static_cast<std::uint32_t>(x) & 0xFFFF));
}
inline constexpr std::int32_t pointerX(std::intptr_t lParam) {
    return static_cast<std::int16_t>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}
inline constexpr std::int32_t pointerY(std::intptr_t lParam) {
    return static_cast<std::int16_t>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}

// A top-level window of any process of the user whose class and title both equal the given
// ones (a null class or title matches any, as on the handheld); null when there is none.
WindowHandle findWindow(const char16_t* className, const char16_t* title);

// A stock object by number; kWhiteBrush is the only one the framework asks for.
BrushHandle getStockObject(std::int32_t which);

// Default handling of every message; usable as a class's window procedure.
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam);

// Registers a class for this process; 0 when the name is taken or the record is unusable.
std::uint16_t registerWindowClass(const WindowClass* windowClass);

// Unregisters a class of this process; false when it is unknown or still has windows.
bool unregisterWindowClass(const char16_t* className, InstanceHandle instance);

// A new window of a registered class, or null. Windows without a parent are top-level and
// visible to other processes' findWindow for as long as they exist. Width and height, here and
// in moveWindow and getWindowRect, are the window's own as the system draws it: on Windows its
// frame and title bar included, as CreateWindowExW takes them; an X11 window has no frame of
// its own (the window manager's lies around it) and a host window none at all, so there they
// are its inside's. A game that wants an inside of a given size asks Windows for the rest.
WindowHandle createWindow(std::uint32_t extendedStyle, const char16_t* className,
                          const char16_t* title, std::uint32_t style, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height,
                          WindowHandle parent, MenuHandle menu, InstanceHandle instance,
                          void* creationData);

// Shows (kShowNormal) or hides (kShowHide) a window; returns whether it was visible before.
bool showWindow(WindowHandle window, std::int32_t command);

// Destroys a window of this process; false for an unknown handle.
bool destroyWindow(WindowHandle window);

// The window's rectangle in screen pixels; false, with the rectangle untouched, for an unknown
// handle.
bool getWindowRect(WindowHandle window, Rect* rect);

// Moves and resizes a window of this process: its rectangle becomes x, y, x + width, y + height
// in screen pixels. With repaint the window is redrawn at once where the backend draws; a
// backend that cannot place a window there keeps the nearest place it can. False, with nothing
// changed, for a handle that is not a window of this process.
bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint);

// Makes a window of this process the foreground window (raised and given the keyboard where
// the desktop lets a program ask; a window manager may decide otherwise). True when asked;
// false for a handle that is not a window of this process.
bool setForegroundWindow(WindowHandle window);

// The window that was last made the foreground window, while it exists; else null.
WindowHandle getForegroundWindow();

// Sets the title of a window of this process (null: the empty title); other processes'
// findWindow and getWindowText see the new one from then on. False, with the old title kept,
// for a handle that is not a window of this process or a title that cannot be published.
bool setWindowText(WindowHandle window, const char16_t* text);

// Copies at most capacity - 1 units of the window's text and a terminator into the buffer;
// returns the units copied, 0 (with an empty buffer when capacity > 0) on failure.
std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity);

// kMetricScreenWidth or kMetricScreenHeight in pixels; 0 for any other index.
std::int32_t getSystemMetric(std::int32_t index);

// Shows a message box and returns when the user has closed it (the button's id, 1 for OK).
std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type);

// Starts the program at application (a handheld path) with the given command line; the other
// arguments are those of the platform and must be null, false or 0. True on success, with the
// record filled; the caller closes both handles.
bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record);

// Closes a process or thread handle from createProcess; false for the null handle.
bool closeHandle(ObjectHandle handle);

// Not services of the handheld: waits up to milliseconds for the process of a handle from
// createProcess to end; true once it has ended, false when it still runs (or the handle is
// not a process's).
bool waitForProcess(ObjectHandle process, std::int32_t milliseconds);

// Not services of the handheld, whose one thread needs none: a lock that the user's programs
// share by name, held by one of them at a time. Waits while another holds it, up to
// milliseconds (0 or less: only tries), so that a holder that is stopped or hangs blocks
// nobody for good; a holder that ends lets it go. Null when it cannot be had here or not within
// the wait (then nothing is locked). Released with releaseNamedLock, which also takes null.
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds);
void releaseNamedLock(LockHandle lock);

// The full handheld name of the running program file (module must be null), at most
// capacity - 1 units and a terminator; returns the units written. 0 and an empty buffer on
// failure, also when the name does not fit: a name is never cut.
std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity);

// A window's device context, released with releaseDeviceContext; the null window gives the
// screen's. Null for an unknown window.
DeviceContext getDeviceContext(WindowHandle window);

// Releases a context that getDeviceContext gave for the same window (null for the screen's):
// 1 when released, 0 when the context is unknown, already released or another window's.
std::int32_t releaseDeviceContext(WindowHandle window, DeviceContext context);

// A bitmap whose pixel memory the caller writes directly: *bits receives the memory (rows of
// the header's width, padded to 4 bytes), zeroed. Null, with *bits null, when the header is
// unusable or memory is short. The context may be null (plain RGB colours need none). The
// caller deletes the bitmap with deleteObject.
BitmapHandle createDibSection(DeviceContext context, const BitmapInfoHeader* header,
                              std::uint32_t colourUsage, void** bits, void* section,
                              std::uint32_t offset);

// Deletes a bitmap and frees its pixel memory; false for the null handle.
bool deleteObject(BitmapHandle bitmap);

// Not services of the handheld, where a picture control shows a bitmap by itself: the window
// (of this process) shows the bitmap in its top left corner from now on and repaints it when
// it is uncovered, until another one (or null, for none) is set or the window goes. The bitmap
// stays the caller's and must outlive its showing; its pixels are read at every repaint. False
// for an unknown window or bitmap, or a bitmap the backend cannot draw.
bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap);

// Repaints whatever this process's windows need and hands their messages (keys, pointer
// buttons, paints, a close asked by the user) to their classes' procedures, waiting up to
// milliseconds for something to happen when nothing is pending. True when anything was
// handled. Where nothing is ever drawn or pressed (the host backend) it only waits.
bool processWindowEvents(std::int32_t milliseconds);

// Not services of the handheld, but needed by the tool: every top-level window of the user,
// as (class, title, owner's process id), in no particular order. Stops early when visit
// returns false. False when the windows cannot be read at all (no desktop to read).
struct WindowListing {
    const char16_t* className;
    const char16_t* title;
    std::int32_t processId;
};
bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context);

// The name of the backend in use ("x11", "host", "win32").
const char* platformName();

}  // namespace gamekit
