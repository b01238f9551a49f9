// What every gamekit command shares: exit codes, failure messages and host paths.
#pragma once

#include <cstdint>
#include <string>

#include "gamekit/platform/host_path.h"
#include "gamekit/platform/pixel_block.h"
#include "gamekit/platform/replace.h"

namespace gamekit::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Writes "gamekit: GROUP SUB: MESSAGE" to standard error (the sub-command that runs, when one
// does, unless the message names it already) and returns kExitFailed.
int fail(const std::string& message);
// The same line for a note or warning that does not end the command.
void warn(const std::string& message);

// The sub-command that runs, "GROUP SUB", named at the front of every message; set once the
// arguments name it.
void setCommandName(const std::string& name);

// A host path (relative to the current folder, or absolute) in the framework's absolute form:
// the absolute host path with every slash turned into a backslash.
std::string handheldPath(const std::string& hostPath);

// A name read from a file or a folder (a pack's entry, a settings section, a folder's file, a
// window's title), as every message and listing shows it: on one line, and with nothing that a
// terminal takes for a command. A line break, tab and carriage return become \n, \t and \r,
// the backslash \\, and other control bytes \xHH: those below 0x20, 0x7F, and the C1 controls
// 0x80 to 0x9F, both as single bytes and in their UTF-8 form C2 80 to C2 9F. Other UTF-8, and
// other bytes, are kept as they are.
std::string shownName(const std::string& name);

// The text of errno, for messages that name the cause.
std::string errnoText();

// Serialises read-change-replace of files in one folder among gamekit processes, held until
// unlockFolder. On POSIX the platform's update lock (replace.h: a lock file in the folder that
// only its writers can open); when it cannot be taken, the tool says why and ends with
// kExitFailed, nothing written. On Windows the lock is a named mutex of the folder's full path
// in any letter case, held by gamekit processes of the same session (-1 when it cannot be had).
std::intptr_t lockFolderOf(const std::string& hostPath);
void unlockFolder(std::intptr_t lock);

// Reports what the one writer did to a file, named as the user gave it: kExitOk when the file
// holds the new bytes (with a note on standard error when it was written in place), else
// kExitFailed after a message that says whether anything was written and why not.
int reportWrite(const std::string& command, const std::string& shown, const ReplaceResult& result);

}  // namespace gamekit::cli
