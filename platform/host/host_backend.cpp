// The host backend: windows are files in a desktop folder shared by the user's processes
// (to be completed).
#include "platform/backend.h"
#include "platform/host/posix.h"

namespace gamekit {
namespace {

// Fills the platform's table of operations for the host. Window, drawing and bitmap entries are
// the local functions below, which keep no state and answer with fixed values: null, false or 0
// for most of them. Process creation, handle closing and the program's name go to the shared posix
// functions instead. Callers reach all of it through the one constant table that hostBackend
// returns.
bool canRun() {
    return true;
}
// Null is the answer that launcherMain takes to mean that no other instance is running.
WindowHandle findWindowImpl(const char16_t*, const char16_t*) {
    return nullptr;
}
BrushHandle getStockObjectImpl(std::int32_t) {
    return nullptr;
}
std::intptr_t defaultWindowProcedureImpl(WindowHandle, std::uint32_t, std::uintptr_t,
                                         std::intptr_t) {
    return 0;
}
std::uint16_t registerWindowClassImpl(const WindowClass*) {
    return 0;
}
bool unregisterWindowClassImpl(const char16_t*, InstanceHandle) {
    return false;
}
// Since the handle can be null, launcherMain tests its marker before destroying it.
WindowHandle createWindowImpl(std::uint32_t, const char16_t*, const char16_t*, std::uint32_t,
                              std::int32_t, std::int32_t, std::int32_t, std::int32_t, WindowHandle,
                              MenuHandle, InstanceHandle, void*) {
    return nullptr;
}
bool showWindowImpl(WindowHandle, std::int32_t) {
    return false;
}
bool destroyWindowImpl(WindowHandle) {
    return false;
}
bool getWindowRectImpl(WindowHandle, Rect*) {
    return false;
}
bool moveWindowImpl(WindowHandle, std::int32_t, std::int32_t, std::int32_t, std::int32_t, bool) {
    return false;
}
bool setForegroundWindowImpl(WindowHandle) {
    return false;
}
WindowHandle getForegroundWindowImpl() {
    return nullptr;
}
bool setWindowTextImpl(WindowHandle, const char16_t*) {
    return false;
}
// Ends the buffer at its first unit, so a caller that ignores the count of 0 still reads an empty
// string; a null buffer or a capacity below 1 is left untouched.
std::int32_t getWindowTextImpl(WindowHandle, char16_t* buffer, std::int32_t capacity) {
    if (buffer != nullptr && capacity > 0) buffer[0] = 0;
    return 0;
}
std::int32_t getSystemMetricImpl(std::int32_t) {
    return 0;
}
// Returns at once without showing anything, and gives 1 whatever the flags ask for.
std::int32_t messageBoxImpl(WindowHandle, const char16_t*, const char16_t*, std::uint32_t) {
    return 1;
}
DeviceContext getDeviceContextImpl(WindowHandle) {
    return nullptr;
}
std::int32_t releaseDeviceContextImpl(WindowHandle, DeviceContext) {
    return 0;
}
BitmapHandle createDibSectionImpl(DeviceContext, const BitmapInfoHeader*, std::uint32_t,
                                  void** bits, void*, std::uint32_t) {
    // Cleared so that the caller is not left with a stale pixel pointer beside the null handle.
    if (bits != nullptr) *bits = nullptr;
    return nullptr;
}
bool deleteObjectImpl(BitmapHandle) {
    return false;
}
// The callback is not called even once, so a caller's own data stays as it was.
void listWindowsImpl(bool (*)(const WindowListing&, void*), void*) {}

// Entries are matched to fields by position alone. Swapping two of the same signature, such as
// destroyWindowImpl and setForegroundWindowImpl, would still compile.
const PlatformBackend kHost = {
    "host",
    &canRun,
    &findWindowImpl,
    &getStockObjectImpl,
    &defaultWindowProcedureImpl,
    &registerWindowClassImpl,
    &unregisterWindowClassImpl,
    &createWindowImpl,
    &showWindowImpl,
    &destroyWindowImpl,
    &getWindowRectImpl,
    &moveWindowImpl,
    &setForegroundWindowImpl,
    &getForegroundWindowImpl,
    &setWindowTextImpl,
    &getWindowTextImpl,
    &getSystemMetricImpl,
    &messageBoxImpl,
    &posix::createProcess,
    &posix::closeHandle,
    &posix::getModuleFileName,
    &getDeviceContextImpl,
    &releaseDeviceContextImpl,
    &createDibSectionImpl,
    &deleteObjectImpl,
    &listWindowsImpl,
};

}  // namespace

const PlatformBackend& hostBackend() {
    return kHost;
}

}  // namespace gamekit
