// Holds a top-level window through the platform services until its standard input closes, for
// tests that look for another program's window: window_holder CLASS TITLE shown|hidden. The
// texts are 8-bit, each byte one unit; it prints "ready" once the window is there.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gamekit/platform/helpers.h"
#include "gamekit/platform/services.h"

int main(int argc, char** argv) {
    using namespace gamekit;
    if (argc != 4) {
        std::fprintf(stderr, "usage: window_holder CLASS TITLE shown|hidden\n");
        return 2;
    }
    std::u16string className(std::strlen(argv[1]), u'\0');
    std::u16string title(std::strlen(argv[2]), u'\0');
    toWide(argv[1], className.data());
    toWide(argv[2], title.data());
    bool shown = std::strcmp(argv[3], "shown") == 0;
    WindowClass windowClass = {0,       &defaultWindowProcedure,
                               0,       0,
                               nullptr, nullptr,
                               nullptr, getStockObject(kWhiteBrush),
                               nullptr, className.c_str()};
    registerWindowClass(&windowClass);
    const std::uint32_t style = shown ? 0x90C00000 : 0x80C00000;
    WindowHandle window = createWindow(0, className.c_str(), title.c_str(), style, 10, 10, 60, 40,
                                       nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (read(0, &byte, 1) > 0) {
    }
    destroyWindow(window);
    return 0;
}
