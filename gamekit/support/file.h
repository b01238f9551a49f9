// File access relative to the program's folder, whole-file reading and writing, and the error
// log "gerr.log". A name that does not begin with a backslash is taken in the program's
// folder. Failures come back as a null handle or a count of 0; nothing is shown or thrown.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gamekit/platform/replace.h"

namespace gamekit {

using FileHandle = std::FILE*;

inline constexpr std::int32_t kModeRead = 1;       // "rb": the file must exist
inline constexpr std::int32_t kModeWrite = 2;      // "wb": created, or emptied if it exists
inline constexpr std::int32_t kModeReadWrite = 3;  // "r+b" (any other code): must exist
inline constexpr int kResolvedNameBytes = 264;     // a resolved relative path, with its NUL
inline constexpr int kLogMessageBytes = 4096;      // a formatted log message, with its NUL

// Opens a file by name and mode code; null for a null or empty name, for a resolved path that
// does not fit kResolvedNameBytes, when the program's folder is unknown, or when the file
// cannot be opened. The caller owns the handle and closes it with closeFile. A name that does
// not begin with a backslash (a leading slash included) is resolved in a static buffer that
// the next resolution overwrites: not reentrant.
FileHandle openFile(const char* name, std::int32_t mode);

// 0 for the null handle; otherwise closes the stream and returns 1.
std::int32_t closeFile(FileHandle file);

// The bytes read or written; 0 for the null handle, a null buffer or a count of 0 or less.
std::int32_t readBytes(FileHandle file, void* buffer, std::int32_t count);
std::int32_t writeBytes(FileHandle file, const void* buffer, std::int32_t count);

// Sets the position from the start of the file; nothing for the null handle.
void seekTo(FileHandle file, std::int32_t position);

// The size in bytes, the position unchanged; 0 for the null handle and for a file whose size
// does not fit 31 bits.
std::int32_t fileSize(FileHandle file);

// Reads the whole file into a new block of exactly its size (no terminator) and returns the
// bytes read. 0, *block untouched, for a missing or empty file or a null block. Once a block
// is allocated it is the caller's (free it with std::free), also when fewer bytes were read;
// a failed allocation stores null and gives 0.
std::int32_t readWholeFile(const char* name, std::uint8_t** block);

// readWholeFile of a file that is read to be written back whole (the settings store): it never
// waits for the writer of a pipe at the name, which then reads as empty.
std::int32_t readWholeFileToRewrite(const char* name, std::uint8_t** block);

// Why the last readWholeFile or readWholeFileToRewrite gave what it gave: 0 when it read all
// the file holds (nothing, for an empty file, a pipe or a device), ENOENT when no file has the
// name, else the system's error number of a file that is there but could not be read whole
// (not opened, too large, cut short, or no memory for it). Such a file must not be replaced by
// what was read. 0 before the first read of the run.
int lastWholeFileRead();

// Whether two names, as openFile takes them, name one file: both resolved as openFile resolves
// them, then compared by the platform (sameFileName). Not reentrant, as the resolution.
bool sameFile(const char* first, const char* second);

// For a caller that leaves a file unwritten for a reason of its own, so that lastWholeFileWrite
// tells it: nothingWritten and the system's error number given.
void noteWholeFileNotWritten(int error);

// Writes count bytes as the whole new contents of the file (created or emptied); returns the
// bytes written: 0 when the file cannot be opened for writing or the bytes cannot all be
// written and synced to it, and for a count of 0 or a null buffer, which leave the file
// empty. The bytes go through the platform's one writer (replace.h, ReplaceSync::full): a new
// file beside it that replaces it once they are on the disk, so the file holds its old or its
// new contents whenever the program stops, and a failed write leaves it unchanged; the file's
// permission bits are kept. A symbolic link at the name is replaced, never written through.
// Where the folder takes no new file, an existing file is written in place with its space
// reserved first. lastWholeFileWrite tells which of these happened.
std::int32_t writeWholeFile(const char* name, const void* buffer, std::int32_t count);

// The same for files that are made again rather than kept (pictures): replaced whole, but
// without waiting for the disk (ReplaceSync::none).
std::int32_t writeWholeFileUnsynced(const char* name, const void* buffer, std::int32_t count);

// The same for contents in two pieces (a header and what follows it), written one after the
// other without being copied together; the bytes of both, or 0. A null piece counts as empty.
std::int32_t writeWholeFileUnsynced(const char* name, const void* head, std::int32_t headCount,
                                    const void* body, std::int32_t bodyCount);

// What the last writeWholeFile or writeWholeFileUnsynced did, for callers that report it;
// nothingWritten with error 0 before the first of the run.
ReplaceResult lastWholeFileWrite();

// Appends a printf-formatted message to "gerr.log" in the program's folder; the first message
// of a run empties the log and writes its header line (the build's date and time) first.
// Returns the message's bytes written; 0 when the log cannot be opened (the next call tries
// again) or the message cannot be flushed. Messages longer than kLogMessageBytes - 1 bytes are
// cut there. Each message is handed to the system before the call returns, so that a crash
// right after it keeps it. The log stays open for the rest of the run; not reentrant.
std::int32_t logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace gamekit
