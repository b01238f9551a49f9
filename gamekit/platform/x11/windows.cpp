// The X11 backend's windows, which are X windows: the class is WM_CLASS, the text WM_NAME and
// _NET_WM_NAME, hidden means unmapped. Another program's windows are found on the display,
// inside a window manager's frames too. The classes are the process's own (classes.cpp).
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

// X keeps positions in 16 bits and sizes in 16 bits of at least 1.
constexpr std::int32_t kMinCoordinate = -32768;
constexpr std::int32_t kMaxCoordinate = 32767;
// How deep below a top-level window its client window is looked for: a reparenting window
// manager puts it one or two levels into its frame.
constexpr int kClientSearchDepth = 2;

struct WindowRecord {
    Window xid;
    std::u16string className;
    std::uintptr_t parent;  // 0 for a top-level window
    bool visible;           // as last shown or hidden here
};

std::map<std::uintptr_t, WindowRecord> windows;
std::set<std::uintptr_t> beingDestroyed;
// Other programs' windows, as found: kept for the process's life so that a window once found
// keeps its handle.
std::map<std::uintptr_t, Window> foreignWindows;

std::uintptr_t valueOf(WindowHandle window) {
    return reinterpret_cast<std::uintptr_t>(window);
}
WindowHandle handleOf(std::uintptr_t value) {
    return reinterpret_cast<WindowHandle>(value);
}

WindowRecord* ownWindow(WindowHandle window) {
    auto found = windows.find(valueOf(window));
    return found == windows.end() ? nullptr : &found->second;
}

int clampCoordinate(std::int32_t value) {
    return std::clamp(value, kMinCoordinate, kMaxCoordinate);
}
unsigned clampSize(std::int32_t value) {
    return static_cast<unsigned>(std::clamp(value, 1, kMaxCoordinate));
}

Window rootOf(Display* d) {
    return DefaultRootWindow(d);
}

bool hasProperty(Window window, Atom property) {
    Display* d = display();
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap;
    int status = xlib.getWindowProperty(d, window, property, 0, 0, False, AnyPropertyType, &type,
                                        &format, &items, &after, &data);
    if (data != nullptr) xlib.free(data);
    return status == Success && !trap.failedAfterReply() && type != None;
}

std::vector<Window> childrenOf(Window window) {
    Display* d = display();
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    ErrorTrap trap;
    if (xlib.queryTree(d, window, &root, &parent, &children, &count) != 0 &&
        !trap.failedAfterReply()) {
        out.assign(children, children + count);
    }
    if (children != nullptr) xlib.free(children);
    return out;
}

// The window below a frame that carries WM_STATE, which a window manager sets on the client
// windows that it manages; None when there is none.
Window managedBelow(Window window, int depth) {
    for (Window child : childrenOf(window)) {
        if (hasProperty(child, atoms().wmState)) return child;
    }
    if (depth <= 1) return None;
    for (Window child : childrenOf(window)) {
        Window found = managedBelow(child, depth - 1);
        if (found != None) return found;
    }
    return None;
}

// The application's window for a child of the root: itself when it is one (managed, or with a
// class of its own where no window manager runs, or withdrawn), else the client inside a frame.
Window clientOf(Window topLevel) {
    if (hasProperty(topLevel, atoms().wmState)) return topLevel;
    Window inside = managedBelow(topLevel, kClientSearchDepth);
    if (inside != None) return inside;
    return hasProperty(topLevel, XA_WM_CLASS) ? topLevel : None;
}

// Calls visit for the client window of every child of the root, topmost first, until visit
// returns false.
template <typename Visit>
void forEachTopLevel(Visit visit) {
    Display* d = display();
    if (d == nullptr) return;
    std::vector<Window> topLevels = childrenOf(rootOf(d));
    for (auto it = topLevels.rbegin(); it != topLevels.rend(); ++it) {
        Window client = clientOf(*it);
        if (client != None && !visit(client)) return;
    }
}

// The handle for a window of the display: this process's own handle, else a handle kept for
// it as another program's window.
WindowHandle handleForWindow(Window window) {
    if (WindowHandle own = ownHandleOf(window)) return own;
    for (const auto& [value, xid] : foreignWindows) {
        if (xid == window) return handleOf(value);
    }
    std::uintptr_t value = common::newHandleValue();
    foreignWindows[value] = window;
    return handleOf(value);
}

// The child of the root that holds the window (a frame, or the window itself).
Window topLevelAbove(Window window) {
    Display* d = display();
    Window root = rootOf(d);
    while (window != None && window != root) {
        Window rootReturned = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        ErrorTrap trap;
        int ok = xlib.queryTree(d, window, &rootReturned, &parent, &children, &count);
        if (children != nullptr) xlib.free(children);
        if (ok == 0 || trap.failedAfterReply()) return None;
        if (parent == root) return window;
        window = parent;
    }
    return None;
}

void setPlacementHints(Display* d, Window xid, int x, int y, unsigned width, unsigned height) {
    // The program chose the place and the size: a window manager should keep them.
    XSizeHints hints{};
    hints.flags = USPosition | USSize | PPosition | PSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(width);
    hints.height = static_cast<int>(height);
    xlib.setWMNormalHints(d, xid, &hints);
}

}  // namespace

bool isOwnWindow(WindowHandle window) {
    return ownWindow(window) != nullptr;
}

Window xWindowOf(WindowHandle window) {
    if (WindowRecord* record = ownWindow(window)) return record->xid;
    auto found = foreignWindows.find(valueOf(window));
    return found == foreignWindows.end() ? None : found->second;
}

WindowProcedure procedureOf(WindowHandle window) {
    WindowRecord* record = ownWindow(window);
    return record != nullptr ? common::procedureOf(record->className) : nullptr;
}

WindowHandle ownHandleOf(Window window) {
    for (const auto& [value, record] : windows) {
        if (record.xid == window) return handleOf(value);
    }
    return nullptr;
}

bool windowManagerRuns() {
    Display* d = display();
    if (d == nullptr) return false;
    Window check = readWindowProperty(rootOf(d), atoms().netSupportingWmCheck);
    return check != None && readWindowProperty(check, atoms().netSupportingWmCheck) == check;
}

WindowHandle findWindow(const char16_t* className, const char16_t* title) {
    // A null class or title matches any, as on the handheld.
    std::string wantedClass = className == nullptr ? std::string() : common::hostText(className);
    Window match = None;
    forEachTopLevel([&](Window client) {
        if (className != nullptr) {
            std::string actual;
            if (!readClass(client, &actual) || actual != wantedClass) return true;
        }
        if (title != nullptr) {
            std::u16string actual;
            // A window without a title has the empty one.
            readTitle(client, &actual);
            if (actual != title) return true;
        }
        match = client;
        return false;
    });
    return match == None ? nullptr : handleForWindow(match);
}

WindowHandle createWindow(std::uint32_t, const char16_t* className, const char16_t* title,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, WindowHandle parent, MenuHandle, InstanceHandle,
                          void*) {
    Display* d = display();
    if (d == nullptr || !common::isWindowClass(className)) return nullptr;
    WindowRecord* parentRecord = nullptr;
    if (parent != nullptr && (parentRecord = ownWindow(parent)) == nullptr) return nullptr;

    int left = clampCoordinate(x);
    int top = clampCoordinate(y);
    unsigned w = clampSize(width);
    unsigned h = clampSize(height);
    XSetWindowAttributes attributes{};
    // Every class here asks for the white stock brush.
    attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
    attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                            ButtonPressMask | ButtonReleaseMask;
    attributes.bit_gravity = NorthWestGravity;
    ErrorTrap trap;
    Window xid = xlib.createWindow(d, parentRecord != nullptr ? parentRecord->xid : rootOf(d), left,
                                   top, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask | CWBitGravity, &attributes);
    std::u16string titleText = title == nullptr ? std::u16string() : std::u16string(title);
    writeTitle(xid, titleText);
    if (parentRecord == nullptr) {
        std::string name = common::hostText(className);
        XClassHint hint{name.data(), name.data()};
        xlib.setClassHint(d, xid, &hint);
        setTopLevelHints(xid);
        // A close from the window manager comes as a message instead of ending the program.
        Atom protocols[] = {atoms().wmDeleteWindow};
        xlib.setWMProtocols(d, xid, protocols, 1);
        setPlacementHints(d, xid, left, top, w, h);
        markOwnProcess(xid);
    }
    if (trap.failed()) {
        ErrorTrap cleanup;
        xlib.destroyWindow(d, xid);
        cleanup.failed();
        return nullptr;
    }
    std::uintptr_t value = common::newHandleValue();
    windows[value] = WindowRecord{xid, className, valueOf(parent), false};
    common::addClassWindow(windows[value].className);
    if ((style & kStyleVisible) != 0) x11::showWindow(handleOf(value), kShowNormal);
    return handleOf(value);
}

bool showWindow(WindowHandle window, std::int32_t command) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    Display* d = display();
    bool wasVisible = record->visible;
    record->visible = command != kShowHide;
    ErrorTrap trap;
    if (!record->visible) {
        // Withdrawing tells a window manager too, which an unmap alone may not.
        if (record->parent == 0) {
            xlib.withdrawWindow(d, record->xid, DefaultScreen(d));
        } else {
            xlib.unmapWindow(d, record->xid);
        }
    } else {
        xlib.mapWindow(d, record->xid);
    }
    trap.failed();
    pumpEvents(0);
    return wasVisible;
}

bool destroyWindow(WindowHandle window) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr || beingDestroyed.count(valueOf(window)) != 0) return false;
    Display* d = display();
    Window xid = record->xid;
    // Children go with their parent, in X as on the handheld: forget them first.
    std::vector<std::uintptr_t> doomed = {valueOf(window)};
    for (std::size_t i = 0; i < doomed.size(); ++i) {
        for (const auto& [value, child] : windows) {
            if (child.parent == doomed[i]) doomed.push_back(value);
        }
    }
    // Each is told, parent first as on the platform, while it still exists; a procedure that
    // destroys it again meanwhile is refused.
    for (std::uintptr_t value : doomed) beingDestroyed.insert(value);
    for (std::uintptr_t value : doomed) {
        if (WindowProcedure procedure = procedureOf(handleOf(value))) {
            procedure(handleOf(value), kMessageDestroy, 0, 0);
        }
    }
    for (std::uintptr_t value : doomed) beingDestroyed.erase(value);
    for (std::uintptr_t value : doomed) {
        common::removeClassWindow(windows[value].className);
        dropGraphicsOf(handleOf(value));
        windows.erase(value);
    }
    ErrorTrap trap;
    xlib.destroyWindow(d, xid);
    trap.failed();
    return true;
}

bool getWindowRect(WindowHandle window, Rect* rect) {
    Display* d = display();
    Window xid = xWindowOf(window);
    if (d == nullptr || xid == None || rect == nullptr) return false;
    // The window's own area on the screen; a window manager's frame is not counted.
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = None;
    ErrorTrap trap;
    if (xlib.getWindowAttributes(d, xid, &attributes) == 0 ||
        !xlib.translateCoordinates(d, xid, rootOf(d), 0, 0, &x, &y, &child) ||
        trap.failedAfterReply()) {
        return false;
    }
    *rect = Rect{x, y, x + attributes.width, y + attributes.height};
    return true;
}

bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    Display* d = display();
    int left = clampCoordinate(x);
    int top = clampCoordinate(y);
    unsigned w = clampSize(width);
    unsigned h = clampSize(height);
    ErrorTrap trap;
    if (record->parent == 0) setPlacementHints(d, record->xid, left, top, w, h);
    xlib.moveResizeWindow(d, record->xid, left, top, w, h);
    if (repaint) xlib.clearArea(d, record->xid, 0, 0, 0, 0, True);
    bool ok = !trap.failed();
    pumpEvents(0);
    return ok;
}

bool setForegroundWindow(WindowHandle window) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    Display* d = display();
    ErrorTrap trap;
    if (windowManagerRuns()) {
        // Where a window manager runs, it decides; this is the request it answers.
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = record->xid;
        event.xclient.message_type = atoms().netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = CurrentTime;
        xlib.sendEvent(d, rootOf(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
                       &event);
    } else {
        xlib.raiseWindow(d, record->xid);
        XWindowAttributes attributes;
        // Focus can only go to a window on the screen.
        if (xlib.getWindowAttributes(d, record->xid, &attributes) != 0 &&
            attributes.map_state == IsViewable) {
            xlib.setInputFocus(d, record->xid, RevertToParent, CurrentTime);
        }
    }
    return !trap.failed();
}

WindowHandle getForegroundWindow() {
    Display* d = display();
    if (d == nullptr) return nullptr;
    Window active = None;
    if (windowManagerRuns()) {
        active = readWindowProperty(rootOf(d), atoms().netActiveWindow);
    } else {
        int revert = 0;
        xlib.getInputFocus(d, &active, &revert);
        if (active == PointerRoot) active = None;
        if (active != None && ownHandleOf(active) == nullptr) {
            active = clientOf(topLevelAbove(active));
        }
    }
    if (active == None) return nullptr;
    // A child window with the focus stands for its top-level window.
    for (WindowRecord* record = ownWindow(ownHandleOf(active)); record != nullptr;
         record = ownWindow(handleOf(record->parent))) {
        if (record->parent == 0) return ownHandleOf(record->xid);
    }
    return handleForWindow(active);
}

bool setWindowText(WindowHandle window, const char16_t* text) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    ErrorTrap trap;
    writeTitle(record->xid, text == nullptr ? std::u16string() : std::u16string(text));
    return !trap.failed();
}

std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity) {
    // Checked first, so that a call that can answer nothing asks the server nothing.
    if (buffer == nullptr || capacity <= 0) return 0;
    std::u16string title;
    Window xid = xWindowOf(window);
    if (xid != None) readTitle(xid, &title);
    return common::copyText(title, buffer, capacity);
}

std::int32_t getSystemMetric(std::int32_t index) {
    Display* d = display();
    if (d == nullptr) return 0;
    if (index == kMetricScreenWidth) return DisplayWidth(d, DefaultScreen(d));
    if (index == kMetricScreenHeight) return DisplayHeight(d, DefaultScreen(d));
    return 0;
}

bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context) {
    if (visit == nullptr || display() == nullptr) return false;
    forEachTopLevel([&](Window client) {
        std::string className;
        std::u16string title;
        readClass(client, &className);
        readTitle(client, &title);
        // Each byte of the class one unit, as the framework widens its text.
        std::u16string classUnits = fromLatin1(className);
        WindowListing listing{classUnits.c_str(), title.c_str(), readProcessId(client)};
        return visit(listing, context);
    });
    return true;
}

}  // namespace gamekit::x11
