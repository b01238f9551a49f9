// window hold on POSIX systems: the hold ends at the end of standard input or on SIGTERM,
// SIGINT or SIGHUP, which wait as pending in a signalfd.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tools/host.h"

namespace gamekit::cli {

const char kHoldDescription[] =
    "puts a top-level window of the class and title on the desktop, prints\n"
    "its CLASS<TAB>TITLE<TAB>PID line once it is there, and removes it when\n"
    "standard input closes or SIGTERM, SIGINT or SIGHUP comes";

const char kDesktopNote[] =
    "CLASS and TITLE are 8-bit text: each byte one character. The desktop\n"
    "is the X11 display, or the folder $GAMEKIT_DESKTOP (see README) on the\n"
    "host backend.";

// The signals wait as pending from here on, so one that comes early still ends the hold after
// the window is made, and the window is always removed.
std::intptr_t startWaiting(std::string* error) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    int signals = signalfd(-1, &ending, SFD_CLOEXEC);
    if (signals < 0) {
        *error = std::string("cannot wait for signals: ") + std::strerror(errno);
        return -1;
    }
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

void waitForEnd(std::intptr_t signals) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {static_cast<int>(signals), POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLNVAL) return;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (n <= 0) return;
        }
    }
}

void stopWaiting(std::intptr_t signals) {
    close(static_cast<int>(signals));
}

long ownProcessId() {
    return static_cast<long>(getpid());
}

}  // namespace gamekit::cli
