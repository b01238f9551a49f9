// The desktop folder and its window files. A file is written under a temporary name, locked,
// and only then renamed to its final name, so that a file under a final name is always held
// while its owner runs. Readers take a shared lock to tell live files from those of ended
// processes, which they remove, and remove the temporaries that ended writers left.
#include "gamekit/platform/host/desktop.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace gamekit::host {
namespace {

constexpr char kMagicLine[] = "gamekit window";
constexpr char kSuffix[] = ".window";
constexpr char kTemporaryPrefix[] = ".new-";
// Far beyond any real title; a bigger file is not one of ours and is skipped.
constexpr off_t kMaxFileBytes = 1 << 20;
// Attempts at a fresh random name before giving up.
constexpr int kNameAttempts = 8;

std::string randomName() {
    std::uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        // Without entropy the pid and a counter still keep this process's names apart.
        static std::uint64_t counter = 0;
        bits = (static_cast<std::uint64_t>(getpid()) << 32) ^ ++counter;
    }
    static const char kHex[] = "0123456789abcdef";
    std::string name;
    for (int i = 0; i < 16; ++i) name += kHex[(bits >> (4 * i)) & 0xF];
    return name;
}

bool endsWith(const std::string& text, const char* suffix) {
    std::string tail(suffix);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Printable ASCII stays as it is; every other unit, and the backslash, is \uXXXX, so a text
// of any units fits on one line and comes back exactly.
std::string encodeText(const std::u16string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t u : text) {
        if (u >= 0x20 && u <= 0x7E && u != u'\\') {
            out += static_cast<char>(u);
        } else {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
        }
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool decodeText(const std::string& text, std::u16string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out->push_back(static_cast<unsigned char>(c));
            continue;
        }
        if (i + 5 >= text.size() || text[i + 1] != 'u') return false;
        unsigned value = 0;
        for (std::size_t k = i + 2; k < i + 6; ++k) {
            int digit = hexValue(text[k]);
            if (digit < 0) return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        out->push_back(static_cast<char16_t>(value));
        i += 5;
    }
    return true;
}

std::string encodeEntry(const WindowEntry& entry) {
    return std::string(kMagicLine) + "\npid " + std::to_string(entry.processId) + "\nclass " +
           encodeText(entry.className) + "\ntitle " + encodeText(entry.title) + "\n";
}

bool takeLine(const std::string& text, std::size_t* at, const char* prefix, std::string* value) {
    std::size_t end = text.find('\n', *at);
    if (end == std::string::npos) return false;
    std::string line = text.substr(*at, end - *at);
    *at = end + 1;
    std::string head(prefix);
    if (line.compare(0, head.size(), head) != 0) return false;
    *value = line.substr(head.size());
    return true;
}

bool decodeEntry(const std::string& text, WindowEntry* entry) {
    std::size_t at = 0;
    std::string magic, pid, className, title;
    if (!takeLine(text, &at, "", &magic) || magic != kMagicLine) return false;
    if (!takeLine(text, &at, "pid ", &pid) || !takeLine(text, &at, "class ", &className) ||
        !takeLine(text, &at, "title ", &title) || at != text.size()) {
        return false;
    }
    char* end = nullptr;
    long value = std::strtol(pid.c_str(), &end, 10);
    if (pid.empty() || *end != '\0' || value <= 0 || value > INT32_MAX) return false;
    entry->processId = static_cast<std::int32_t>(value);
    return decodeText(className, &entry->className) && decodeText(title, &entry->title);
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The entry in a file that is locked before it has a name, then named at a new temporary name;
// -1 when the file system makes no file without a name (or /proc cannot link it).
int writeUnnamedThenLink(int desktop, const std::string& bytes, std::string* name) {
    int fd = openat(desktop, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (!writeAll(fd, bytes) || flock(fd, LOCK_EX) != 0) {
        close(fd);
        return -1;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string temporary = kTemporaryPrefix + randomName();
        if (linkat(AT_FDCWD, self.c_str(), desktop, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *name = temporary;
            return fd;
        }
        if (errno != EEXIST) break;
    }
    close(fd);
    return -1;
}

// A new file under a temporary name, holding the entry and locked; false when it cannot be
// made (nothing is left behind then). A temporary name is never seen without its writer's lock
// on it, unless the file system has no files without a name: then it is locked at once and
// stays empty until it is, so that a temporary that has bytes and no lock is provably a dead
// writer's (sweepTemporary).
bool writeLockedFile(int desktop, const WindowEntry& entry, int* file, std::string* name) {
    const std::string bytes = encodeEntry(entry);
    std::string temporary;
    int fd = writeUnnamedThenLink(desktop, bytes, &temporary);
    if (fd >= 0) {
        *file = fd;
        *name = temporary;
        return true;
    }
    for (int attempt = 0; attempt < kNameAttempts && fd < 0; ++attempt) {
        temporary = kTemporaryPrefix + randomName();
        fd = openat(desktop, temporary.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // Blocking: a sweeper may hold it for a moment, finds it empty and lets it be.
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    if (locked != 0 || !writeAll(fd, bytes)) {
        unlinkat(desktop, temporary.c_str(), 0);
        close(fd);
        return false;
    }
    *file = fd;
    *name = temporary;
    return true;
}

// Removes a temporary file of a writer that has ended: one that has bytes and that nobody
// holds locked (a live writer holds its temporary from before it has bytes until it has gone).
void sweepTemporary(int desktop, const std::string& name) {
    int fd = openat(desktop, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    struct stat opened;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat current;
        if (fstatat(desktop, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
            current.st_dev == opened.st_dev && current.st_ino == opened.st_ino) {
            unlinkat(desktop, name.c_str(), 0);
        }
    }
    close(fd);
}

// Renames without replacing a file that is already there; -1 with EEXIST when one is.
int renameNoReplace(int desktop, const std::string& from, const std::string& to) {
    if (renameat2(desktop, from.c_str(), desktop, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails the same way when the name is taken.
    if (linkat(desktop, from.c_str(), desktop, to.c_str(), 0) != 0) return -1;
    unlinkat(desktop, from.c_str(), 0);
    return 0;
}

bool readEntry(int fd, off_t size, WindowEntry* entry) {
    if (size <= 0 || size > kMaxFileBytes) return false;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
    if (n != static_cast<ssize_t>(size)) return false;
    return decodeEntry(bytes, entry);
}

// The entry of a live window's file; false when the file has gone, is not a window file, or
// belongs to a process that has ended, in which case it is removed.
bool readLiveWindow(int desktop, const std::string& name, WindowEntry* entry) {
    // A title change puts a new file under the same name and then lets the old one go: a reader
    // that opened the old one finds it free but no longer under the name, and tries again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = openat(desktop, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) return false;
        struct stat opened;
        if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(fd);
            return false;
        }
        if (flock(fd, LOCK_SH | LOCK_NB) != 0) {
            bool live = errno == EWOULDBLOCK && readEntry(fd, opened.st_size, entry);
            close(fd);
            return live;
        }
        struct stat current;
        bool stillNamed = fstatat(desktop, name.c_str(), &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                          current.st_dev == opened.st_dev && current.st_ino == opened.st_ino;
        if (stillNamed) {
            // Its owner holds a file under its final name for as long as it runs.
            unlinkat(desktop, name.c_str(), 0);
            close(fd);
            return false;
        }
        close(fd);
    }
    return false;
}

// The folder for the desktop in the user's home, its parents made private where missing; empty
// when there is no home that takes them. Anyone may make a folder in /tmp first and so stop
// every game of the user there; in the home only the user can.
std::string homeDesktopPath() {
    const char* home = std::getenv("HOME");
    std::string path;
    if (home != nullptr && home[0] == '/') {
        path = home;
    } else if (const passwd* user = getpwuid(geteuid());
               user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        path = user->pw_dir;
    } else {
        return "";
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return "";
    for (const char* part : {"/.local", "/.local/state", "/.local/state/gamekit"}) {
        const std::string folder = path + part;
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
    }
    return path + "/.local/state/gamekit/desktop";
}

}  // namespace

std::string desktopPath() {
    std::string path;
    const char* desktop = std::getenv("GAMEKIT_DESKTOP");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (desktop != nullptr && desktop[0] != '\0') {
        path = desktop;
    } else if (runtime != nullptr && runtime[0] == '/') {
        path = std::string(runtime) + "/gamekit-desktop";
    } else {
        path = homeDesktopPath();
        if (path.empty()) path = "/tmp/gamekit-desktop-" + std::to_string(geteuid());
    }
    // A trailing slash would make the open below follow a symbolic link.
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int openDesktop() {
    std::string path = desktopPath();
    bool created = mkdir(path.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) return -1;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    // The umask may have taken bits from a folder made just now.
    if (created) fchmod(fd, 0700);
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool publishWindow(const WindowEntry& entry, PublishedWindow* published) {
    int desktop = openDesktop();
    if (desktop < 0) return false;
    int file = -1;
    std::string temporary;
    if (!writeLockedFile(desktop, entry, &file, &temporary)) {
        close(desktop);
        return false;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string name = randomName() + kSuffix;
        if (renameNoReplace(desktop, temporary, name) == 0) {
            published->desktop = desktop;
            published->file = file;
            published->name = name;
            return true;
        }
        if (errno != EEXIST) break;
    }
    unlinkat(desktop, temporary.c_str(), 0);
    close(file);
    close(desktop);
    return false;
}

bool republishWindow(const WindowEntry& entry, PublishedWindow* published) {
    int file = -1;
    std::string temporary;
    if (!writeLockedFile(published->desktop, entry, &file, &temporary)) return false;
    if (renameat(published->desktop, temporary.c_str(), published->desktop,
                 published->name.c_str()) != 0) {
        unlinkat(published->desktop, temporary.c_str(), 0);
        close(file);
        return false;
    }
    // The old file goes only now, so the name is never without a held file.
    close(published->file);
    published->file = file;
    return true;
}

void withdrawWindow(PublishedWindow* published) {
    if (published->desktop >= 0) unlinkat(published->desktop, published->name.c_str(), 0);
    if (published->file >= 0) close(published->file);
    if (published->desktop >= 0) close(published->desktop);
    *published = PublishedWindow{};
}

bool scanDesktop(bool (*visit)(const std::string& name, const WindowEntry& entry, void* context),
                 void* context) {
    int desktop = openDesktop();
    if (desktop < 0) return false;
    std::vector<std::string> names;
    int listing = openat(desktop, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* folder = listing >= 0 ? fdopendir(listing) : nullptr;
    if (folder == nullptr && listing >= 0) close(listing);
    if (folder != nullptr) {
        // Names first: files are removed while they are visited.
        std::vector<std::string> temporaries;
        while (dirent* item = readdir(folder)) {
            std::string name = item->d_name;
            if (name[0] != '.' && endsWith(name, kSuffix)) names.push_back(name);
            if (name.compare(0, sizeof kTemporaryPrefix - 1, kTemporaryPrefix) == 0) {
                temporaries.push_back(name);
            }
        }
        closedir(folder);
        for (const std::string& name : temporaries) sweepTemporary(desktop, name);
    }
    for (const std::string& name : names) {
        WindowEntry entry;
        if (readLiveWindow(desktop, name, &entry) && !visit(name, entry, context)) break;
    }
    close(desktop);
    return true;
}

}  // namespace gamekit::host
