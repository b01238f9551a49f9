// The runtime library's seam for streams: opening a buffered stream by a handheld path, and
// comparing file names as the file system does.
#pragma once

#include <cstdio>

namespace gamekit {

// Opens the file at a handheld path (backslashes or slashes as separators) with an fopen mode
// string; null when it cannot be opened. The stream is closed with std::fclose.
std::FILE* openStream(const char* path, const char* mode);

// openStream(path, "rb") that never waits for a pipe's writer: a pipe that nobody writes to
// opens at once and reads as empty. For a file that is read only to be written back.
std::FILE* openStreamWithoutWaiting(const char* path);

// Whether two names given for files name the same file. On Linux: the same path once repeated
// separators and "." parts are left out (byte for byte otherwise, as the file system compares
// names), or two names of one existing file (through links, or ".." parts). On Windows: the
// same name without regard to case, either slash a separator. Either null: false.
bool sameFileName(const char* first, const char* second);

}  // namespace gamekit
