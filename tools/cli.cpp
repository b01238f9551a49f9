#include "tools/cli.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace gamekit::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "gamekit: %s\n", message.c_str());
    return kExitFailed;
}

std::string errnoText() {
    return std::strerror(errno);
}

std::string handheldPath(const std::string& hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            std::string folder(here);
            if (folder.empty() || folder.back() != '/') folder += '/';
            path = folder + path;
        }
    }
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

int lockFolderOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : hostPath.substr(0, slash));
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

void unlockFolder(int lock) {
    if (lock >= 0) close(lock);
}

int reportWrite(const std::string& command, const std::string& shown, const ReplaceResult& result) {
    const std::string cause = std::strerror(result.error);
    switch (result.status) {
        case ReplaceStatus::replaced:
            return kExitOk;
        case ReplaceStatus::writtenInPlace:
            std::fprintf(stderr,
                         "gamekit: %s: %s: written in place (its folder takes no new file)\n",
                         command.c_str(), shown.c_str());
            return kExitOk;
        case ReplaceStatus::nothingWritten:
            // No error: the write was refused before the writer was reached.
            return fail(command + ": " + shown + ": nothing written" +
                        (result.error != 0 ? ": " + cause : std::string()));
        case ReplaceStatus::damaged:
            break;
    }
    return fail(command + ": " + shown + ": written in place and failed midway (" + cause +
                "): the file is damaged");
}

}  // namespace gamekit::cli
