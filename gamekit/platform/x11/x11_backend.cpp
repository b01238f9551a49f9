// The X11 backend's record: windows on the display named by $DISPLAY, a real message box,
// graphics drawn into the windows, and the POSIX process services shared with the host
// backend.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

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

// libX11 is loaded here when it was not yet, since the backend was asked for by name.
const char* missingLibraries() {
    return x11::loadXlib() ? nullptr : x11::xlibFailure();
}

// The folder of the user's named locks: $XDG_RUNTIME_DIR, else ~/.local/state/gamekit (made
// where missing), as a descriptor; -1 when it is not the user's own and closed to others.
int openLockFolder() {
    std::string path;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* home = std::getenv("HOME");
    if (runtime != nullptr && runtime[0] == '/') {
        path = runtime;
    } else if (home != nullptr && home[0] == '/') {
        path = home;
        for (const char* part : {"/.local", "/.local/state", "/.local/state/gamekit"}) {
            path = std::string(home) + part;
            if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
        }
    } else {
        return -1;
    }
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    struct stat info;
    if (fstat(folder, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        close(folder);
        return -1;
    }
    return folder;
}

// The programs on one display share its locks.
LockHandle acquireNamedLock(const char16_t* name, std::int32_t milliseconds) {
    if (name == nullptr || name[0] == 0) return nullptr;
    const char* display = std::getenv("DISPLAY");
    const std::string key =
        std::string(display != nullptr ? display : "") + " " + common::hostText(name);
    return posix::acquireLockIn(openLockFolder(), key, milliseconds);
}

const PlatformBackend kX11 = {
    .name = "x11",
    .canRun = &canRun,
    .missingLibraries = &missingLibraries,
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
    .waitForProcess = &posix::waitForProcess,
    .acquireNamedLock = &acquireNamedLock,
    .releaseNamedLock = &posix::releaseNamedLock,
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
