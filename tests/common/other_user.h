// Running a built program as another user (POSIX), as root's tests do to meet the permission
// checks that root itself passes.
#pragma once

#include <sys/types.h>

#include <string>

#include "tests/common/test_support.h"

namespace gamekit::testing {

// The user that root's tests run programs as: one who owns nothing of the build.
inline constexpr uid_t kOtherUser = 65534;

// A program that user can start. Another user may be unable to enter the folders the build
// sits in (a clone under /root, at mode 0700), so the program is copied into folder, which is
// opened to every user; a program for this process's own user is used where it is. path is
// empty where user cannot reach folder either, and why then says so.
struct ProgramForUser {
    std::string path;
    std::string why;
};
ProgramForUser programForUser(const std::string& program, const TempFolder& folder, uid_t user);

// In a child process: takes user's identity for good, groups and all; false when it cannot.
bool becomeUser(uid_t user);

}  // namespace gamekit::testing
