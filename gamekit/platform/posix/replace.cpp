// replace.h on a POSIX host. Handheld paths map one to one onto host paths: every backslash is
// a slash. Replacing a file writes a new one beside it and renames it over the name, which
// POSIX does in one step: a stop at any point leaves the old file or the new one, never a torn
// one. A new file is locked by its writer for as long as the writer runs, and carries its own
// inode number in its name, so that the next writer in the folder can tell the leftovers of a
// dead one from any other file and remove them alone.
#include "gamekit/platform/replace.h"

#include "gamekit/platform/host_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace gamekit {
namespace {

// A new file's name: ".gknew-", its inode number in 16 hex digits, "-" and 6 random characters.
// A file of that name whose inode is the one named, with no other name, was made by a writer;
// the name is given only once the writer holds the file's lock.
constexpr char kTemporaryPrefix[] = ".gknew-";
constexpr std::size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kInodeDigits = 16;
constexpr std::size_t kRandomLength = 6;
constexpr std::size_t kTemporaryLength = kPrefixLength + kInodeDigits + 1 + kRandomLength;
// Where the file system has no unnamed files, the new file is made under a name of this form
// first, which no sweep takes for a leftover, and renamed into the form above once it is locked.
constexpr char kMakingPrefix[] = ".gkmake-";
// The lock file of a folder's updates: empty, with one name, and readable by nobody, so that
// only those who may write the folder can open it, and so lock it.
constexpr char kLockName[] = ".gklock";
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kEndingSignalCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// The new file of the write under way, and the folder's update lock held, for the signal
// handler: the framework writes one file at a time and holds one lock at a time.
volatile sig_atomic_t cleanupArmed = 0;
int cleanupFolder = -1;
char cleanupName[kTemporaryLength + 1];
volatile sig_atomic_t lockArmed = 0;
int lockFolder = -1;

// The signals taken over by one arming, and what they did before.
struct TakenSignals {
    struct sigaction previous[kEndingSignalCount];
    bool installed[kEndingSignalCount];
};
TakenSignals writeSignals;
TakenSignals lockSignals;

// A signal that would end the program ends it without leaving the new file or the lock file
// behind.
void removeOursAndEnd(int signalNumber) {
    if (cleanupArmed != 0) unlinkat(cleanupFolder, cleanupName, 0);
    cleanupArmed = 0;
    if (lockArmed != 0) unlinkat(lockFolder, kLockName, 0);
    lockArmed = 0;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

// Only signals left at their default, which would end the program, are taken over: a program
// that handles or ignores one goes on running, and its write with it. A signal already taken
// over by the lock stays with it.
void takeSignals(TakenSignals& taken) {
    for (int i = 0; i < kEndingSignalCount; ++i) {
        taken.installed[i] = false;
        struct sigaction current {};
        if (sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction cleanup {};
        cleanup.sa_handler = &removeOursAndEnd;
        sigfillset(&cleanup.sa_mask);
        if (sigaction(kEndingSignals[i], &cleanup, &taken.previous[i]) == 0) {
            taken.installed[i] = true;
        }
    }
}

void giveSignalsBack(TakenSignals& taken) {
    for (int i = 0; i < kEndingSignalCount; ++i) {
        if (taken.installed[i]) sigaction(kEndingSignals[i], &taken.previous[i], nullptr);
        taken.installed[i] = false;
    }
}

void armCleanup(int folder, const char* name) {
    cleanupFolder = folder;
    std::strncpy(cleanupName, name, kTemporaryLength);
    cleanupName[kTemporaryLength] = '\0';
    takeSignals(writeSignals);
    cleanupArmed = 1;
}

// The new file under way has a new name.
void moveCleanup(const char* name) {
    cleanupArmed = 0;
    std::strncpy(cleanupName, name, kTemporaryLength);
    cleanupName[kTemporaryLength] = '\0';
    cleanupArmed = 1;
}

void disarmCleanup() {
    cleanupArmed = 0;
    giveSignalsBack(writeSignals);
}

std::string randomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char bits[kRandomLength];
    if (getrandom(bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // Without entropy the pid and a counter still keep this process's names apart.
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter;
        for (std::size_t i = 0; i < kRandomLength; ++i) bits[i] = (seed >> (5 * i)) & 0xFF;
    }
    std::string part;
    for (unsigned char b : bits) part += kLetters[b % (sizeof kLetters - 1)];
    return part;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The inode number that a new file's name carries; false for any other name.
bool inodeInName(const char* name, ino_t* inode) {
    if (name == nullptr || std::strlen(name) != kTemporaryLength) return false;
    if (std::strncmp(name, kTemporaryPrefix, kPrefixLength) != 0) return false;
    unsigned long long number = 0;
    for (std::size_t i = kPrefixLength; i < kPrefixLength + kInodeDigits; ++i) {
        const char c = name[i];
        const int digit =
            c >= '0' && c <= '9' ? c - '0' : (c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1);
        if (digit < 0) return false;
        number = number << 4 | static_cast<unsigned>(digit);
    }
    if (name[kPrefixLength + kInodeDigits] != '-') return false;
    for (std::size_t i = kPrefixLength + kInodeDigits + 1; i < kTemporaryLength; ++i) {
        if (std::isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
    }
    *inode = static_cast<ino_t>(number);
    return static_cast<unsigned long long>(*inode) == number;
}

// A writer's new file: its name has the form and names its inode, and it has that name alone.
bool isWritersFile(const struct stat& info, ino_t named) {
    return S_ISREG(info.st_mode) && info.st_ino == named && info.st_nlink == 1;
}

bool isLockFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && info.st_size == 0 && info.st_nlink == 1 &&
           (info.st_mode & 0444) == 0;
}

std::string temporaryName(ino_t inode) {
    char digits[kInodeDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(inode));
    return std::string(kTemporaryPrefix) + digits + "-" + randomPart();
}

// The leftover of a dead writer: a writer's new file whose lock nobody holds.
void removeIfLeftOver(int folder, const char* name) {
    ino_t named = 0;
    if (!inodeInName(name, &named)) return;
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(folder, name, O_RDONLY | kFlags);
    // A new file of a target its user may write but not read.
    if (fd < 0 && errno == EACCES) fd = openat(folder, name, O_WRONLY | kFlags);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && isWritersFile(info, named) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now;
        // Still under that name: not renamed into place since it was opened.
        if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(now, info)) {
            unlinkat(folder, name, 0);
        }
    }
    close(fd);
}

// Once per folder and run: the folders written so far.
std::vector<std::pair<dev_t, ino_t>> sweptFolders;

void sweepLeftovers(int folder) {
    struct stat info;
    if (fstat(folder, &info) != 0) return;
    for (const auto& [device, inode] : sweptFolders) {
        if (device == info.st_dev && inode == info.st_ino) return;
    }
    sweptFolders.emplace_back(info.st_dev, info.st_ino);
    const int listing = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = fdopendir(listing);
    if (entries == nullptr) {
        close(listing);
        return;
    }
    std::vector<std::string> names;
    ino_t named = 0;
    while (dirent* item = readdir(entries)) {
        if (inodeInName(item->d_name, &named)) names.emplace_back(item->d_name);
    }
    closedir(entries);
    for (const std::string& name : names) removeIfLeftOver(folder, name.c_str());
}

// The new contents: pieces written one after another as one block, or what a producer makes
// while they are written.
struct Pieces {
    const ByteSpan* spans;
    std::size_t count;
    const ByteProducer* producer = nullptr;

    std::size_t total() const {
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < count; ++i) bytes += spans[i].count;
        return bytes;
    }
};

int writeBytes(int fd, const void* bytes, std::size_t count, std::size_t* done) {
    const auto* at = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t n = write(fd, at, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        count -= static_cast<std::size_t>(n);
        *done += static_cast<std::size_t>(n);
    }
    return 0;
}

// A producer's bytes on their way into a file. On a full disk, when kept is given, what was
// written is read back and the rest is kept in memory, for a write in place.
struct StreamWrite {
    int fd;
    std::size_t* done;
    std::vector<unsigned char>* kept;
    int error = 0;
    bool keeping = false;
};

bool writeStreamed(void* sink, const void* bytes, std::size_t count) {
    auto* stream = static_cast<StreamWrite*>(sink);
    if (stream->keeping) {
        const auto* at = static_cast<const unsigned char*>(bytes);
        stream->kept->insert(stream->kept->end(), at, at + count);
        return true;
    }
    if (stream->error != 0) return false;
    const std::size_t before = *stream->done;
    stream->error = writeBytes(stream->fd, bytes, count, stream->done);
    if (stream->error == 0) return true;
    if (stream->kept == nullptr || (stream->error != ENOSPC && stream->error != EDQUOT)) {
        return false;
    }
    stream->kept->resize(*stream->done);
    std::size_t read = 0;
    while (read < *stream->done) {
        const ssize_t n = pread(stream->fd, stream->kept->data() + read, *stream->done - read,
                                static_cast<off_t>(read));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stream->kept->clear();  // the full disk's error stands
            return false;
        }
        read += static_cast<std::size_t>(n);
    }
    // What the file already took of these bytes is among the bytes read back.
    const std::size_t taken = *stream->done - before;
    stream->keeping = true;
    return writeStreamed(sink, static_cast<const unsigned char*>(bytes) + taken, count - taken);
}

// 0, or the error of the first write that failed (ECANCELED for a producer that stopped).
// With kept, a full disk leaves the whole contents there (the error stays the full disk's).
int writeAll(int fd, const Pieces& pieces, std::size_t* done,
             std::vector<unsigned char>* kept = nullptr) {
    *done = 0;
    if (pieces.producer != nullptr) {
        StreamWrite stream{fd, done, kept};
        const bool made =
            pieces.producer->produce(pieces.producer->context, ByteSink{&writeStreamed, &stream});
        if (stream.keeping) return made ? stream.error : ECANCELED;
        if (stream.error != 0) return stream.error;
        return made ? 0 : ECANCELED;
    }
    for (std::size_t i = 0; i < pieces.count; ++i) {
        const int error = writeBytes(fd, pieces.spans[i].bytes, pieces.spans[i].count, done);
        if (error != 0) return error;
    }
    return 0;
}

bool keepBytes(void* sink, const void* bytes, std::size_t count) {
    auto* kept = static_cast<std::vector<unsigned char>*>(sink);
    const auto* at = static_cast<const unsigned char*>(bytes);
    kept->insert(kept->end(), at, at + count);
    return true;
}

ReplaceResult done(ReplaceStatus status) {
    return ReplaceResult{status, 0};
}

ReplaceResult failed(ReplaceStatus status, int error) {
    return ReplaceResult{status, error != 0 ? error : EIO};
}

// A device or a pipe: written to as it is, since it has no contents to tear. Opening never
// waits: a pipe that nobody reads, or a socket, is refused.
ReplaceResult writeToDevice(int folder, const char* name, const Pieces& pieces) {
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return failed(ReplaceStatus::nothingWritten, errno == ENXIO ? EPIPE : errno);
    // Written as a program's output would be, waiting for a slow reader.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        return failed(ReplaceStatus::nothingWritten, error);
    }
    std::size_t written = 0;
    int error = writeAll(fd, pieces, &written);
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        return failed(written == 0 ? ReplaceStatus::nothingWritten : ReplaceStatus::damaged, error);
    }
    return done(ReplaceStatus::writtenInPlace);
}

// Where no new file can be made beside it, a regular file is written over. The space is
// reserved first, so that a full disk stops the write before anything changes; the new bytes
// are on the disk before the file is cut to their size, so that it is never shorter than them.
ReplaceResult writeInPlace(int folder, const char* name, const Pieces& pieces, ReplaceSync sync) {
    if (pieces.producer != nullptr) {
        // Made whole first: a producer that fails must find the file unchanged.
        std::vector<unsigned char> made;
        if (!pieces.producer->produce(pieces.producer->context, ByteSink{&keepBytes, &made})) {
            return failed(ReplaceStatus::nothingWritten, ECANCELED);
        }
        const ByteSpan whole{made.data(), made.size()};
        return writeInPlace(folder, name, Pieces{&whole, 1}, sync);
    }
    const std::size_t count = pieces.total();
    const int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return failed(ReplaceStatus::nothingWritten, errno);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        close(fd);
        return failed(ReplaceStatus::nothingWritten, error);
    }
    if (count > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(count)) != 0) {
        const int error = errno;
        // A file system that reserves nothing still holds what the file already takes.
        const bool noReservation = error == EOPNOTSUPP || error == ENOSYS;
        if (!noReservation || count > static_cast<std::size_t>(info.st_size)) {
            close(fd);
            return failed(ReplaceStatus::nothingWritten, error);
        }
    }
    std::size_t written = 0;
    int error = 0;
    for (std::size_t i = 0; i < pieces.count && error == 0; ++i) {
        const auto* at = static_cast<const unsigned char*>(pieces.spans[i].bytes);
        const std::size_t end = written + pieces.spans[i].count;
        while (written < end) {
            const ssize_t n = pwrite(fd, at, end - written, static_cast<off_t>(written));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = n < 0 ? errno : EIO;
                break;
            }
            at += n;
            written += static_cast<std::size_t>(n);
        }
    }
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (error == 0 && ftruncate(fd, static_cast<off_t>(count)) != 0) error = errno;
    if (error == 0 && sync == ReplaceSync::full && fsync(fd) != 0) error = errno;
    close(fd);
    if (error != 0) {
        return failed(written == 0 ? ReplaceStatus::nothingWritten : ReplaceStatus::damaged, error);
    }
    return done(ReplaceStatus::writtenInPlace);
}

bool isOutOfSpace(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// The lock that tells the next writer this file's writer still runs. A file system without
// locks leaves the file unlocked for everyone: nobody can take it for a dead writer's then,
// and the write goes on.
void lockAsWriter(int fd) {
    const bool locked = flock(fd, LOCK_EX) == 0;
    static_cast<void>(locked);
}

// A new file in the folder under a fresh name of the making form, locked, without permission
// bits yet; -1 with errno when none can be made.
int makeTemporary(int folder, std::string* name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = std::string(kMakingPrefix) + randomPart();
        const int fd =
            openat(folder, name->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        lockAsWriter(fd);
        return fd;
    }
    errno = EEXIST;
    return -1;
}

// The errors of a file system, or a kernel, without unnamed files (O_TMPFILE).
bool unnamedFilesUnsupported(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT;
}

// Gives the unnamed file a fresh new-file name in the folder; 0, or the error.
int nameUnnamed(int fd, int folder, std::string* name) {
    struct stat info;
    if (fstat(fd, &info) != 0) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = temporaryName(info.st_ino);
        if (linkat(AT_FDCWD, self.c_str(), folder, name->c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return 0;
        }
        if (errno == EEXIST) continue;
        // Without /proc, the descriptor itself (a privilege some kernels ask for).
        if (linkat(fd, "", folder, name->c_str(), AT_EMPTY_PATH) == 0) return 0;
        if (errno == EEXIST) continue;
        const int error = errno;
        name->clear();
        return error;
    }
    name->clear();
    return EEXIST;
}

mode_t newFileMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool isReplacementName(const char* name) {
    ino_t named = 0;
    return inodeInName(name, &named);
}

bool isReplacementFile(const char* path) {
    if (path == nullptr) return false;
    const std::string host = hostPathOf(path);
    const std::size_t slash = host.find_last_of('/');
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    // The name first: most files are told apart without a look at them.
    const bool lockName = name == kLockName;
    ino_t named = 0;
    if (!lockName && !inodeInName(name.c_str(), &named)) return false;
    struct stat info;
    if (lstat(host.c_str(), &info) != 0) return false;
    return lockName ? isLockFile(info) : isWritersFile(info, named);
}

namespace {

ReplaceResult replacePiecesAt(int folder, const char* name, const Pieces& pieces,
                              ReplaceSync sync) {
    bool missing = false;
    for (std::size_t i = 0; i < pieces.count; ++i) {
        missing = missing || (pieces.spans[i].bytes == nullptr && pieces.spans[i].count > 0);
    }
    if (folder < 0 || name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr ||
        missing) {
        return failed(ReplaceStatus::nothingWritten, EINVAL);
    }
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) {
        return failed(ReplaceStatus::nothingWritten, EISDIR);
    }
    struct stat info;
    const bool exists = fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return failed(ReplaceStatus::nothingWritten, errno);
    if (exists && S_ISDIR(info.st_mode)) return failed(ReplaceStatus::nothingWritten, EISDIR);
    if (exists && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) {
        return writeToDevice(folder, name, pieces);
    }
    const bool regular = exists && S_ISREG(info.st_mode);
    // A file the user may not write stays as it is, as it would when opened for writing.
    if (regular && faccessat(folder, name, W_OK, AT_EACCESS) != 0) {
        return failed(ReplaceStatus::nothingWritten, errno);
    }

    sweepLeftovers(folder);
    const mode_t mode = regular ? (info.st_mode & 07777) : newFileMode();
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
    std::string temporary;
    int error = 0;
    // Where the file system has unnamed files, the new file is written whole before it gets a
    // name, already locked: a writer killed before then leaves nothing at all.
    int fd = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    if (!unnamed && !unnamedFilesUnsupported(errno)) {
        error = errno;
    } else if (unnamed) {
        lockAsWriter(fd);
    } else {
        // A signal between making the named file and arming its removal waits until it is
        // armed.
        sigprocmask(SIG_BLOCK, &ending, &before);
        fd = makeTemporary(folder, &temporary);
        if (fd < 0) {
            error = errno;
        } else {
            armCleanup(folder, temporary.c_str());
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (fd < 0) {
        if (regular) return writeInPlace(folder, name, pieces, sync);
        return failed(ReplaceStatus::nothingWritten, error);
    }
    if (error == 0 && fchmod(fd, mode) != 0) error = errno;
    // Root writing another user's file gives it back to that user; anyone else cannot, and the
    // file is then theirs, as a new file would be.
    if (error == 0 && regular && (info.st_uid != geteuid() || info.st_gid != getegid())) {
        const bool givenBack = fchown(fd, info.st_uid, info.st_gid) == 0;
        static_cast<void>(givenBack);
    }
    // A named new file takes the writer's form only now that it is locked and has its mode.
    if (error == 0 && !unnamed) {
        struct stat made;
        const std::string formed = fstat(fd, &made) == 0 ? temporaryName(made.st_ino) : "";
        sigprocmask(SIG_BLOCK, &ending, &before);
        if (formed.empty()) {
            error = errno;
        } else if (renameat(folder, temporary.c_str(), folder, formed.c_str()) != 0) {
            error = errno;
        } else {
            temporary = formed;
            moveCleanup(temporary.c_str());
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    std::size_t written = 0;
    // What a producer made before the disk was full, for the write in place below.
    std::vector<unsigned char> kept;
    if (error == 0) error = writeAll(fd, pieces, &written, regular ? &kept : nullptr);
    if (error == 0 && sync == ReplaceSync::full && fsync(fd) != 0) error = errno;
    if (error == 0 && unnamed) {
        sigprocmask(SIG_BLOCK, &ending, &before);
        error = nameUnnamed(fd, folder, &temporary);
        if (error == 0) armCleanup(folder, temporary.c_str());
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    if (error == 0 && renameat(folder, temporary.c_str(), folder, name) != 0) error = errno;
    if (error != 0 && !temporary.empty()) unlinkat(folder, temporary.c_str(), 0);
    sigprocmask(SIG_BLOCK, &ending, &before);
    disarmCleanup();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(fd);
    if (error == 0) {
        // So that the rename itself survives a power loss; a folder that cannot be synced
        // changes nothing about the result.
        if (sync == ReplaceSync::full) fsync(folder);
        return done(ReplaceStatus::replaced);
    }
    if (regular && isOutOfSpace(error)) {
        if (pieces.producer == nullptr) return writeInPlace(folder, name, pieces, sync);
        // A producer's contents, once made, are not made again: only what was kept is written.
        if (!kept.empty()) {
            const ByteSpan whole{kept.data(), kept.size()};
            return writeInPlace(folder, name, Pieces{&whole, 1}, sync);
        }
    }
    return failed(ReplaceStatus::nothingWritten, error);
}

ReplaceResult replacePieces(const char* path, const Pieces& pieces, ReplaceSync sync) {
    if (path == nullptr || path[0] == '\0') return failed(ReplaceStatus::nothingWritten, EINVAL);
    const std::string host = hostPathOf(path);
    const std::size_t slash = host.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    if (name.empty()) return failed(ReplaceStatus::nothingWritten, EISDIR);
    // A folder that may be entered but not read is still written in.
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed(ReplaceStatus::nothingWritten, errno);
    const ReplaceResult result = replacePiecesAt(fd, name.c_str(), pieces, sync);
    close(fd);
    return result;
}

}  // namespace

ReplaceResult replaceFileAt(int folder, const char* name, const void* bytes, std::size_t count,
                            ReplaceSync sync) {
    const ByteSpan whole{bytes, count};
    return replacePiecesAt(folder, name, Pieces{&whole, 1}, sync);
}

ReplaceResult replaceFile(const char* path, const void* bytes, std::size_t count,
                          ReplaceSync sync) {
    const ByteSpan whole{bytes, count};
    return replacePieces(path, Pieces{&whole, 1}, sync);
}

ReplaceResult replaceFileGathered(const char* path, const ByteSpan* spans, std::size_t count,
                                  ReplaceSync sync) {
    if (spans == nullptr && count > 0) return failed(ReplaceStatus::nothingWritten, EINVAL);
    return replacePieces(path, Pieces{spans, count}, sync);
}

ReplaceResult replaceFileStreamed(const char* path, const ByteProducer& producer,
                                  ReplaceSync sync) {
    if (producer.produce == nullptr) return failed(ReplaceStatus::nothingWritten, EINVAL);
    return replacePieces(path, Pieces{nullptr, 0, &producer}, sync);
}

namespace {

struct HeldLock {
    int fd;
    int folder;
    bool lockFile;  // the folder's lock file, else the target itself
};
std::vector<HeldLock> heldLocks;

int waitForLock(int fd) {
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// A write lock on the whole file, which only a descriptor open for writing can take; flock
// where the kernel has no lock of the open file (F_OFD_SETLKW).
int waitForWriteLock(int fd) {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    while (fcntl(fd, F_OFD_SETLKW, &whole) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL) return waitForLock(fd);
        return errno;
    }
    return 0;
}

UpdateLock held(int fd, int folder, bool lockFile) {
    heldLocks.push_back(HeldLock{fd, folder, lockFile});
    return UpdateLock{fd, 0};
}

UpdateLock notLocked(int folder, int fd, int error) {
    if (fd >= 0) close(fd);
    if (folder >= 0) close(folder);
    return UpdateLock{-1, error};
}

// Where the folder takes no new file (not writable, or full), nothing but the file itself can
// be written, in place: its own write lock serialises that. A file that cannot be opened for
// writing cannot be written at all, and needs no lock.
UpdateLock lockTheFileItself(int folder, const char* name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            return notLocked(folder, fd, 0);
        }
        const int error = waitForWriteLock(fd);
        if (error != 0) return notLocked(folder, fd, error);
        struct stat named;
        if (fstatat(folder, name, &named, 0) == 0 && sameFile(named, info)) {
            return held(fd, folder, false);
        }
        close(fd);  // replaced while we waited: the new file's lock
    }
    return notLocked(folder, -1, EAGAIN);
}

}  // namespace

UpdateLock lockFolderForUpdate(const char* path) {
    if (path == nullptr || path[0] == '\0') return UpdateLock{-1, EINVAL};
    const std::string host = hostPathOf(path);
    const std::size_t slash = host.find_last_of('/');
    const std::string folderName =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : host.substr(0, slash));
    const std::string name = slash == std::string::npos ? host : host.substr(slash + 1);
    // A folder that may be entered but not read is still locked.
    const int folder = open(folderName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folderInfo;
    if (folder < 0 || fstat(folder, &folderInfo) != 0) return notLocked(folder, -1, 0);
    // Whoever may write the folder may open its lock file: its owner, and its group and others
    // where the folder lets them write.
    const mode_t mode = 0200 | (folderInfo.st_mode & 0022);
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Made, locked and armed for removal without a signal between.
        sigprocmask(SIG_BLOCK, &ending, &before);
        const int fd =
            openat(folder, kLockName,
                   O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
        const int openError = errno;
        struct stat info;
        if (fd < 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            struct stat there;
            const bool exists = fstatat(folder, kLockName, &there, AT_SYMLINK_NOFOLLOW) == 0;
            const bool noNewFile = openError == EACCES || openError == EPERM ||
                                   openError == EROFS || isOutOfSpace(openError);
            if (!exists && noNewFile) return lockTheFileItself(folder, name.c_str());
            return notLocked(folder, -1, openError);
        }
        const bool known = fstat(fd, &info) == 0;
        if (known && info.st_nlink == 0) {
            // Removed by its holder since it was opened: the next one is made.
            sigprocmask(SIG_SETMASK, &before, nullptr);
            close(fd);
            continue;
        }
        if (!known || !isLockFile(info)) {
            // A file of the user's under the lock's name: neither used nor removed.
            sigprocmask(SIG_SETMASK, &before, nullptr);
            return notLocked(folder, fd, EEXIST);
        }
        // The mode the user's mask took from a new lock file, for the folder's other writers.
        if ((info.st_mode & 07777) != mode && info.st_uid == geteuid()) fchmod(fd, mode);
        int error = 0;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            sigprocmask(SIG_SETMASK, &before, nullptr);
            error = waitForLock(fd);
            sigprocmask(SIG_BLOCK, &ending, &before);
        }
        struct stat named;
        const bool current = error == 0 &&
                             fstatat(folder, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                             sameFile(named, info);
        if (current) {
            lockFolder = folder;
            takeSignals(lockSignals);
            lockArmed = 1;
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (error != 0) return notLocked(folder, fd, error);
        if (current) return held(fd, folder, true);
        // Its holder removed it as it let go: the lock is the next lock file.
        close(fd);
    }
    return notLocked(folder, -1, EAGAIN);
}

void unlockFolderForUpdate(UpdateLock lock) {
    for (std::size_t i = 0; i < heldLocks.size(); ++i) {
        const HeldLock found = heldLocks[i];
        if (found.fd != lock.handle) continue;
        heldLocks.erase(heldLocks.begin() + static_cast<std::ptrdiff_t>(i));
        if (found.lockFile) {
            sigset_t ending;
            sigset_t before;
            sigemptyset(&ending);
            for (int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
            sigprocmask(SIG_BLOCK, &ending, &before);
            // Removed before it is let go: a waiter then finds it gone and makes the next one.
            struct stat info;
            struct stat named;
            if (fstat(found.fd, &info) == 0 &&
                fstatat(found.folder, kLockName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                sameFile(named, info)) {
                unlinkat(found.folder, kLockName, 0);
            }
            lockArmed = 0;
            giveSignalsBack(lockSignals);
            sigprocmask(SIG_SETMASK, &before, nullptr);
        }
        close(found.fd);
        close(found.folder);
        return;
    }
}

}  // namespace gamekit
