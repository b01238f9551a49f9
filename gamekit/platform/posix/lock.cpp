// Named locks as files: flock on a file named after the lock. The holder removes the file
// before it lets go, so that none is left behind; a waiter that then gets the removed file
// finds another (or none) under the name and takes the lock again there. flock has no timed
// wait, so a waiter tries without blocking and pauses between tries until its bound.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

using Clock = std::chrono::steady_clock;

// Takes flock on the file by the deadline. The pauses start short, for a holder that is about
// to let go, and grow to a few milliseconds, so that a long wait costs little.
bool lockBy(int file, Clock::time_point deadline) {
    constexpr std::chrono::nanoseconds kLongestPause = std::chrono::milliseconds(8);
    std::chrono::nanoseconds pause = std::chrono::milliseconds(1);
    for (;;) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return false;
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto nap = std::min<std::chrono::nanoseconds>(pause, left);
        const timespec wait = {static_cast<time_t>(nap.count() / 1000000000),
                               static_cast<long>(nap.count() % 1000000000)};
        nanosleep(&wait, nullptr);
        pause = std::min(pause * 2, kLongestPause);
    }
}

}  // namespace

LockHandle acquireLockIn(int folder, const std::string& key, std::int32_t milliseconds) {
    if (folder < 0) return nullptr;
    const std::string name = fileNameOf(key);
    // A name past the folder's limit cannot be a lock.
    if (name.size() > 255) {
        close(folder);
        return nullptr;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max<std::int32_t>(milliseconds, 0));
    for (;;) {
        int file = openat(folder, name.c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (file < 0) break;
        struct stat opened;
        if (fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            close(file);
            break;
        }
        if (!lockBy(file, deadline)) {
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
        if (Clock::now() >= deadline) break;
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
