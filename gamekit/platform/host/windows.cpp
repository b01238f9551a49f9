// The host's windows, kept per process as on the handheld (the classes are in classes.cpp, the
// message box, a line on standard error, in message_box.cpp). Top-level windows are files on
// the desktop too (desktop.h), so that other processes find them; the screen's size comes from
// $GAMEKIT_SCREEN.
#include <unistd.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/host/desktop.h"
#include "gamekit/platform/host/host.h"

namespace gamekit::host {
namespace {

constexpr std::int32_t kDefaultScreenWidth = 240;
constexpr std::int32_t kDefaultScreenHeight = 320;
constexpr long kMaxScreenSide = 32767;

struct WindowRecord {
    std::u16string className;
    std::u16string title;
    std::uintptr_t parent;  // 0 for a top-level window
    Rect rect;              // relative to the parent's top left corner; on screen at the top
    bool visible;
    PublishedWindow published;  // top-level windows only
};

// A window of another process, as last found on the desktop: only its title is known here.
struct ForeignWindow {
    std::string name;  // its file on the desktop
    std::u16string title;
};

std::map<std::uintptr_t, WindowRecord> windows;
// Kept for as long as the process runs, so that a handle once found stays the same; a process
// finds few windows of others.
std::map<std::uintptr_t, ForeignWindow> foreignWindows;
std::uintptr_t foreground = 0;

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

std::u16string textOf(const char16_t* text) {
    return text == nullptr ? std::u16string() : std::u16string(text);
}

// Window coordinates far off the screen are kept, not wrapped.
std::int32_t clampedSum(std::int32_t a, std::int32_t b) {
    std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (sum < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(sum);
}

Rect rectOf(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) {
    return Rect{x, y, clampedSum(x, width), clampedSum(y, height)};
}

WindowEntry entryOf(const WindowRecord& window) {
    return WindowEntry{window.className, window.title, static_cast<std::int32_t>(getpid())};
}

// "WIDTHxHEIGHT", each side 1 to 32767; false for anything else.
bool parseScreen(const char* text, std::int32_t* width, std::int32_t* height) {
    if (text == nullptr) return false;
    long sides[2];
    const char* at = text;
    for (int i = 0; i < 2; ++i) {
        if (*at < '0' || *at > '9') return false;
        char* end = nullptr;
        sides[i] = std::strtol(at, &end, 10);
        if (sides[i] < 1 || sides[i] > kMaxScreenSide) return false;
        at = end;
        if (i == 0 && *at++ != 'x') return false;
    }
    if (*at != '\0') return false;
    *width = static_cast<std::int32_t>(sides[0]);
    *height = static_cast<std::int32_t>(sides[1]);
    return true;
}

struct FindRequest {
    const char16_t* className;
    const char16_t* title;
    bool found;
    std::string name;
    std::u16string foundTitle;
};

bool matches(const char16_t* wanted, const std::u16string& actual) {
    return wanted == nullptr || actual == wanted;
}

bool visitForFind(const std::string& name, const WindowEntry& entry, void* context) {
    auto* request = static_cast<FindRequest*>(context);
    if (!matches(request->className, entry.className) || !matches(request->title, entry.title)) {
        return true;
    }
    request->found = true;
    request->name = name;
    request->foundTitle = entry.title;
    return false;
}

struct ListRequest {
    bool (*visit)(const WindowListing& window, void* context);
    void* context;
};

bool visitForList(const std::string&, const WindowEntry& entry, void* context) {
    auto* request = static_cast<ListRequest*>(context);
    WindowListing listing{entry.className.c_str(), entry.title.c_str(), entry.processId};
    return request->visit(listing, request->context);
}

}  // namespace

bool isOwnWindow(WindowHandle window) {
    return ownWindow(window) != nullptr;
}

WindowHandle findWindow(const char16_t* className, const char16_t* title) {
    // A null class or title matches any, as on the handheld.
    FindRequest request{className, title, false, {}, {}};
    scanDesktop(&visitForFind, &request);
    if (!request.found) return nullptr;
    for (const auto& [value, window] : windows) {
        if (window.parent == 0 && window.published.name == request.name) return handleOf(value);
    }
    for (auto& [value, window] : foreignWindows) {
        if (window.name == request.name) {
            window.title = request.foundTitle;
            return handleOf(value);
        }
    }
    std::uintptr_t value = common::newHandleValue();
    foreignWindows[value] = ForeignWindow{request.name, request.foundTitle};
    return handleOf(value);
}

WindowHandle createWindow(std::uint32_t, const char16_t* className, const char16_t* title,
                          std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, WindowHandle parent, MenuHandle, InstanceHandle,
                          void*) {
    if (!common::isWindowClass(className)) return nullptr;
    if (parent != nullptr && !isOwnWindow(parent)) return nullptr;
    WindowRecord window{className,
                        textOf(title),
                        valueOf(parent),
                        rectOf(x, y, width, height),
                        (style & kStyleVisible) != 0,
                        {}};
    if (parent == nullptr && !publishWindow(entryOf(window), &window.published)) return nullptr;
    std::uintptr_t value = common::newHandleValue();
    windows[value] = window;
    common::addClassWindow(window.className);
    return handleOf(value);
}

bool showWindow(WindowHandle window, std::int32_t command) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    bool wasVisible = record->visible;
    record->visible = command != kShowHide;
    return wasVisible;
}

bool destroyWindow(WindowHandle window) {
    if (!isOwnWindow(window)) return false;
    // Children go with their parent, as on the handheld.
    std::vector<std::uintptr_t> children;
    for (const auto& [value, record] : windows) {
        if (record.parent == valueOf(window)) children.push_back(value);
    }
    for (std::uintptr_t child : children) host::destroyWindow(handleOf(child));
    WindowRecord* record = ownWindow(window);
    if (record->parent == 0) withdrawWindow(&record->published);
    common::removeClassWindow(record->className);
    if (foreground == valueOf(window)) foreground = 0;
    dropContextsOf(window);
    windows.erase(valueOf(window));
    return true;
}

bool getWindowRect(WindowHandle window, Rect* rect) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr || rect == nullptr) return false;
    Rect onScreen = record->rect;
    for (WindowRecord* up = ownWindow(handleOf(record->parent)); up != nullptr;
         up = ownWindow(handleOf(up->parent))) {
        onScreen.left = clampedSum(onScreen.left, up->rect.left);
        onScreen.right = clampedSum(onScreen.right, up->rect.left);
        onScreen.top = clampedSum(onScreen.top, up->rect.top);
        onScreen.bottom = clampedSum(onScreen.bottom, up->rect.top);
    }
    *rect = onScreen;
    return true;
}

bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    record->rect = rectOf(x, y, width, height);
    return true;
}

bool setForegroundWindow(WindowHandle window) {
    if (!isOwnWindow(window)) return false;
    foreground = valueOf(window);
    return true;
}

WindowHandle getForegroundWindow() {
    return windows.count(foreground) != 0 ? handleOf(foreground) : nullptr;
}

bool setWindowText(WindowHandle window, const char16_t* text) {
    WindowRecord* record = ownWindow(window);
    if (record == nullptr) return false;
    WindowRecord changed = *record;
    changed.title = textOf(text);
    // Other processes see the new title only once its file is written; until then both keep
    // the old one.
    if (record->parent == 0 && !republishWindow(entryOf(changed), &record->published)) {
        return false;
    }
    record->title = changed.title;
    return true;
}

std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity) {
    if (WindowRecord* record = ownWindow(window)) {
        return common::copyText(record->title, buffer, capacity);
    }
    if (auto found = foreignWindows.find(valueOf(window)); found != foreignWindows.end()) {
        return common::copyText(found->second.title, buffer, capacity);
    }
    return common::copyText(std::u16string(), buffer, capacity);
}

std::int32_t getSystemMetric(std::int32_t index) {
    // Read on every call, so that a change of the setting shows at once; a value that is not
    // WIDTHxHEIGHT gives the default screen.
    std::int32_t width = kDefaultScreenWidth;
    std::int32_t height = kDefaultScreenHeight;
    if (!parseScreen(std::getenv("GAMEKIT_SCREEN"), &width, &height)) {
        width = kDefaultScreenWidth;
        height = kDefaultScreenHeight;
    }
    if (index == kMetricScreenWidth) return width;
    if (index == kMetricScreenHeight) return height;
    return 0;
}

bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context) {
    if (visit == nullptr) return false;
    ListRequest request{visit, context};
    return scanDesktop(&visitForList, &request);
}

}  // namespace gamekit::host
