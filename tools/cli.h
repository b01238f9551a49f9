// What every gamekit command shares: exit codes, messages and host paths.
#pragma once

#include <string>

namespace gamekit::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Writes "gamekit: MESSAGE" to standard error and returns kExitFailed.
int fail(const std::string& message);

// Writes "gamekit: MESSAGE" (when not empty) and the usage to standard error; returns
// kExitUsage.
int usageError(const std::string& message, const char* usage);

// A host path (relative to the current folder, or absolute) in the framework's absolute form:
// the absolute host path with every slash turned into a backslash.
std::string handheldPath(const std::string& hostPath);

// Whether the argument asks for help: "--help", "-h" or the word "help".
bool isHelp(const char* argument);

// The option forms only, for places where "help" could be the name of a file.
bool isHelpOption(const char* argument);

}  // namespace gamekit::cli
