// gamekit window: holds a top-level window on the desktop for as long as standard input stays
// open, and lists the windows of every process of the user. Text arguments are 8-bit: each
// byte is one unit, as everywhere in the framework.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamekit/platform/helpers.h"
#include "gamekit/platform/services.h"
#include "tools/arguments.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {

namespace {

constexpr std::uint32_t kHeldStyle = kStylePopup | kStyleVisible | kStyleCaption;

std::u16string widen(const char* text) {
    std::u16string wide(std::strlen(text), u'\0');
    toWide(text, wide.data());
    return wide;
}

// The units narrowed back to the bytes they were widened from (a unit above 0xFF, which no
// 8-bit text gives, as UTF-8), escaped as every name is shown, so that every window stays on
// one line of three fields.
std::string printable(const char16_t* text) {
    std::string out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char16_t u = text[i];
        if (u <= 0xFF) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Surrogates are written one by one: a listing, not a conversion.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return shownName(out);
}

std::string listingLine(const char16_t* className, const char16_t* title, long processId) {
    return printable(className) + "\t" + printable(title) + "\t" + std::to_string(processId) + "\n";
}

bool printWindow(const WindowListing& window, void*) {
    std::string line = listingLine(window.className, window.title, window.processId);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return true;
}

const char kUnsafeDesktop[] =
    "window: cannot put a window on the desktop (is the folder of GAMEKIT_DESKTOP, or the "
    "default one, private to this user?)";

#ifdef _WIN32

// The hold ends when standard input reaches its end (or fails), read on a thread of its own, or
// on the console's Ctrl+C, Ctrl+Break or close; its thread meanwhile dispatches the window's
// messages, as a window on Windows needs.
HANDLE ending = nullptr;

BOOL WINAPI onConsoleEvent(DWORD) {
    SetEvent(ending);
    return TRUE;
}

DWORD WINAPI readToEnd(void*) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(input, buffer, sizeof buffer, &count, nullptr) && count > 0) {
    }
    SetEvent(ending);
    return 0;
}

// From here on an ending that comes early still ends the hold once the window is made. -1 with
// the message when the hold cannot wait.
std::intptr_t startWaiting(std::string* error) {
    ending = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (ending == nullptr) {
        *error = "window: cannot wait for the end of standard input";
        return -1;
    }
    SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
    HANDLE reader = CreateThread(nullptr, 0, &readToEnd, nullptr, 0, nullptr);
    if (reader == nullptr) {
        *error = "window: cannot wait for the end of standard input";
        return -1;
    }
    CloseHandle(reader);
    return 0;
}

void waitForEnd(std::intptr_t) {
    for (;;) {
        const DWORD woken = MsgWaitForMultipleObjects(1, &ending, FALSE, INFINITE, QS_ALLINPUT);
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

void stopWaiting(std::intptr_t) {}

long ownProcessId() {
    return static_cast<long>(GetCurrentProcessId());
}

#else

// The signals wait as pending from here on, so one that comes early still ends the hold after
// the window is made, and the window is always removed. -1 with the message when the hold
// cannot wait.
std::intptr_t startWaiting(std::string* error) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    int signals = signalfd(-1, &ending, SFD_CLOEXEC);
    if (signals < 0) {
        *error = std::string("window: cannot wait for signals: ") + std::strerror(errno);
        return -1;
    }
    signal(SIGPIPE, SIG_IGN);
    return signals;
}

// Blocks until standard input reaches its end (or fails) or one of the blocked signals comes.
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

#endif

int hold(const char* classArgument, const char* titleArgument) {
    std::string error;
    const std::intptr_t waiting = startWaiting(&error);
    if (waiting < 0) return fail(error);

    std::u16string className = widen(classArgument);
    std::u16string title = widen(titleArgument);
    WindowClass windowClass = {0,       &defaultWindowProcedure,
                               0,       0,
                               nullptr, nullptr,
                               nullptr, getStockObject(kWhiteBrush),
                               nullptr, className.c_str()};
    if (className.empty() || registerWindowClass(&windowClass) == 0) {
        stopWaiting(waiting);
        return fail("window: cannot register the class '" + std::string(classArgument) + "'");
    }
    WindowHandle window = createWindow(
        0, className.c_str(), title.c_str(), kHeldStyle, 0, 0, getSystemMetric(kMetricScreenWidth),
        getSystemMetric(kMetricScreenHeight), nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        unregisterWindowClass(className.c_str(), nullptr);
        stopWaiting(waiting);
        return fail(kUnsafeDesktop);
    }
    showWindow(window, kShowNormal);
    // One line once the window is on the desktop, so that whoever started the hold can wait
    // for it.
    std::string line = listingLine(className.c_str(), title.c_str(), ownProcessId());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    waitForEnd(waiting);
    destroyWindow(window);
    unregisterWindowClass(className.c_str(), nullptr);
    stopWaiting(waiting);
    return kExitOk;
}

int runHold(const Invocation& invocation) {
    return hold(invocation.operands[0].c_str(), invocation.operands[1].c_str());
}

int runList(const Invocation& invocation) {
    // A desktop that cannot be read is no empty one: the same refusal as hold's.
    if (!listWindows(&printWindow, nullptr)) return fail(kUnsafeDesktop);
    if (std::fflush(stdout) != 0)
        return invocation.failure("cannot write the list: " + errnoText());
    return kExitOk;
}

// clang-format off
const SubCommand kCommands[] = {
    {"hold", "CLASS TITLE",
     "puts a top-level window of the class and title on the desktop, prints its\n"
     "CLASS<TAB>TITLE<TAB>PID line once it is there, and removes it when standard input\n"
#ifdef _WIN32
     "closes or the console's Ctrl+C, Ctrl+Break or close comes",
#else
     "closes or SIGTERM, SIGINT or SIGHUP comes",
#endif
     {}, 2, 2, &runHold},
    {"list", "",
     "CLASS<TAB>TITLE<TAB>PID of every top-level window of the user's programs; a\n"
     "backslash, tab, line break or other control character is shown escaped (\\t, \\n)",
     {}, 0, 0, &runList},
};
// clang-format on

}  // namespace

const Group kWindowGroup = {
    "window",
    "top-level windows on the desktop, as the launcher looks for them",
    kCommands,
#ifdef _WIN32
    "CLASS and TITLE are 8-bit text: each byte one character. The desktop is the\n"
    "Windows desktop of the session.",
#else
    "CLASS and TITLE are 8-bit text: each byte one character. The desktop is the X11\n"
    "display, or the folder $GAMEKIT_DESKTOP (see README) on the host backend.",
#endif
};

}  // namespace gamekit::cli
