// runtime.h on a POSIX host. Handheld paths map one to one onto host paths: every backslash is
// a slash.
#include "gamekit/platform/runtime.h"

#include "gamekit/platform/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace gamekit {
namespace {

// The path with every run of slashes one slash, and without "." parts or a slash at the end.
std::string plainPath(const char* path) {
    const std::string host = hostPathOf(path);
    std::string plain;
    plain.reserve(host.size() + 1);
    const bool absolute = !host.empty() && host[0] == '/';
    std::size_t at = 0;
    while (at < host.size()) {
        std::size_t end = at;
        while (end < host.size() && host[end] != '/') ++end;
        const std::size_t length = end - at;
        if (length > 0 && !(length == 1 && host[at] == '.')) {
            if (!plain.empty() || absolute) plain.push_back('/');
            plain.append(host, at, length);
        }
        at = end + 1;
    }
    if (plain.empty()) plain.push_back(absolute ? '/' : '.');
    return plain;
}

}  // namespace

std::FILE* openStreamWithoutWaiting(const char* path) {
    if (path == nullptr) return nullptr;
    const int fd = open(hostPathOf(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Read as any stream is, waiting for the bytes of a pipe that has a writer.
    const int flags = fcntl(fd, F_GETFL);
    std::FILE* stream = nullptr;
    if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) stream = fdopen(fd, "rb");
    if (stream == nullptr) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
}

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(hostPathOf(path).c_str(), mode);
}

bool sameFileName(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    if (std::strcmp(first, second) == 0) return true;
    const std::string a = plainPath(first);
    const std::string b = plainPath(second);
    if (a == b) return true;
    struct stat infoA;
    struct stat infoB;
    return stat(a.c_str(), &infoA) == 0 && stat(b.c_str(), &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

}  // namespace gamekit
