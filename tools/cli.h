// What every gamekit command shares: exit codes, failure messages and host paths.
#pragma once

#include <string>

namespace gamekit::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Writes "gamekit: MESSAGE" to standard error and returns kExitFailed.
int fail(const std::string& message);

// A host path (relative to the current folder, or absolute) in the framework's absolute form:
// the absolute host path with every slash turned into a backslash.
std::string handheldPath(const std::string& hostPath);

// The text of errno, for messages that name the cause.
std::string errnoText();

}  // namespace gamekit::cli
