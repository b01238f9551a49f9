// The X11 backend's record: windows on the display named by $DISPLAY, a real message box,
// graphics drawn into the windows, and the POSIX process services shared with the host
// backend.
#include "gamekit/platform/backend.h"
#include "gamekit/platform/host/posix.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit {
namespace {

// Opens the connection, which is kept for the services if this backend is chosen.
bool canRun() {
    return x11::display() != nullptr;
}

const PlatformBackend kX11 = {
    "x11",
    &canRun,
    &x11::findWindow,
    &posix::getStockObject,
    &posix::defaultWindowProcedure,
    &posix::registerWindowClass,
    &posix::unregisterWindowClass,
    &x11::createWindow,
    &x11::showWindow,
    &x11::destroyWindow,
    &x11::getWindowRect,
    &x11::moveWindow,
    &x11::setForegroundWindow,
    &x11::getForegroundWindow,
    &x11::setWindowText,
    &x11::getWindowText,
    &x11::getSystemMetric,
    &x11::messageBox,
    &posix::createProcess,
    &posix::closeHandle,
    &posix::getModuleFileName,
    &x11::getDeviceContext,
    &posix::releaseContext,
    &posix::newBitmap,
    &posix::deleteBitmap,
    &x11::listWindows,
    &x11::setWindowBitmap,
    &x11::processWindowEvents,
};

}  // namespace

const PlatformBackend& x11Backend() {
    return kX11;
}

}  // namespace gamekit
