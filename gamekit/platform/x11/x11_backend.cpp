// The X11 backend's record: windows on the display named by $DISPLAY, a real message box,
// graphics drawn into the windows, and the POSIX process services shared with the host
// backend.
#include "gamekit/platform/backend.h"
#include "gamekit/platform/common/common.h"
#include "gamekit/platform/posix/posix.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit {
namespace {

// Opens the connection, which is kept for the services if this backend is chosen.
bool canRun() {
    return x11::display() != nullptr;
}

const PlatformBackend kX11 = {
    .name = "x11",
    .canRun = &canRun,
    .findWindow = &x11::findWindow,
    .getStockObject = &common::getStockObject,
    .defaultWindowProcedure = &common::defaultWindowProcedure,
    .registerWindowClass = &common::registerWindowClass,
    .unregisterWindowClass = &common::unregisterWindowClass,
    .createWindow = &x11::createWindow,
    .showWindow = &x11::showWindow,
    .destroyWindow = &x11::destroyWindow,
    .getWindowRect = &x11::getWindowRect,
    .moveWindow = &x11::moveWindow,
    .setForegroundWindow = &x11::setForegroundWindow,
    .getForegroundWindow = &x11::getForegroundWindow,
    .setWindowText = &x11::setWindowText,
    .getWindowText = &x11::getWindowText,
    .getSystemMetric = &x11::getSystemMetric,
    .messageBox = &x11::messageBox,
    .createProcess = &posix::createProcess,
    .closeHandle = &posix::closeHandle,
    .getModuleFileName = &posix::getModuleFileName,
    .getDeviceContext = &x11::getDeviceContext,
    .releaseDeviceContext = &common::releaseContext,
    .createDibSection = &common::newBitmap,
    .deleteObject = &common::deleteBitmap,
    .listWindows = &x11::listWindows,
    .setWindowBitmap = &x11::setWindowBitmap,
    .processWindowEvents = &x11::processWindowEvents,
};

}  // namespace

const PlatformBackend& x11Backend() {
    return kX11;
}

}  // namespace gamekit
