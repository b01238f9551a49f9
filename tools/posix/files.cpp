// The tool's host files and folders on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/platform/replace.h"
#include "tools/cli.h"
#include "tools/host.h"

namespace gamekit::cli {

std::intptr_t lockFolderOf(const std::string& hostPath) {
    const UpdateLock lock = lockFolderForUpdate(hostPath.c_str());
    if (lock.error != 0) {
        // An update that cannot be serialised could lose another's: none is made.
        const std::string hint =
            lock.error == EEXIST ? " (a file of the user's is called .gklock there)" : "";
        std::exit(fail(hostPath +
                       ": nothing written: its folder cannot be locked against other writers: " +
                       std::strerror(lock.error) + hint));
    }
    return lock.handle;
}

void unlockFolder(std::intptr_t lock) {
    if (lock >= 0) unlockFolderForUpdate(UpdateLock{static_cast<int>(lock), 0});
}

bool hostFileInfo(const std::string& path, bool followLinks, HostFileInfo* info) {
    struct stat status;
    if ((followLinks ? stat(path.c_str(), &status) : lstat(path.c_str(), &status)) != 0) {
        return false;
    }
    info->kind = S_ISREG(status.st_mode)   ? HostKind::kFile
                 : S_ISDIR(status.st_mode) ? HostKind::kFolder
                 : S_ISLNK(status.st_mode) ? HostKind::kLink
                                           : HostKind::kOther;
    info->size = status.st_size;
    info->identified = true;
    info->volume = static_cast<std::uint64_t>(status.st_dev);
    info->index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

HostInput::HostInput(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}

HostInput::~HostInput() {
    if (fd_ >= 0) close(fd_);
}

bool HostInput::check(std::string* error) {
    struct stat info;
    if (fd_ < 0 || fstat(fd_, &info) != 0) {
        *error = "cannot be read: " + errnoText();
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        *error = "a folder, not a picture file";
        return false;
    }
    size_ = info.st_size;
    return true;
}

bool HostInput::read(std::int64_t offset, void* bytes, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(bytes);
    while (count > 0) {
        const ssize_t n = pread(fd_, out, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long HostInput::readSome(void* bytes, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(fd_, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

// ---- pack extract --------------------------------------------------------------------------

namespace {

bool setError(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

class FolderHandle {
  public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle() {
        if (fd_ >= 0) close(fd_);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int get() const { return fd_; }
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

  private:
    int fd_;
};

// What is at a name that a file is to be written to, when it is neither missing, a file nor a
// symbolic link (which the writer replaces): a pipe would block the writer, a device would take
// the bytes instead of a file. Null when the name may be written.
const char* specialFileAt(int folder, const char* name) {
    struct stat info;
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return nullptr;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return nullptr;
    if (S_ISDIR(info.st_mode)) return "a folder";
    if (S_ISFIFO(info.st_mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(info.st_mode)) return "a socket";
    return "a device";
}

// Writes the bytes under the target folder. Each folder is entered with O_NOFOLLOW, so that a
// symbolic link in the target cannot lead the writing elsewhere, and the file goes through the
// one writer, which replaces a link or another hard link's name instead of writing through it.
// A folder made here is synced in its parent, so that a power loss keeps the path to the file.
bool writeEntry(int target, const std::vector<std::string>& parts, const std::uint8_t* bytes,
                std::size_t count, std::string* error) {
    FolderHandle folder(dup(target));
    if (folder.get() < 0) return setError(error, errnoText());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* part = parts[i].c_str();
        const std::string shown = "'" + shownName(parts[i]) + "'";
        const bool made = mkdirat(folder.get(), part, 0777) == 0;
        if (!made && errno != EEXIST) {
            return setError(error, "cannot create the folder " + shown + ": " + errnoText());
        }
        if (made && fsync(folder.get()) != 0) {
            return setError(error,
                            "cannot sync the folder that holds " + shown + ": " + errnoText());
        }
        // Not blocking either on a pipe put at the folder's name.
        int next = openat(folder.get(), part,
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (next < 0) {
            *error = errno == ELOOP ? shown + " is a symbolic link, not followed"
                                    : "cannot enter the folder " + shown + ": " + errnoText();
            return false;
        }
        folder.reset(next);
    }
    const char* name = parts.back().c_str();
    if (const char* special = specialFileAt(folder.get(), name)) {
        return setError(error, std::string("nothing written: ") + special +
                                   " is at its name, and only a file is replaced");
    }
    const ReplaceResult result = replaceFileAt(folder.get(), name, bytes, count, ReplaceSync::full);
    if (result.status == ReplaceStatus::replaced) return true;
    if (result.status == ReplaceStatus::writtenInPlace) {
        std::fprintf(stderr,
                     "gamekit: pack extract: %s: written in place (its folder takes no "
                     "new file)\n",
                     shownName(parts.back()).c_str());
        return true;
    }
    *error = std::string(result.status == ReplaceStatus::damaged
                             ? "written in place and failed midway, the file is damaged: "
                             : "nothing written: ") +
             std::strerror(result.error);
    return false;
}

}  // namespace

ExtractTarget::~ExtractTarget() {
    if (folder_ >= 0) close(static_cast<int>(folder_));
}

bool ExtractTarget::open(const std::string& path, std::string* error) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = path + ": cannot create the folder: " + errnoText();
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": cannot open the folder: " + errnoText();
        return false;
    }
    folder_ = fd;
    return true;
}

bool ExtractTarget::write(const std::vector<std::string>& parts, const std::uint8_t* bytes,
                          std::size_t count, std::string* error) {
    return writeEntry(static_cast<int>(folder_), parts, bytes, count, error);
}

void useBinaryStandardOutput() {}

ErrorCapture::ErrorCapture() {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    saved_ = dup(STDERR_FILENO);
    if (saved_ < 0 || dup2(fileno(file), STDERR_FILENO) < 0) {
        if (saved_ >= 0) close(saved_);
        saved_ = -1;
        std::fclose(file);
        return;
    }
    file_ = file;
}

void ErrorCapture::end() {
    if (file_ == nullptr) return;
    auto* file = static_cast<std::FILE*>(file_);
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    saved_ = -1;
    text_ = linesOf(file);
    std::fclose(file);
    file_ = nullptr;
}

}  // namespace gamekit::cli
