// Scratch files and checks for the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sanitizer/common_interface_defs.h>

namespace gamekit::fuzz {
namespace {

volatile std::uint32_t touchedSum = 0;

// Plain storage: the exit handler runs after the destructors of static objects. In memory
// when the system has such a folder: every write makes a new file, which a disk is slow at.
char folderPath[] = "/dev/shm/gkfuzz-XXXXXX";
char fallbackPath[] = "/tmp/gkfuzz-XXXXXX";

void removeScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folderPath, ignored);
}

}  // namespace

const std::string& scratchFolder() {
    // Pack names hold at most 43 characters, so the paths must stay short.
    static const std::string folder = [] {
        if (mkdtemp(folderPath) == nullptr) {
            std::memcpy(folderPath, fallbackPath, sizeof fallbackPath);
            if (mkdtemp(folderPath) == nullptr) {
                std::perror("mkdtemp");
                std::abort();
            }
        }
        std::atexit(removeScratchFolder);
        return std::string(folderPath);
    }();
    return folder;
}

std::string scratchPath(const char* name) {
    return scratchFolder() + "/" + name;
}

std::string scratchName(const char* name) {
    std::string path = scratchPath(name);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

void writeScratchFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::abort();
    }
    if (size > 0 && std::fwrite(bytes, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

long long hostFileSize(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return -1;
    return info.st_size;
}

void touchBytes(const void* bytes, std::size_t size) {
    const auto* at = static_cast<const volatile std::uint8_t*>(bytes);
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum += at[i];
    touchedSum = touchedSum + sum;
}

void failCheck(const char* what, const char* file, int line) {
    char message[512];
    std::snprintf(message, sizeof message, "%s:%d: check failed: %s", file, line, what);
    std::fprintf(stderr, "%s\n", message);
    std::fflush(stderr);
    // Also where the sanitizers report, which stays open when libFuzzer silences stderr.
    __sanitizer_report_error_summary(message);
    std::abort();
}

}  // namespace gamekit::fuzz
