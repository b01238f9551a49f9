// The X11 backend's connection to the display: opened once, on first use, from $DISPLAY and
// kept for the process's life; the atoms it needs; protocol errors counted rather than fatal;
// and the pump that takes the place of a message loop.
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

constexpr int kResetAttempts = 50;
constexpr std::int32_t kResetWaitMs = 10;
// How long a server may take to answer a connection before the display counts as unusable.
constexpr std::int64_t kAnswerBoundMs = 1000;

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

// The display number of a local server named by $DISPLAY (":N", ":N.S" or "unix:N"); empty
// for any other display.
std::string localDisplayNumber() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr) return "";
    const char* colon = std::strchr(name, ':');
    if (colon == nullptr) return "";
    const std::string host(name, colon);
    if (!host.empty() && host != "unix") return "";
    std::string number;
    for (const char* c = colon + 1; *c >= '0' && *c <= '9'; ++c) number += *c;
    return number;
}

// The socket of a local server named by $DISPLAY, whether or not it takes connections now.
bool localServerSocketExists() {
    const std::string number = localDisplayNumber();
    if (number.empty()) return false;
    struct stat info;
    const std::string socketPath = "/tmp/.X11-unix/X" + number;
    return stat(socketPath.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// Connects a non-blocking socket to a local server's address (abstract when the path begins
// with a 0 byte) by the deadline; false when it does not connect.
bool connectBy(int socketFd, const std::string& path, std::int64_t deadline) {
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
    if (connect(socketFd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return true;
    if (errno != EINPROGRESS && errno != EAGAIN) return false;
    const std::int64_t left = deadline - nowMilliseconds();
    pollfd wanted{socketFd, POLLOUT, 0};
    if (left <= 0 || poll(&wanted, 1, static_cast<int>(left)) != 1) return false;
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Whether the local server named by $DISPLAY answers within the bound, as Xlib would reach it
// (the abstract socket first, then the one in /tmp/.X11-unix). Xlib waits for ever for a
// server that takes the connection and says nothing, which any local user can set up; this
// asks with a setup request of a protocol version that no server speaks, which a server
// refuses at once without counting a client (so its last-client reset is not set off). A
// display that is not local, or whose socket does not connect, is left to Xlib.
bool serverAnswers() {
    const std::string number = localDisplayNumber();
    if (number.empty()) return true;
    const std::int64_t deadline = nowMilliseconds() + kAnswerBoundMs;
    const std::string path = "/tmp/.X11-unix/X" + number;
    bool connected = false;
    int socketFd = -1;
    for (const std::string& address : {std::string(1, '\0') + path, path}) {
        socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socketFd < 0) return true;
        connected = connectBy(socketFd, address, deadline);
        if (connected) break;
        close(socketFd);
        socketFd = -1;
    }
    if (!connected) return true;
    // Byte order 'l', protocol 0.0, no authorisation.
    const unsigned char setup[12] = {'l', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool answered = false;
    if (send(socketFd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
        for (;;) {
            const std::int64_t left = deadline - nowMilliseconds();
            if (left <= 0) break;
            pollfd wanted{socketFd, POLLIN, 0};
            const int ready = poll(&wanted, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR) continue;
            // A reply, or the connection closed: either way the server did not leave it hanging.
            answered = ready == 1;
            break;
        }
    } else {
        answered = true;  // refused at once: Xlib fails as quickly
    }
    close(socketFd);
    return answered;
}

Display* openConnection() {
    // Without a display named there is nothing to connect to, and no reason to load Xlib.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (!serverAnswers() || !loadXlib()) return nullptr;
    Display* opened = xlib.openDisplay(nullptr);
    // An X server resets when its last client leaves, and refuses or drops connections while
    // it does: a game started right after another one ended (the server's last client) meets
    // that. A local server whose socket is there gets a moment to come back.
    for (int attempt = 0;
         opened == nullptr && attempt < kResetAttempts && localServerSocketExists(); ++attempt) {
        waitMilliseconds(kResetWaitMs);
        if (!serverAnswers()) return nullptr;
        opened = xlib.openDisplay(nullptr);
    }
    if (opened == nullptr) return nullptr;
    xlib.setErrorHandler(&countError);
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
    xlib.internAtoms(opened, const_cast<char**>(names), static_cast<int>(std::size(names)), False,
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
    if (connection != nullptr) xlib.sync(connection, False);
    return errorCount != errorsBefore_;
}

bool ErrorTrap::failedAfterReply() const {
    return errorCount != errorsBefore_;
}

bool pumpEvents(std::int32_t milliseconds) {
    Display* d = display();
    if (d == nullptr) {
        waitMilliseconds(milliseconds);
        return false;
    }
    xlib.flush(d);
    std::int64_t deadline = nowMilliseconds() + (milliseconds > 0 ? milliseconds : 0);
    while (xlib.pending(d) == 0) {
        std::int64_t left = deadline - nowMilliseconds();
        if (left <= 0) return false;
        pollfd wanted{ConnectionNumber(d), POLLIN, 0};
        int ready = poll(&wanted, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR) return false;
        // A closed connection ends the process in Xlib on the next read, as a lost display
        // does in every X program.
    }
    while (xlib.pending(d) > 0) {
        XEvent event;
        xlib.nextEvent(d, &event);
        handleWindowEvent(event);
        deliverMessage(event);
    }
    return true;
}

}  // namespace gamekit::x11
