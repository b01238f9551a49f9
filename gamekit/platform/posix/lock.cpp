// Named locks as files: flock on a file named after the lock. The holder removes the file
// before it lets go, so that none is left behind; a waiter that then wakes on the removed file
// finds another (or none) under the name and takes the lock again there.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/posix/posix.h"

namespace gamekit::posix {
namespace {

struct LockRecord {
    int folder;
    int file;
    std::string name;
};

std::map<std::uintptr_t, LockRecord> locks;

// ".lock-" and the key with every byte but letters, digits, '-' and '_' as %XX.
std::string fileNameOf(const std::string& key) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string name = ".lock-";
    for (unsigned char c : key) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

// Whether the name still names the open file.
bool stillNamed(int folder, const std::string& name, int file) {
    struct stat opened, named;
    return fstat(file, &opened) == 0 &&
           fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

LockHandle acquireLockIn(int folder, const std::string& key) {
    if (folder < 0) return nullptr;
    const std::string name = fileNameOf(key);
    // A name past the folder's limit cannot be a lock.
    if (name.size() > 255) {
        close(folder);
        return nullptr;
    }
    for (;;) {
        int file = openat(folder, name.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (file < 0) break;
        struct stat opened;
        if (fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(file);
            break;
        }
        int locked;
        while ((locked = flock(file, LOCK_EX)) != 0 && errno == EINTR) {
        }
        if (locked != 0) {
            close(file);
            break;
        }
        if (stillNamed(folder, name, file)) {
            const std::uintptr_t value = common::newHandleValue();
            locks[value] = LockRecord{folder, file, name};
            return reinterpret_cast<LockHandle>(value);
        }
        // The holder before removed it while this one waited.
        close(file);
    }
    close(folder);
    return nullptr;
}

void releaseNamedLock(LockHandle lock) {
    auto found = locks.find(reinterpret_cast<std::uintptr_t>(lock));
    if (found == locks.end()) return;
    unlinkat(found->second.folder, found->second.name.c_str(), 0);
    close(found->second.file);
    close(found->second.folder);
    locks.erase(found);
}

}  // namespace gamekit::posix
