// Process creation with posix_spawn: the handheld path becomes the host path, the command line
// is split by the handheld's rules, and the child starts in a session of its own with only the
// three standard streams. Shared by every backend on a Linux host.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/posix/posix.h"

extern char** environ;

namespace gamekit::posix {
namespace {

// A process handle holds a pidfd where the kernel has one (else -1) and the pid; a thread
// handle holds the pid only.
struct HandleRecord {
    pid_t pid;
    int pidfd;
};

std::map<std::uintptr_t, HandleRecord> handles;

ObjectHandle addHandle(pid_t pid, int pidfd) {
    std::uintptr_t value = common::newHandleValue();
    handles[value] = HandleRecord{pid, pidfd};
    return reinterpret_cast<ObjectHandle>(value);
}

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Blanks separate arguments and double quotes group them. Backslashes are literal unless a
// double quote follows them: 2n backslashes then give n and the quote toggles the grouping,
// 2n + 1 give n and a literal quote. An unclosed group runs to the end of the line.
std::vector<std::u16string> splitCommandLine(const char16_t* line) {
    std::vector<std::u16string> arguments;
    if (line == nullptr) return arguments;
    std::u16string current;
    bool inArgument = false;
    bool quoted = false;
    std::size_t i = 0;
    while (line[i] != 0) {
        char16_t c = line[i];
        if (isBlank(c) && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
            ++i;
            continue;
        }
        inArgument = true;
        if (c == u'\\') {
            std::size_t count = 0;
            while (line[i] == u'\\') {
                ++count;
                ++i;
            }
            if (line[i] != u'"') {
                current.append(count, u'\\');
            } else {
                current.append(count / 2, u'\\');
                if (count % 2 == 1) {
                    current += u'"';
                    ++i;
                }
            }
        } else if (c == u'"') {
            quoted = !quoted;
            ++i;
        } else {
            current += c;
            ++i;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

std::string hostPathOf(const char16_t* application) {
    std::string path = common::hostText(application);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    // A pidfd is always close-on-exec. An older kernel has none: the handle keeps the pid.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int spawn(const std::string& path, std::vector<char*>& argv, pid_t* pid) {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        posix_spawnattr_destroy(&attributes);
        return ENOMEM;
    }
    // The game starts as a program of the handheld does: in a session of its own, so that the
    // launcher's terminal and process group do not reach it, with every signal at its default
    // and none blocked, whatever the launcher inherited.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes, &all);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that the launcher itself inherited without close-on-exec stay behind too.
    // Without this the backends' own descriptors are still close-on-exec.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // glibc's posix_spawn reports a failed exec (missing file, no permission, not a program)
    // through its result.
    if (error == 0)
        error = posix_spawn(pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

}  // namespace

bool createProcess(const char16_t* application, const char16_t* commandLine,
                   void* processAttributes, void* threadAttributes, bool inheritHandles,
                   std::uint32_t creationFlags, void* environment, const char16_t* currentFolder,
                   void* startupInfo, ProcessRecord* record) {
    // What the host cannot honour is refused rather than silently dropped.
    if (application == nullptr || application[0] == 0 || record == nullptr ||
        processAttributes != nullptr || threadAttributes != nullptr || inheritHandles ||
        creationFlags != 0 || environment != nullptr || currentFolder != nullptr ||
        startupInfo != nullptr) {
        errno = EINVAL;
        return false;
    }
    std::string path = hostPathOf(application);
    std::vector<std::string> arguments;
    for (const std::u16string& argument : splitCommandLine(commandLine)) {
        arguments.push_back(common::hostText(argument.c_str()));
    }
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int error = spawn(path, argv, &pid);
    if (error != 0) {
        errno = error;
        return false;
    }
    // Nothing reaps the child: the launcher ends at once and the game is handed to init.
    record->process = addHandle(pid, openPidfd(pid));
    record->thread = addHandle(pid, -1);
    record->processId = static_cast<std::uint32_t>(pid);
    record->threadId = static_cast<std::uint32_t>(pid);
    return true;
}

bool closeHandle(ObjectHandle handle) {
    auto found = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == handles.end()) return false;
    if (found->second.pidfd >= 0) close(found->second.pidfd);
    handles.erase(found);
    return true;
}

}  // namespace gamekit::posix
