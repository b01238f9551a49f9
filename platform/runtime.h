// The runtime library's seam: opening a buffered stream by a handheld path.
#pragma once

#include <cstdio>

namespace gamekit {

// Opens the file at a handheld path (backslashes or slashes as separators) with an fopen mode
// string; null when it cannot be opened. The stream is closed with std::fclose.
std::FILE* openStream(const char* path, const char* mode);

}  // namespace gamekit
