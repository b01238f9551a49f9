// The Win32 backend's record: every service over user32, gdi32 and kernel32.
#include "gamekit/platform/backend.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {
namespace {

// Binds the functions of the win32 namespace to the slots of one constant record and hands that
// record out by reference. A caller that holds the record reaches windows, graphics and processes
// through its function pointers alone. Nothing is tested at run time: canRun answers true
// unconditionally.
bool canRun() {
    return true;
}

const PlatformBackend kWin32 = {
    .name = "win32",
    .canRun = &canRun,
    .missingLibraries = nullptr,  // nothing is loaded at run time
    .findWindow = &win32::findWindow,
    .getStockObject = &win32::getStockObject,
    .defaultWindowProcedure = &win32::defaultWindowProcedure,
    .registerWindowClass = &win32::registerWindowClass,
    .unregisterWindowClass = &win32::unregisterWindowClass,
    .createWindow = &win32::createWindow,
    .showWindow = &win32::showWindow,
    .destroyWindow = &win32::destroyWindow,
    .getWindowRect = &win32::getWindowRect,
    .moveWindow = &win32::moveWindow,
    .setForegroundWindow = &win32::setForegroundWindow,
    .getForegroundWindow = &win32::getForegroundWindow,
    .setWindowText = &win32::setWindowText,
    .getWindowText = &win32::getWindowText,
    .getSystemMetric = &win32::getSystemMetric,
    .messageBox = &win32::messageBox,
    .createProcess = &win32::createProcess,
    .closeHandle = &win32::closeHandle,
    .waitForProcess = &win32::waitForProcess,
    .acquireNamedLock = &win32::acquireNamedLock,
    .releaseNamedLock = &win32::releaseNamedLock,
    .getModuleFileName = &win32::getModuleFileName,
    .getDeviceContext = &win32::getDeviceContext,
    .releaseDeviceContext = &win32::releaseDeviceContext,
    .createDibSection = &win32::createDibSection,
    .deleteObject = &win32::deleteObject,
    .listWindows = &win32::listWindows,
    .setWindowBitmap = &win32::setWindowBitmap,
    .processWindowEvents = &win32::processWindowEvents,
};

}  // namespace

// The record has static storage, so the reference stays good for the whole run.
const PlatformBackend& win32Backend() {
    return kWin32;
}

}  // namespace gamekit
