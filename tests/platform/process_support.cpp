// Helpers for tests that involve other processes (see process_support.h).
#include "tests/platform/process_support.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace gamekit::testing {

// Runs and watches other processes for tests. HeldWindow ties a child to the test with two pipes:
// its first output line makes it ready, and closing its input or sending a signal ends it, after
// which it is reaped. A PrivateDesktop has to exist before the HeldWindow meant for it, because
// the child takes its environment at the fork. The probe functions read report files or wake a
// probe that waits on a fifo.
HeldWindow::HeldWindow(const std::string& className, const std::string& title) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        // The copies on 0 and 1 lose close-on-exec while the pipe ends keep it, so the tool holds
        // no write end of its own input and can see it end.
        dup2(in[0], 0);
        dup2(out[1], 1);
        execl(GAMEKIT_TOOL_PATH, GAMEKIT_TOOL_PATH, "window", "hold", className.c_str(),
              title.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    // If the parent kept this end, the read below would never finish when the tool fails before
    // printing.
    close(out[1]);
    input_ = in[1];
    // The tool prints its line once the window is on the desktop; an end before it is a failure.
    char c;
    while (read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            ready_ = true;
            break;
        }
        line_ += c;
    }
    close(out[0]);
}

HeldWindow::~HeldWindow() {
    if (pid_ > 0) stop(SIGKILL);
    if (input_ >= 0) close(input_);
}

int HeldWindow::wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Later calls to release or stop now return -1, and the destructor cannot signal an id that
    // may belong to another process.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int HeldWindow::release() {
    if (pid_ <= 0) return -1;
    close(input_);
    input_ = -1;
    return wait();
}

int HeldWindow::stop(int signal) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    return wait();
}

PrivateDesktop::PrivateDesktop() : path_(base_.file("desktop")) {
    setenv("GAMEKIT_DESKTOP", path_.c_str(), 1);
}

PrivateDesktop::~PrivateDesktop() {
    unsetenv("GAMEKIT_DESKTOP");
}

std::vector<std::string> PrivateDesktop::files() const {
    std::vector<std::string> names;
    DIR* folder = opendir(path_.c_str());
    if (folder == nullptr) return names;
    while (dirent* item = readdir(folder)) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> probeArguments(const std::string& reportFolder) {
    std::vector<std::string> arguments;
    std::string bytes = readFile(reportFolder + "/arguments");
    std::size_t at = 0;
    // Each string ends in a zero byte, so "a\0\0b\0" gives "a", "" and "b"; bytes after the last
    // zero are dropped.
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\0', at);
        if (end == std::string::npos) break;
        arguments.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    return arguments;
}

std::string probeReport(const std::string& reportFolder, const std::string& name) {
    return readFile(reportFolder + "/" + name);
}

bool waitForEnd(pid_t pid) {
    // A pidfd becomes readable when its process ends, which works for processes that waitpid would
    // refuse.
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return errno == ESRCH;  // already gone
    pollfd watch = {fd, POLLIN, 0};
    int n;
    while ((n = poll(&watch, 1, -1)) < 0 && errno == EINTR) {
    }
    close(fd);
    return n == 1;
}

bool releaseWaitingProbe(const std::string& fifo) {
    // Without O_NONBLOCK this open would block until a reader came; with it, a fifo nobody reads
    // fails at once.
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    ssize_t written = write(fd, "x", 1);
    close(fd);
    return written == 1;
}

}  // namespace gamekit::testing
