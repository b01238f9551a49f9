// The runtime library's seam for streams: opening a buffered stream by a handheld path, and
// comparing file names as the file system does.
#pragma once

#include <cstdio>

namespace gamekit {

// Opens the file at a handheld path (backslashes or slashes as separators) with an fopen mode
// string; null when it cannot be opened. The stream is closed with std::fclose.
std::FILE* openStream(const char* path, const char* mode);

// Whether two names given for files are the same name as the file system compares them:
// exactly, byte for byte, on Linux. Either null: false.
bool sameFileName(const char* first, const char* second);

}  // namespace gamekit
