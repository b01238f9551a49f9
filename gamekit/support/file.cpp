// File access over the runtime's buffered streams, names resolved in the program's folder
// through one static buffer, and the error log with its build-stamp header line.
#include "gamekit/support/file.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gamekit/platform/helpers.h"
#include "gamekit/platform/runtime.h"

namespace gamekit {
namespace {

char resolvedName[kResolvedNameBytes];
FileHandle logFile = nullptr;
ReplaceResult lastWrite{ReplaceStatus::nothingWritten, 0};
int lastRead = 0;

const char* modeString(std::int32_t mode) {
    switch (mode) {
        case kModeRead:
            return "rb";
        case kModeWrite:
            return "wb";
        default:
            return "r+b";
    }
}

// The build's date and time, as the compiler gives them: "Oct  6 2005" and "11:19:40".
constexpr const char* kBuildDate = __DATE__;
constexpr const char* kBuildTime = __TIME__;

// The path to open for a name: the name itself when it begins with a backslash, else the
// name in the program's folder, in resolvedName. Null for a null or empty name, without the
// program's folder, and when the resolved path does not fit.
const char* resolvedPath(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    if (name[0] == '\\') return name;
    // Without the program's folder the name would resolve against the root: refuse it.
    if (programFolderText(kModuleNameUnits, resolvedName) == nullptr) return nullptr;
    std::size_t folder = std::strlen(resolvedName);
    std::size_t length = std::strlen(name);
    // A path that does not fit is refused: a cut path could name another file.
    if (folder + 1 + length >= static_cast<std::size_t>(kResolvedNameBytes)) return nullptr;
    resolvedName[folder] = '/';
    std::memcpy(resolvedName + folder + 1, name, length + 1);
    return resolvedName;
}

// A crash or a full disk midway leaves the old file as it was; bytes that never reached the
// file are not reported as written.
std::int32_t writeWhole(const char* name, const void* buffer, std::int32_t count,
                        ReplaceSync sync) {
    const char* path = resolvedPath(name);
    if (path == nullptr) {
        lastWrite = ReplaceResult{ReplaceStatus::nothingWritten, ENAMETOOLONG};
        if (name == nullptr || name[0] == '\0') lastWrite.error = ENOENT;
        return 0;
    }
    const std::size_t bytes = buffer == nullptr || count <= 0 ? 0 : static_cast<std::size_t>(count);
    lastWrite = replaceFile(path, buffer, bytes, sync);
    const bool whole = lastWrite.status == ReplaceStatus::replaced ||
                       lastWrite.status == ReplaceStatus::writtenInPlace;
    return whole ? static_cast<std::int32_t>(bytes) : 0;
}

}  // namespace

FileHandle openFile(const char* name, std::int32_t mode) {
    const char* path = resolvedPath(name);
    return path == nullptr ? nullptr : openStream(path, modeString(mode));
}

std::int32_t closeFile(FileHandle file) {
    if (file == nullptr) return 0;
    std::fclose(file);
    return 1;
}

std::int32_t readBytes(FileHandle file, void* buffer, std::int32_t count) {
    if (file == nullptr || buffer == nullptr || count <= 0) return 0;
    return static_cast<std::int32_t>(std::fread(buffer, 1, static_cast<std::size_t>(count), file));
}

std::int32_t writeBytes(FileHandle file, const void* buffer, std::int32_t count) {
    if (file == nullptr || buffer == nullptr || count <= 0) return 0;
    return static_cast<std::int32_t>(std::fwrite(buffer, 1, static_cast<std::size_t>(count), file));
}

void seekTo(FileHandle file, std::int32_t position) {
    if (file == nullptr) return;
    std::fseek(file, position, SEEK_SET);
}

std::int32_t fileSize(FileHandle file) {
    if (file == nullptr) return 0;
    long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return 0;
    long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (size < 0 || size > 0x7FFFFFFF) return 0;
    return static_cast<std::int32_t>(size);
}

namespace {

// Whether the file holds more than fileSize told: a size that does not fit 31 bits reads as 0.
bool holdsMore(FileHandle file, std::int32_t size) {
    if (std::fseek(file, 0, SEEK_END) != 0) return false;  // a pipe or a device: no size
    const long end = std::ftell(file);
    return end < 0 || end > size;
}

std::int32_t readWhole(const char* name, std::uint8_t** block, bool wait) {
    lastRead = 0;
    if (block == nullptr) return 0;
    const char* path = resolvedPath(name);
    if (path == nullptr) {
        lastRead = name == nullptr || name[0] == '\0' ? ENOENT : ENAMETOOLONG;
        return 0;
    }
    errno = 0;
    FileHandle file =
        wait ? openStream(path, modeString(kModeRead)) : openStreamWithoutWaiting(path);
    if (file == nullptr) {
        lastRead = errno != 0 ? errno : EIO;
        return 0;
    }
    std::int32_t size = fileSize(file);
    if (size == 0) {
        if (holdsMore(file, size)) lastRead = EFBIG;
        closeFile(file);
        return 0;
    }
    auto* bytes = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size)));
    *block = bytes;
    errno = 0;
    std::int32_t read = readBytes(file, bytes, size);
    if (bytes == nullptr) {
        lastRead = ENOMEM;
    } else if (read != size) {
        lastRead = std::ferror(file) != 0 && errno != 0 ? errno : EIO;
    }
    closeFile(file);
    return read;
}

}  // namespace

std::int32_t readWholeFile(const char* name, std::uint8_t** block) {
    return readWhole(name, block, true);
}

std::int32_t readWholeFileToRewrite(const char* name, std::uint8_t** block) {
    return readWhole(name, block, false);
}

int lastWholeFileRead() {
    return lastRead;
}

bool sameFile(const char* first, const char* second) {
    const char* resolved = resolvedPath(first);
    if (resolved == nullptr) return false;
    const std::string a = resolved;
    resolved = resolvedPath(second);
    return resolved != nullptr && sameFileName(a.c_str(), resolved);
}

void noteWholeFileNotWritten(int error) {
    lastWrite = ReplaceResult{ReplaceStatus::nothingWritten, error};
}

std::int32_t writeWholeFile(const char* name, const void* buffer, std::int32_t count) {
    return writeWhole(name, buffer, count, ReplaceSync::full);
}

std::int32_t writeWholeFileUnsynced(const char* name, const void* buffer, std::int32_t count) {
    return writeWhole(name, buffer, count, ReplaceSync::none);
}

std::int32_t writeWholeFileUnsynced(const char* name, const void* head, std::int32_t headCount,
                                    const void* body, std::int32_t bodyCount) {
    const char* path = resolvedPath(name);
    if (path == nullptr) {
        lastWrite = ReplaceResult{ReplaceStatus::nothingWritten, ENAMETOOLONG};
        if (name == nullptr || name[0] == '\0') lastWrite.error = ENOENT;
        return 0;
    }
    const ByteSpan pieces[2] = {
        {head, head == nullptr || headCount <= 0 ? 0 : static_cast<std::size_t>(headCount)},
        {body, body == nullptr || bodyCount <= 0 ? 0 : static_cast<std::size_t>(bodyCount)},
    };
    const std::size_t bytes = pieces[0].count + pieces[1].count;
    if (bytes > static_cast<std::size_t>(INT32_MAX)) {
        lastWrite = ReplaceResult{ReplaceStatus::nothingWritten, EFBIG};
        return 0;
    }
    lastWrite = replaceFileGathered(path, pieces, 2, ReplaceSync::none);
    const bool whole = lastWrite.status == ReplaceStatus::replaced ||
                       lastWrite.status == ReplaceStatus::writtenInPlace;
    return whole ? static_cast<std::int32_t>(bytes) : 0;
}

ReplaceResult lastWholeFileWrite() {
    return lastWrite;
}

std::int32_t logMessage(const char* format, ...) {
    char line[kLogMessageBytes];
    if (logFile == nullptr) {
        logFile = openFile("gerr.log", kModeWrite);
        std::memset(line, 0, sizeof line);
        int n = std::snprintf(line, sizeof line,
                              "------------------- Compilation data: %s time: %s "
                              "-------------------\n",
                              kBuildDate, kBuildTime);
        writeBytes(logFile, line, n);
    }
    std::memset(line, 0, sizeof line);
    va_list values;
    va_start(values, format);
    int n = std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    if (n < 0) n = 0;
    if (n > kLogMessageBytes - 1) n = kLogMessageBytes - 1;
    std::int32_t written = writeBytes(logFile, line, n);
    // Handed to the system before we return, so that a crash right after keeps the message.
    if (logFile != nullptr && std::fflush(logFile) != 0) written = 0;
    return written;
}

}  // namespace gamekit
