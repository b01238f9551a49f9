// runtime.h on a POSIX host. Handheld paths map one to one onto host paths: every backslash is
// a slash. Replacing a file writes a new one beside it, syncs it and renames it over the file,
// which POSIX does in one step: a crash leaves the old file or the new one, never a torn one.
#include "gamekit/platform/runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace gamekit {
namespace {

std::string hostPathOf(const char* path) {
    std::string hostPath(path);
    for (char& c : hostPath) {
        if (c == '\\') c = '/';
    }
    return hostPath;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeInPlace(StreamReplacement* replacement) {
    replacement->temporary.clear();
    replacement->stream = std::fopen(replacement->target.c_str(), "wb");
    return replacement->stream != nullptr;
}

// So that the rename itself survives a power loss; a folder that cannot be synced changes
// nothing about the result.
void syncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Root writing another user's file gives it back to that user. Anyone else may not give a file
// away: it then belongs to its writer, as a new file would.
bool keepOwner(int fd, uid_t owner, gid_t group) {
    return fchown(fd, owner, group) == 0;
}

}  // namespace

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(hostPathOf(path).c_str(), mode);
}

bool sameFileName(const char* first, const char* second) {
    return first != nullptr && second != nullptr && std::strcmp(first, second) == 0;
}

bool beginReplacement(const char* path, StreamReplacement* replacement) {
    if (path == nullptr || replacement == nullptr) return false;
    *replacement = StreamReplacement{};
    replacement->target = hostPathOf(path);
    // A link is followed, as writing through it would: the file it names is replaced and the
    // link stays. A link that names nothing yet is written through in place.
    struct stat info;
    if (lstat(replacement->target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(replacement->target.c_str(), resolved) == nullptr) {
            return writeInPlace(replacement);
        }
        replacement->target = resolved;
    }
    const bool exists = stat(replacement->target.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return writeInPlace(replacement);
    if (exists && !S_ISREG(info.st_mode)) return writeInPlace(replacement);
    // A file the user may not write stays as it is, as it would when opened for writing.
    if (exists && faccessat(AT_FDCWD, replacement->target.c_str(), W_OK, AT_EACCESS) != 0) {
        return false;
    }

    const std::string folder = folderOf(replacement->target);
    const std::size_t slash = replacement->target.find_last_of('/');
    const std::string base =
        slash == std::string::npos ? replacement->target : replacement->target.substr(slash + 1);
    std::string temporary = folder + "/." + base + ".new-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        // A folder that takes no new file: a missing file cannot be made either, but an
        // existing one can still be written in place, as before.
        return exists && writeInPlace(replacement);
    }
    if (exists) {
        fchmod(fd, info.st_mode & 07777);
        if (info.st_uid != geteuid() || info.st_gid != getegid()) {
            keepOwner(fd, info.st_uid, info.st_gid);
        }
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    replacement->stream = fdopen(fd, "wb");
    if (replacement->stream == nullptr) {
        close(fd);
        unlink(temporary.c_str());
        return false;
    }
    replacement->temporary = temporary;
    return true;
}

bool finishReplacement(StreamReplacement* replacement) {
    if (replacement == nullptr || replacement->stream == nullptr) return false;
    std::FILE* stream = replacement->stream;
    replacement->stream = nullptr;
    bool written = std::fflush(stream) == 0;
    if (!replacement->temporary.empty()) written = fsync(fileno(stream)) == 0 && written;
    written = std::fclose(stream) == 0 && written;
    if (replacement->temporary.empty()) return written;
    if (!written || std::rename(replacement->temporary.c_str(), replacement->target.c_str()) != 0) {
        unlink(replacement->temporary.c_str());
        return false;
    }
    syncFolder(folderOf(replacement->target));
    return true;
}

void abandonReplacement(StreamReplacement* replacement) {
    if (replacement == nullptr || replacement->stream == nullptr) return;
    std::fclose(replacement->stream);
    replacement->stream = nullptr;
    if (!replacement->temporary.empty()) unlink(replacement->temporary.c_str());
}

}  // namespace gamekit
