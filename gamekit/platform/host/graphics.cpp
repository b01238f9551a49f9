// The host's graphics: device contexts of its windows and the bitmap each window shows, over
// the stock brush and bitmap sections of surfaces.cpp. Nothing is drawn; the pixels are there
// for the program to write and read.
#include <errno.h>
#include <time.h>

#include <map>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/host/host.h"

namespace gamekit::host {
namespace {

// The bitmap that each window shows; only kept, since nothing is drawn here.
std::map<WindowHandle, BitmapHandle> shownBitmaps;

}  // namespace

DeviceContext getDeviceContext(WindowHandle window) {
    // The null window stands for the screen, as on the handheld.
    if (window != nullptr && !isOwnWindow(window)) return nullptr;
    return common::newContext(window);
}

void dropContextsOf(WindowHandle window) {
    common::dropContextsOf(window);
    shownBitmaps.erase(window);
}

bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap) {
    if (!isOwnWindow(window)) return false;
    if (bitmap == nullptr) {
        shownBitmaps.erase(window);
        return true;
    }
    if (!common::findBitmap(bitmap, nullptr)) return false;
    shownBitmaps[window] = bitmap;
    return true;
}

bool processWindowEvents(std::int32_t milliseconds) {
    // No event ever reaches a window here: the wait is all there is.
    if (milliseconds > 0) {
        timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
    return false;
}

}  // namespace gamekit::host
