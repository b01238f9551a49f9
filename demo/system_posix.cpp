// The game's requests to end on POSIX: SIGTERM, SIGINT and SIGHUP, blocked and taken with
// sigtimedwait.
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "demo/system.h"

namespace gamekit::demo {
namespace {

sigset_t ending;

}  // namespace

void holdEndingRequests() {
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    // Whoever reads the game's lines may go away; the game stays all the same.
    signal(SIGPIPE, SIG_IGN);
}

const char* takeEndingRequest(std::int32_t milliseconds) {
    static std::string name;
    const timespec wait = {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    const int taken = sigtimedwait(&ending, nullptr, &wait);
    if (taken <= 0) return nullptr;
    name = std::string("SIG") + sigabbrev_np(taken);
    return name.c_str();
}

long processId() {
    return static_cast<long>(getpid());
}

// The X11 backend's windows have no frame of their own, the host backend's none at all.
void windowSizeFor(std::uint32_t, std::int32_t*, std::int32_t*) {}

}  // namespace gamekit::demo
