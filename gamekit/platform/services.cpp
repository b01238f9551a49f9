// Dispatch of the platform services to the backend chosen when the program starts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "gamekit/platform/backend.h"

namespace gamekit {
namespace {

using BackendGetter = const PlatformBackend& (*)();

// Backends compiled in, in order of preference; the last one runs anywhere.
constexpr BackendGetter kBackends[] = {
#if GAMEKIT_WITH_WIN32
    &win32Backend,
#endif
#if GAMEKIT_WITH_X11
    &x11Backend,
#endif
#if GAMEKIT_WITH_HOST
    &hostBackend,
#endif
};

// The first backend compiled in that can run here; the last one runs anywhere.
const PlatformBackend& firstThatRuns() {
    for (BackendGetter get : kBackends) {
        if (get().canRun()) return get();
    }
    return kBackends[std::size(kBackends) - 1]();
}

const PlatformBackend& chooseBackend() {
    const char* wanted = std::getenv("GAMEKIT_PLATFORM");
    if (wanted == nullptr || *wanted == '\0') return firstThatRuns();
    for (BackendGetter get : kBackends) {
        const PlatformBackend& named = get();
        if (std::strcmp(named.name, wanted) != 0) continue;
        const char* missing =
            named.missingLibraries != nullptr ? named.missingLibraries() : nullptr;
        if (missing == nullptr) return named;
        // The program still runs, on the backend that would be chosen without the name.
        const PlatformBackend& chosen = firstThatRuns();
        std::fprintf(stderr, "gamekit: the %s platform cannot be used here (%s); using %s\n",
                     wanted, missing, chosen.name);
        return chosen;
    }
    return firstThatRuns();
}

// The backend in use: chosen at the first service, unless a test has set one before.
const PlatformBackend* inUse = nullptr;

const PlatformBackend& backend() {
    if (inUse == nullptr) inUse = &chooseBackend();
    return *inUse;
}

}  // namespace

const PlatformBackend& currentBackend() {
    return backend();
}

const PlatformBackend& setBackend(const PlatformBackend& replacement) {
    const PlatformBackend& before = backend();
    inUse = &replacement;
    return before;
}

WindowHandle findWindow(const char16_t* className, const char16_t* title) {
    return backend().findWindow(className, title);
}
BrushHandle getStockObject(std::int32_t which) {
    return backend().getStockObject(which);
}
std::intptr_t defaultWindowProcedure(WindowHandle window, std::uint32_t message,
                                     std::uintptr_t wParam, std::intptr_t lParam) {
    return backend().defaultWindowProcedure(window, message, wParam, lParam);
}
std::uint16_t registerWindowClass(const WindowClass* windowClass) {
    return backend().registerWindowClass(windowClass);
}
bool unregisterWindowClass(const char16_t* className, InstanceHandle instance) {
    return backend().unregisterWindowClass(className, instance);
}
WindowHandle createWindow(std::uint32_t extendedStyle, const char16_t* className,
                          const char16_t* title, std::uint32_t style, std::int32_t x,
                          std::int32_t y, std::int32_t width, std::int32_t height,
                          WindowHandle parent, MenuHandle menu, InstanceHandle instance,
                          void* creationData) {
    return backend().createWindow(extendedStyle, className, title, style, x, y, width, height,
                                  parent, menu, instance, creationData);
}
bool showWindow(WindowHandle window, std::int32_t command) {
    return backend().showWindow(window, command);
}
bool destroyWindow(WindowHandle window) {
    return backend().destroyWindow(window);
}
bool getWindowRect(WindowHandle window, Rect* rect) {
    return backend().getWindowRect(window, rect);
}
bool moveWindow(WindowHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                std::int32_t height, bool repaint) {
    return backend().moveWindow(window, x, y, width, height, repaint);
}
bool setForegroundWindow(WindowHandle window) {
    return backend().setForegroundWindow(window);
}
WindowHandle getForegroundWindow() {
    return backend().getForegroundWindow();
}
bool setWindowText(WindowHandle window, const char16_t* text) {
    return backend().setWindowText(window, text);
}
std::int32_t getWindowText(WindowHandle window, char16_t* buffer, std::int32_t capacity) {
    return backend().getWindowText(window, buffer, capacity);
}
std::int32_t getSystemMetric(std::int32_t index) {
    return backend().getSystemMetric(index);
}
std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type) {
    return backend().messageBox(owner, text, caption, type);
}
bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record) {
    return backend().createProcess(application, commandLine, processAttributes, threadAttributes,
                                   inheritHandles, creationFlags, environment, currentFolder,
                                   startupInfo, record);
}
bool closeHandle(ObjectHandle handle) {
    return backend().closeHandle(handle);
}
bool waitForProcess(ObjectHandle process, std::int32_t milliseconds) {
    return backend().waitForProcess(process, milliseconds);
}
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds) {
    return backend().acquireNamedLock(name, milliseconds);
}
void releaseNamedLock(LockHandle lock) {
    backend().releaseNamedLock(lock);
}
std::uint32_t getModuleFileName(InstanceHandle module, char16_t* buffer, std::uint32_t capacity) {
    return backend().getModuleFileName(module, buffer, capacity);
}
DeviceContext getDeviceContext(WindowHandle window) {
    return backend().getDeviceContext(window);
}
std::int32_t releaseDeviceContext(WindowHandle window, DeviceContext context) {
    return backend().releaseDeviceContext(window, context);
}
BitmapHandle createDibSection(DeviceContext context, const BitmapInfoHeader* header,
                              std::uint32_t colourUsage, void** bits, void* section,
                              std::uint32_t offset) {
    return backend().createDibSection(context, header, colourUsage, bits, section, offset);
}
bool deleteObject(BitmapHandle bitmap) {
    return backend().deleteObject(bitmap);
}
bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap) {
    return backend().setWindowBitmap(window, bitmap);
}
bool processWindowEvents(std::int32_t milliseconds) {
    return backend().processWindowEvents(milliseconds);
}
bool listWindows(bool (*visit)(const WindowListing& window, void* context), void* context) {
    return backend().listWindows(visit, context);
}
const char* platformName() {
    return backend().name;
}

}  // namespace gamekit
