// Waits for a viewable top-level window of the given title on $DISPLAY, writes its pixels as a
// PNG file and prints its id, for scripts that look at another program's window (the
// launcher's box under Wine). Exit status 0 when written.
// Usage: x11_screenshot TITLE OUT.png
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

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
    if (!writePng(argv[2], capture(window))) {
        std::fprintf(stderr, "x11_screenshot: %s cannot be written\n", argv[2]);
        return 1;
    }
    std::printf("%lu\n", static_cast<unsigned long>(window));
    return 0;
}
