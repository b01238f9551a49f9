// The host's graphics: the white stock brush, device contexts that belong to windows, and
// bitmap sections whose pixel memory the bitmap owns. Nothing is drawn; the pixels are there
// for the program to write and read.
#include <errno.h>
#include <time.h>

#include <map>

#include "platform/host/host.h"
#include "platform/host/posix.h"

namespace gamekit::host {
namespace {

// The bitmap that each window shows; only kept, since nothing is drawn here.
std::map<WindowHandle, BitmapHandle> shownBitmaps;

}  // namespace

BrushHandle getStockObject(std::int32_t which) {
    static const std::uintptr_t whiteBrush = posix::newHandleValue();
    return which == kWhiteBrush ? reinterpret_cast<BrushHandle>(whiteBrush) : nullptr;
}

DeviceContext getDeviceContext(WindowHandle window) {
    // The null window stands for the screen, as on the handheld.
    if (window != nullptr && !isOwnWindow(window)) return nullptr;
    return posix::newContext(window);
}

std::int32_t releaseDeviceContext(WindowHandle window, DeviceContext context) {
    return posix::releaseContext(window, context);
}

void dropContextsOf(WindowHandle window) {
    posix::dropContextsOf(window);
    shownBitmaps.erase(window);
}

BitmapHandle createDibSection(DeviceContext context, const BitmapInfoHeader* header,
                              std::uint32_t colorUsage, void** bits, void* section,
                              std::uint32_t offset) {
    return posix::newBitmap(context, header, colorUsage, bits, section, offset);
}

bool deleteObject(BitmapHandle bitmap) {
    return posix::deleteBitmap(bitmap);
}

bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap) {
    if (!isOwnWindow(window)) return false;
    if (bitmap == nullptr) {
        shownBitmaps.erase(window);
        return true;
    }
    if (!posix::findBitmap(bitmap, nullptr)) return false;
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
