// Waits for a viewable top-level window of the given title on $DISPLAY and for its program to
// have drawn it, writes its pixels as a PNG file and prints its id, for scripts that look at
// another program's window (the launcher's box under Wine). Exit status 0 when written; 1 when
// no such window appears or it stays blank.
// Usage: x11_screenshot TITLE OUT.png
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/x11/x11_support.h"

int main(int argc, char** argv) {
    using namespace gamekit::testing;
    if (argc != 3) {
        std::fprintf(stderr, "usage: x11_screenshot TITLE OUT.png\n");
        return 2;
    }
    if (testDisplay() == nullptr) {
        std::fprintf(stderr, "x11_screenshot: no display\n");
        return 1;
    }
    const std::string title = argv[1];
    Window window = waitForWindow([&title](Window w) {
        return isViewable(w) &&
               (propertyBytes(w, "_NET_WM_NAME") == title || propertyBytes(w, "WM_NAME") == title);
    });
    if (window == None) {
        std::fprintf(stderr, "x11_screenshot: no window titled %s\n", title.c_str());
        return 1;
    }
    // Mapped is not drawn: another program paints its window when it gets to it, and no event
    // of ours says when. The picture counts once it has more than one colour and two looks in
    // a row agree; the bound guards against a window that never paints.
    RgbImage shot = capture(window);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RgbImage again = capture(window);
        bool painted = false;
        for (std::size_t at = 3; at + 2 < again.rgb.size() && !painted; at += 3) {
            painted =
                !std::equal(again.rgb.begin() + at, again.rgb.begin() + at + 3, again.rgb.begin());
        }
        if (painted && again.width == shot.width && again.height == shot.height &&
            again.rgb == shot.rgb) {
            break;
        }
        if (std::chrono::steady_clock::now() > giveUp) {
            std::fprintf(stderr, "x11_screenshot: the window titled %s stays blank\n",
                         title.c_str());
            return 1;
        }
        shot = std::move(again);
    }
    if (!writePng(argv[2], shot)) {
        std::fprintf(stderr, "x11_screenshot: %s cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%lu\n", static_cast<unsigned long>(window));
    return 0;
}
