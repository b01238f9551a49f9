// The X11 backend's connection to the display: opened once, on first use, from $DISPLAY and
// kept for the process's life; the atoms it needs; protocol errors counted rather than fatal;
// and the pump that takes the place of a message loop.
#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>

#include <X11/Xatom.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

constexpr int kResetAttempts = 50;
constexpr std::int32_t kResetWaitMs = 10;

Display* connection = nullptr;
Atoms interned = {};
unsigned long errorCount = 0;

int countError(Display*, XErrorEvent*) {
    ++errorCount;
    return 0;
}

std::int64_t nowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void waitMilliseconds(std::int32_t milliseconds) {
    if (milliseconds <= 0) return;
    timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// The socket of a local server named by $DISPLAY (":N", ":N.S" or "unix:N"), whether or not it
// takes connections now.
bool localServerSocketExists() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) return false;
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr) return false;
    const std::string host(name, colon);
    if (!host.empty() && host != "unix") return false;
    std::string number;
    for (const char* c = colon + 1; *c >= '0' && *c <= '9'; ++c) number += *c;
    if (number.empty()) return false;
    struct stat info;
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    return stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

Display* openConnection() {
    Display* opened = XOpenDisplay(nullptr);
    // An X server resets when its last client leaves, and refuses or drops connections while
    // it does: a game started right after another one ended (the server's last client) meets
    // that. A local server whose socket is there gets a moment to come back.
    for (int attempt = 0;
         opened == nullptr && attempt < kResetAttempts && localServerSocketExists(); ++attempt) {
        waitMilliseconds(kResetWaitMs);
        opened = XOpenDisplay(nullptr);
    }
    if (opened == nullptr) return nullptr;
    XSetErrorHandler(&countError);
    const char* names[] = {
        "WM_PROTOCOLS",
        "WM_DELETE_WINDOW",
        "WM_STATE",
        "_NET_WM_NAME",
        "_NET_WM_PID",
        "_NET_ACTIVE_WINDOW",
        "_NET_SUPPORTING_WM_CHECK",
        "_NET_WM_WINDOW_TYPE",
        "_NET_WM_WINDOW_TYPE_DIALOG",
        "UTF8_STRING",
        "_GAMEKIT_MESSAGE_TEXT",
    };
    Atom values[std::size(names)];
    XInternAtoms(opened, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
                 values);
    interned = Atoms{values[0], values[1], values[2], values[3], values[4], values[5],
                     values[6], values[7], values[8], values[9], values[10]};
    return opened;
}

}  // namespace

Display* display() {
    // Tried once: a display that cannot be opened at the start is not waited for.
    static bool tried = false;
    if (!tried) {
        tried = true;
        connection = openConnection();
    }
    return connection;
}

const Atoms& atoms() {
    return interned;
}

ErrorTrap::ErrorTrap() : errorsBefore_(errorCount) {}

bool ErrorTrap::failed() {
    if (connection != nullptr) XSync(connection, False);
    return errorCount != errorsBefore_;
}

bool pumpEvents(std::int32_t milliseconds) {
    Display* d = display();
    if (d == nullptr) {
        waitMilliseconds(milliseconds);
        return false;
    }
    XFlush(d);
    std::int64_t deadline = nowMilliseconds() + (milliseconds > 0 ? milliseconds : 0);
    while (XPending(d) == 0) {
        std::int64_t left = deadline - nowMilliseconds();
        if (left <= 0) return false;
        pollfd wanted{ConnectionNumber(d), POLLIN, 0};
        int ready = poll(&wanted, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return false;
        // A closed connection ends the process in Xlib on the next read, as a lost display
        // does in every X program.
    }
    while (XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        handleWindowEvent(event);
        deliverMessage(event);
    }
    return true;
}

}  // namespace gamekit::x11
