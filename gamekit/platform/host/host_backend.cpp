// The host backend's record: POSIX processes, windows kept in a desktop folder that the
// user's processes share, graphics in memory.
#include "gamekit/platform/backend.h"
#include "gamekit/platform/host/host.h"
#include "gamekit/platform/host/posix.h"

namespace gamekit {
namespace {

bool canRun() {
    return true;
}

const PlatformBackend kHost = {
    "host",
    &canRun,
    &host::findWindow,
    &posix::getStockObject,
    &posix::defaultWindowProcedure,
    &posix::registerWindowClass,
    &posix::unregisterWindowClass,
    &host::createWindow,
    &host::showWindow,
    &host::destroyWindow,
    &host::getWindowRect,
    &host::moveWindow,
    &host::setForegroundWindow,
    &host::getForegroundWindow,
    &host::setWindowText,
    &host::getWindowText,
    &host::getSystemMetric,
    &posix::printMessageBox,
    &posix::createProcess,
    &posix::closeHandle,
    &posix::getModuleFileName,
    &host::getDeviceContext,
    &posix::releaseContext,
    &posix::newBitmap,
    &posix::deleteBitmap,
    &host::listWindows,
    &host::setWindowBitmap,
    &host::processWindowEvents,
};

}  // namespace

const PlatformBackend& hostBackend() {
    return kHost;
}

}  // namespace gamekit
