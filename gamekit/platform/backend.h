// What a backend of the platform layer provides: one record of the services of services.h.
// Internal to platform/: the framework above calls services.h, which dispatches through the
// record chosen at start-up.
#pragma once

#include "gamekit/platform/services.h"

namespace gamekit {

struct PlatformBackend {
    const char* name;
    bool (*canRun)();  // whether the backend works in this environment
    // Null when the backend loads nothing at run time, else why the libraries that it loads
    // cannot be had here (null once they are loaded).
    const char* (*missingLibraries)();
    decltype(&gamekit::findWindow) findWindow;
    decltype(&gamekit::getStockObject) getStockObject;
    decltype(&gamekit::defaultWindowProcedure) defaultWindowProcedure;
    decltype(&gamekit::registerWindowClass) registerWindowClass;
    decltype(&gamekit::unregisterWindowClass) unregisterWindowClass;
    decltype(&gamekit::createWindow) createWindow;
    decltype(&gamekit::showWindow) showWindow;
    decltype(&gamekit::destroyWindow) destroyWindow;
    decltype(&gamekit::getWindowRect) getWindowRect;
    decltype(&gamekit::moveWindow) moveWindow;
    decltype(&gamekit::setForegroundWindow) setForegroundWindow;
    decltype(&gamekit::getForegroundWindow) getForegroundWindow;
    decltype(&gamekit::setWindowText) setWindowText;
    decltype(&gamekit::getWindowText) getWindowText;
    decltype(&gamekit::getSystemMetric) getSystemMetric;
    decltype(&gamekit::messageBox) messageBox;
    decltype(&gamekit::createProcess) createProcess;
    decltype(&gamekit::closeHandle) closeHandle;
    decltype(&gamekit::waitForProcess) waitForProcess;
    decltype(&gamekit::acquireNamedLock) acquireNamedLock;
    decltype(&gamekit::releaseNamedLock) releaseNamedLock;
    decltype(&gamekit::getModuleFileName) getModuleFileName;
    decltype(&gamekit::getDeviceContext) getDeviceContext;
    decltype(&gamekit::releaseDeviceContext) releaseDeviceContext;
    decltype(&gamekit::createDibSection) createDibSection;
    decltype(&gamekit::deleteObject) deleteObject;
    decltype(&gamekit::listWindows) listWindows;
    decltype(&gamekit::setWindowBitmap) setWindowBitmap;
    decltype(&gamekit::processWindowEvents) processWindowEvents;
};

// The backend in use, chosen when the first service is called.
const PlatformBackend& currentBackend();

// Makes replacement the backend in use from now on and returns the one before, for tests that
// stand in for a service (a copy of currentBackend() with a recorded message box, say). The
// record must stay until another is set.
const PlatformBackend& setBackend(const PlatformBackend& replacement);

// The X11 backend (platform/x11/): windows on the X display, a real message box.
const PlatformBackend& x11Backend();

// The host backend (platform/host/): POSIX, windows kept in a desktop folder.
const PlatformBackend& hostBackend();

// The Win32 backend (platform/win32/): the system's own windows, processes and graphics.
const PlatformBackend& win32Backend();

}  // namespace gamekit
