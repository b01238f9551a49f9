// Process creation with fork and exec: the handheld path becomes the host path, the command line
// is split by the handheld's rules, and the child starts in a session of its own with only the
// three standard streams. Shared by every backend on a Linux host.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/host_path.h"
#include "gamekit/platform/posix/posix.h"

extern char** environ;

namespace gamekit::posix {
namespace {

// A process handle holds a pidfd where the kernel has one (else -1) and the pid; a thread
// handle holds the pid only.
struct HandleRecord {
    pid_t pid;
    int pidfd;
};

std::map<std::uintptr_t, HandleRecord> handles;

ObjectHandle addHandle(pid_t pid, int pidfd) {
    std::uintptr_t value = common::newHandleValue();
    handles[value] = HandleRecord{pid, pidfd};
    return reinterpret_cast<ObjectHandle>(value);
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Blanks separate arguments and double quotes group them. Backslashes are literal unless a
// double quote follows them: 2n backslashes then give n and the quote toggles the grouping,
// 2n + 1 give n and a literal quote. An unclosed group runs to the end of the line.
std::vector<std::u16string> splitCommandLine(const char16_t* line) {
    std::vector<std::u16string> arguments;
    if (line == nullptr) return arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (line[i] != 0) {
        char16_t c = line[i];
        if (isBlank(c) && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            std::size_t count = 0;
            while (line[i] == u'\\') {
                ++count;
                ++i;
            }
            if (line[i] != u'"') {
                current.append(count, u'\\');
            } else {
                current.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
            }
        } else if (c == u'"') {
            quoted = !quoted;
            ++i;
        } else {
            current += c;
            ++i;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A pidfd is always close-on-exec. An older kernel has none: the handle keeps the pid.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Every descriptor from 3 up except keep, which is close-on-exec and goes at the exec. Only
// system calls: this runs in the child between fork and exec.
void closeOtherDescriptors(int keep) {
#ifdef SYS_close_range
    if (keep > 3) syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
    if (syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u) == 0) return;
#endif
    // A kernel (or emulator) without close_range: each descriptor up to the limit.
    rlimit limit{};
    rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                      ? limit.rlim_cur
                      : 65536;
    for (rlim_t fd = 3; fd < last; ++fd) {
        if (static_cast<int>(fd) != keep) close(static_cast<int>(fd));
    }
}

// The child's side: everything it needs was made before the fork, so it calls only
// async-signal-safe functions. A failed exec sends its errno through the pipe; a successful
// one closes the pipe unwritten.
[[noreturn]] void becomeProgram(const char* path, char* const* argv, int report,
                                const sigset_t& none) {
    // The game starts as a program of the handheld does: in a session of its own, so that the
    // launcher's terminal and process group do not reach it, with every signal at its default
    // (handlers, and signals that the launcher ignored) and none blocked.
    setsid();
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, &byDefault, nullptr);
    closeOtherDescriptors(report);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, environ);
    int error = errno;
    while (write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// vfork and exec rather than posix_spawn: glibc's posix_spawn learns of a failed exec through
// memory that it shares with the child, which qemu-user does not share, so there a program
// that cannot start looked started. A close-on-exec pipe reports the exec's error anywhere.
// vfork copies no page table (the launcher's time to the game's start is mostly that of
// starting processes); the child touches no memory of the parent's but its own stack frame,
// and runs no handler of the parent's: signals stay blocked until it has reset them. Where
// vfork is a fork (qemu-user), the same steps hold.
int spawn(const std::string& path, std::vector<char*>& argv, pid_t* pid) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    // Signals stay blocked from the fork until the child has reset its handlers, so that none
    // of the launcher's handlers runs in the child.
    sigset_t all;
    sigset_t none;
    sigset_t saved;
    sigfillset(&all);
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pid_t child = vfork();
    if (child == 0) becomeProgram(path.c_str(), argv.data(), report[1], none);
    int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return forkError;
    }
    int error = 0;
    ssize_t got;
    while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (got == 0) {
        *pid = child;
        return 0;
    }
    // The exec failed: the child has ended or is about to; it is reaped here, as nothing else
    // will. A short report cannot come from the child, but is a failure all the same.
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return got == static_cast<ssize_t>(sizeof error) && error != 0 ? error : ECHILD;
}

}  // namespace

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record) {
    // What the host cannot honour is refused rather than silently dropped.
    if (application == nullptr || application[0] == 0 || record == nullptr ||
        processAttributes != nullptr || threadAttributes != nullptr || inheritHandles ||
        creationFlags != 0 || environment != nullptr || currentFolder != nullptr ||
        startupInfo != nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string path = hostPathOf(common::hostText(application).c_str());
    std::vector<std::string> arguments;
    for (const std::u16string& argument : splitCommandLine(commandLine)) {
        arguments.push_back(common::hostText(argument.c_str()));
    }
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int error = spawn(path, argv, &pid);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Nothing reaps the child: the launcher ends at once and the game is handed to init.
    record->process = addHandle(pid, openPidfd(pid));
    record->thread = addHandle(pid, -1);
    record->processId = static_cast<std::uint32_t>(pid);
    record->threadId = static_cast<std::uint32_t>(pid);
    return true;
}

bool closeHandle(ObjectHandle handle) {
    auto found = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == handles.end()) return false;
    if (found->second.pidfd >= 0) close(found->second.pidfd);
    handles.erase(found);
    return true;
}

bool waitForProcess(ObjectHandle process, std::int32_t milliseconds) {
    auto found = handles.find(reinterpret_cast<std::uintptr_t>(process));
    if (found == handles.end()) return false;
    if (milliseconds < 0) milliseconds = 0;
    if (found->second.pidfd >= 0) {
        pollfd ended = {found->second.pidfd, POLLIN, 0};
        int ready;
        while ((ready = poll(&ended, 1, milliseconds)) < 0 && errno == EINTR) {
        }
        return ready == 1;
    }
    // Without a pidfd the child is asked in short slices, and left unreaped for its owner.
    constexpr std::int32_t kSliceMs = 10;
    for (std::int32_t waited = 0;; waited += kSliceMs) {
        siginfo_t info = {};
        if (waitid(P_PID, static_cast<id_t>(found->second.pid), &info,
                   WEXITED | WNOHANG | WNOWAIT) != 0) {
            return errno == ECHILD;
        }
        if (info.si_pid != 0) return true;
        if (waited >= milliseconds) return false;
        timespec slice = {0, kSliceMs * 1000000L};
        nanosleep(&slice, nullptr);
    }
}

}  // namespace gamekit::posix
