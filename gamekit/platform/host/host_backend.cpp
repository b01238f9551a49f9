// The host backend's record: POSIX processes, windows (and named locks) kept in a desktop folder
// that the user's processes share, graphics in memory.
#include "gamekit/platform/backend.h"
#include "gamekit/platform/common/common.h"
#include "gamekit/platform/host/desktop.h"
#include "gamekit/platform/host/host.h"
#include "gamekit/platform/posix/posix.h"

namespace gamekit {
namespace {

// Ties the host's services into one constant table of function pointers, which callers reach
// through a single accessor. Windows and their bitmaps go to the host functions, processes and the
// program's name to the posix ones, and classes, stock objects and bitmap sections to the common
// ones. The availability check has no condition, so this backend never rules itself out.
bool canRun() {
    return true;
}

// The programs that share a desktop share its locks.
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds) {
    if (name == nullptr || name[0] == 0) return nullptr;
    return posix::acquireLockIn(host::openDesktop(), common::hostText(name), milliseconds);
}

const PlatformBackend kHost = {
    .name = "host",
    .canRun = &canRun,
    .missingLibraries = nullptr,  // nothing is loaded at run time
    .findWindow = &host::findWindow,
    .getStockObject = &common::getStockObject,
    .defaultWindowProcedure = &common::defaultWindowProcedure,
    .registerWindowClass = &common::registerWindowClass,
    .unregisterWindowClass = &common::unregisterWindowClass,
    .createWindow = &host::createWindow,
    .showWindow = &host::showWindow,
    .destroyWindow = &host::destroyWindow,
    .getWindowRect = &host::getWindowRect,
    .moveWindow = &host::moveWindow,
    .setForegroundWindow = &host::setForegroundWindow,
    .getForegroundWindow = &host::getForegroundWindow,
    .setWindowText = &host::setWindowText,
    .getWindowText = &host::getWindowText,
    .getSystemMetric = &host::getSystemMetric,
    .messageBox = &common::printMessageBox,
    .createProcess = &posix::createProcess,
    .closeHandle = &posix::closeHandle,
    .waitForProcess = &posix::waitForProcess,
    .acquireNamedLock = &acquireNamedLock,
    .releaseNamedLock = &posix::releaseNamedLock,
    .getModuleFileName = &posix::getModuleFileName,
    .getDeviceContext = &host::getDeviceContext,
    .releaseDeviceContext = &common::releaseContext,
    .createDibSection = &common::newBitmap,
    .deleteObject = &common::deleteBitmap,
    .listWindows = &host::listWindows,
    .setWindowBitmap = &host::setWindowBitmap,
    .processWindowEvents = &host::processWindowEvents,
};

}  // namespace

// The reference is to a static object, the same at every call, so callers may keep it and never
// free it.
const PlatformBackend& hostBackend() {
    return kHost;
}

}  // namespace gamekit
