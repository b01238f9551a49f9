// Shared by the fuzz targets: a private scratch folder for the files a target writes, a check
// that ends the run with a report, and reads of output bytes that the sanitizers can see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gamekit::fuzz {

// A folder of the process's own, in memory (/dev/shm) where the system has one, else under
// /tmp; made on first use and removed at exit.
const std::string& scratchFolder();

// The host path of a file in the scratch folder, and the same path in the framework's
// absolute form (backslashes), which openFile takes unchanged.
std::string scratchPath(const char* name);
std::string scratchName(const char* name);

// Writes the bytes as the whole file at the host path; aborts when it cannot.
void writeScratchFile(const std::string& path, const std::uint8_t* bytes, std::size_t size);

// The size of the file at the host path; -1 when it does not exist.
long long hostFileSize(const std::string& path);

// Reads every byte of the range, so that a read outside a buffer shows; the sum keeps the
// reads from being optimised away.
void touchBytes(const void* bytes, std::size_t size);

// A property the code under test promised and broke: printed, then abort() for libFuzzer.
[[noreturn]] void failCheck(const char* what, const char* file, int line);

}  // namespace gamekit::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? (void)0 : ::gamekit::fuzz::failCheck(#condition, __FILE__, __LINE__))
