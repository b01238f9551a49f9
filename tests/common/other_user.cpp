/*
 * Copies a program into a temporary folder that another user may pass through, then tests in a
 * forked child whether that user can start it. The child takes on the user's identity, asks the
 * kernel, and returns the answer as its exit status. The parent keeps its own identity and turns
 * the status into a path or a reason.
 */
#include "tests/common/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace gamekit::testing {

// The user id goes last: once setuid has given up root, the other two calls would be refused.
bool becomeUser(uid_t user) {
    return setgroups(0, nullptr) == 0 && setgid(user) == 0 && setuid(user) == 0;
}

ProgramForUser programForUser(const std::string& program, const TempFolder& folder, uid_t user) {
    if (user == geteuid()) return {program, ""};
    namespace fs = std::filesystem;
    const std::string copy = folder.file(fs::path(program).filename().string());
    std::error_code failed;
    // Others get execute alone, so they can reach a file by name but not list the folder.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::others_exec, failed);
    if (!failed) fs::copy_file(program, copy, fs::copy_options::overwrite_existing, failed);
    if (!failed) {
        fs::permissions(
            copy, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec, failed);
    }
    if (failed) return {"", "cannot copy " + program + " to " + copy + ": " + failed.message()};
    // The folders above the temporary folder may be closed to that user as well; only the
    // kernel can tell, asked as the user.
    pid_t child = fork();
    // Exit status 0 means yes, 255 that the identity could not be taken, and other values are
    // access's errno.
    if (child == 0) _exit(!becomeUser(user) ? 255 : access(copy.c_str(), X_OK) != 0 ? errno : 0);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {"", "cannot start a process to try the copy as user " + std::to_string(user)};
    }
    if (WEXITSTATUS(status) == 255) {
        return {"", "this process cannot become user " + std::to_string(user)};
    }
    if (WEXITSTATUS(status) != 0) {
        return {"", "user " + std::to_string(user) +
                        " cannot start programs in the temporary folder " +
                        fs::path(folder.path()).parent_path().string() + " (" +
                        std::strerror(WEXITSTATUS(status)) +
                        "): point TMPDIR to a folder that every user may enter"};
    }
    return {copy, ""};
}

}  // namespace gamekit::testing
