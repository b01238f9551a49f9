// The X11 backend's graphics: device contexts and bitmap sections kept as on the host
// (platform/host/surfaces.cpp), and the bitmap that a window shows, drawn into it on every
// expose in the display's true-colour pixels.
#include <X11/Xutil.h>

#include <cstdlib>
#include <map>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

constexpr std::uint32_t kCompressionNone = 0;

// The bitmap that each window shows.
std::map<WindowHandle, BitmapHandle> shownBitmaps;

// Where a colour channel sits in a pixel of the display.
struct Channel {
    unsigned shift;
    unsigned bits;
};

Channel channelOf(unsigned long mask) {
    Channel channel{0, 0};
    if (mask == 0) return channel;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++channel.shift;
    }
    while ((mask & 1) != 0) {
        mask >>= 1;
        ++channel.bits;
    }
    return channel;
}

unsigned long place(unsigned value, const Channel& channel) {
    unsigned long scaled =
        channel.bits >= 8 ? value << (channel.bits - 8) : value >> (8 - channel.bits);
    return scaled << channel.shift;
}

bool isDrawable(const BitmapInfoHeader& header) {
    return header.compression == kCompressionNone &&
           (header.bitCount == 24 || header.bitCount == 32);
}

GC sharedContext(Display* d) {
    static GC context = xlib.createGC(d, DefaultRootWindow(d), 0, nullptr);
    return context;
}

// Draws the window's bitmap in its top left corner. Displays without true colour (palettes of
// 8 bits or fewer) get nothing drawn: such screens are long gone from desktops.
void paint(WindowHandle window) {
    auto shown = shownBitmaps.find(window);
    Display* d = display();
    Window xid = xWindowOf(window);
    common::BitmapPixels bitmap;
    if (shown == shownBitmaps.end() || d == nullptr || xid == None ||
        !common::findBitmap(shown->second, &bitmap)) {
        return;
    }
    int screen = DefaultScreen(d);
    Visual* visual = DefaultVisual(d, screen);
    if (visual->c_class != TrueColor && visual->c_class != DirectColor) return;
    Channel red = channelOf(visual->red_mask);
    Channel green = channelOf(visual->green_mask);
    Channel blue = channelOf(visual->blue_mask);

    unsigned width = static_cast<unsigned>(bitmap.header.width);
    std::int64_t signedHeight = bitmap.header.height;
    bool topFirst = signedHeight < 0;
    unsigned height = static_cast<unsigned>(topFirst ? -signedHeight : signedHeight);
    XImage* image = xlib.createImage(d, visual, static_cast<unsigned>(DefaultDepth(d, screen)),
                                     ZPixmap, 0, nullptr, width, height, 32, 0);
    if (image == nullptr) return;
    image->data =
        static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * height));
    if (image->data == nullptr) {
        XDestroyImage(image);
        return;
    }
    std::size_t pixelBytes = bitmap.header.bitCount / 8;
    for (unsigned row = 0; row < height; ++row) {
        const unsigned char* source =
            bitmap.pixels + bitmap.stride * (topFirst ? row : height - 1 - row);
        for (unsigned column = 0; column < width; ++column, source += pixelBytes) {
            // Pixels of a bitmap section are blue, green, red (and one unused byte at 32 bits).
            XPutPixel(image, static_cast<int>(column), static_cast<int>(row),
                      place(source[2], red) | place(source[1], green) | place(source[0], blue));
        }
    }
    ErrorTrap trap;
    xlib.putImage(d, xid, sharedContext(d), image, 0, 0, 0, 0, width, height);
    trap.failed();
    XDestroyImage(image);
}

}  // namespace

DeviceContext getDeviceContext(WindowHandle window) {
    // The null window stands for the screen, as on the handheld.
    if (window != nullptr && !isOwnWindow(window)) return nullptr;
    return common::newContext(window);
}

void dropGraphicsOf(WindowHandle window) {
    common::dropContextsOf(window);
    shownBitmaps.erase(window);
}

bool setWindowBitmap(WindowHandle window, BitmapHandle bitmap) {
    if (!isOwnWindow(window)) return false;
    Display* d = display();
    if (bitmap == nullptr) {
        shownBitmaps.erase(window);
        ErrorTrap trap;
        xlib.clearWindow(d, xWindowOf(window));
        trap.failed();
        return true;
    }
    common::BitmapPixels pixels;
    if (!common::findBitmap(bitmap, &pixels) || !isDrawable(pixels.header)) return false;
    shownBitmaps[window] = bitmap;
    // Drawn at once where the window is on the screen, else on its first expose.
    paint(window);
    pumpEvents(0);
    return true;
}

bool processWindowEvents(std::int32_t milliseconds) {
    return pumpEvents(milliseconds);
}

bool handleWindowEvent(const XEvent& event) {
    if (event.type != Expose || event.xexpose.count != 0) return false;
    WindowHandle window = ownHandleOf(event.xexpose.window);
    if (window == nullptr || shownBitmaps.count(window) == 0) return false;
    paint(window);
    return true;
}

}  // namespace gamekit::x11
