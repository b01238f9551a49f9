// Loaded into a program by LD_PRELOAD: as the program ends, writes the bytes that it read all
// told (the kernel's count, rchar in /proc/self/io) as one decimal line into the file that
// GAMEKIT_READ_LOG names. Nothing is written where the count cannot be had.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

__attribute__((destructor)) void noteReads() {
    const char* log = std::getenv("GAMEKIT_READ_LOG");
    if (log == nullptr) return;
    const int io = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (io < 0) return;
    char text[512];
    const ssize_t length = read(io, text, sizeof text - 1);
    close(io);
    if (length <= 0) return;
    text[length] = '\0';
    const char* count = std::strstr(text, "rchar: ");
    if (count == nullptr) return;
    count += std::strlen("rchar: ");
    const std::size_t digits = std::strspn(count, "0123456789");
    const int out = open(log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    if (write(out, count, digits) < 0) {
        // Nothing to do: the test finds the count missing.
    }
    close(out);
}

}  // namespace
