// Loaded into a program by LD_PRELOAD: notes the file of every fsync and fdatasync, one full
// path a line, in the file that GAMEKIT_SYNC_LOG names, and then syncs.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void note(int fd) {
    const char* log = std::getenv("GAMEKIT_SYNC_LOG");
    if (log == nullptr) return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char line[4097];
    const ssize_t length = readlink(link, line, sizeof line - 1);
    if (length < 0) return;
    line[length] = '\n';
    const int out = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out < 0) return;
    // One write a line, so that lines of two syncs never mix.
    if (write(out, line, static_cast<std::size_t>(length) + 1) < 0) {
        // Nothing to do: the test finds the line missing.
    }
    close(out);
}

}  // namespace

extern "C" int fsync(int fd) {
    note(fd);
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
    note(fd);
    return static_cast<int>(syscall(SYS_fdatasync, fd));
}
