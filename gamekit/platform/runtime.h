// The runtime library's seam: opening a buffered stream by a handheld path, and replacing a
// file's whole contents in one step.
#pragma once

#include <cstdio>
#include <string>

namespace gamekit {

// Opens the file at a handheld path (backslashes or slashes as separators) with an fopen mode
// string; null when it cannot be opened. The stream is closed with std::fclose.
std::FILE* openStream(const char* path, const char* mode);

// Whether two names given for files are the same name as the file system compares them:
// exactly, byte for byte, on Linux. Either null: false.
bool sameFileName(const char* first, const char* second);

// A file's new contents on their way. The stream writes to a new file beside the file, which
// takes the file's place only when finished, so that whenever the program stops, the file
// holds either its old contents or all of its new ones. A file that is no regular file (a
// device, a pipe), or whose folder takes no new file, is written in place instead.
struct StreamReplacement {
    std::FILE* stream = nullptr;
    std::string temporary;  // the new file's host path; empty when written in place
    std::string target;     // the host path replaced (a symbolic link's file, not the link)
};

// Opens the stream for the file at a handheld path, created if missing; false, and nothing
// changed on disk, when the file cannot be opened for writing. The caller then writes to
// replacement->stream and ends with exactly one of finishReplacement or abandonReplacement.
bool beginReplacement(const char* path, StreamReplacement* replacement);

// Hands the bytes to the device and puts the new file in the file's place, keeping the old
// file's permission bits. True when done; false when the bytes could not all be written, and
// then the file still holds its old contents (unless written in place).
bool finishReplacement(StreamReplacement* replacement);

// Drops the new contents: the file keeps its old ones (unless written in place).
void abandonReplacement(StreamReplacement* replacement);

}  // namespace gamekit
