// replace.h on Windows. A handheld path is a Windows path on the current drive (backslashes or
// slashes), each byte of the framework's 8-bit text one unit of the system's wide text.
// Replacing a file writes a new one beside it and moves it over the name with MoveFileExW: a
// plain rename onto an existing file fails here. A stop at any point leaves the old file or
// the new one under the name. The writer holds its new file open, shared with nobody but a
// renamer, until it has its final name; a new file that nobody holds is a dead writer's, and
// the next writer in that folder removes it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamekit/platform/host_path.h"
#include "gamekit/platform/replace.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {
namespace {

// As on POSIX: ".gknew-" and 6 characters.
constexpr char kTemporaryPrefix[] = ".gknew-";
constexpr std::size_t kPrefixLength = sizeof kTemporaryPrefix - 1;
constexpr std::size_t kRandomLength = 6;

std::wstring wideOf(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// The system's error as the C library's number, which the callers' messages expect.
int errorNumberOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

ReplaceResult failed(ReplaceStatus status, DWORD error) {
    return ReplaceResult{status, errorNumberOf(error)};
}

std::string randomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              GetTickCount64() ^ (++counter * 2654435761ull);
    std::string part;
    for (std::size_t i = 0; i < kRandomLength; ++i) {
        part += kLetters[seed % (sizeof kLetters - 1)];
        seed = seed / (sizeof kLetters - 1) + counter * 40503u;
    }
    return part;
}

// Every piece, one after another; the bytes written so far in *done.
DWORD writeAll(HANDLE file, const ByteSpan* spans, std::size_t count, std::size_t* done) {
    *done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const auto* at = static_cast<const unsigned char*>(spans[i].bytes);
        std::size_t left = spans[i].count;
        while (left > 0) {
            const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
            DWORD written = 0;
            if (!WriteFile(file, at, chunk, &written, nullptr)) return GetLastError();
            if (written == 0) return ERROR_WRITE_FAULT;
            at += written;
            left -= written;
            *done += written;
        }
    }
    return ERROR_SUCCESS;
}

// Once per folder and run: the folders swept so far, as written by the callers.
std::vector<std::wstring> sweptFolders;

// Removes the new files of dead writers from the folder (its name ends in a backslash, or is
// empty for the current one). Opening one for deletion without sharing fails while its
// writer, or anyone, still has it open: only a file nobody holds goes.
void sweepLeftovers(const std::wstring& folder) {
    for (const std::wstring& swept : sweptFolders) {
        if (CompareStringOrdinal(swept.c_str(), static_cast<int>(swept.size()), folder.c_str(),
                                 static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL) {
            return;
        }
    }
    sweptFolders.push_back(folder);
    WIN32_FIND_DATAW found;
    const std::wstring pattern = folder + wideOf(kTemporaryPrefix) + L"*";
    HANDLE listing = FindFirstFileW(pattern.c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) return;
    std::vector<std::wstring> names;
    do {
        std::string name;
        bool narrow = true;
        for (const wchar_t* c = found.cFileName; *c != 0; ++c) {
            narrow = narrow && *c < 0x100;
            name += static_cast<char>(*c);
        }
        if (narrow && (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
            isReplacementName(name.c_str())) {
            names.push_back(folder + found.cFileName);
        }
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
    for (const std::wstring& name : names) {
        HANDLE file =
            CreateFileW(name.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                        FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
}

// Where no new file can be made beside it, an existing file is written over and cut to size.
ReplaceResult writeInPlace(const std::wstring& target, const ByteSpan* spans, std::size_t count,
                           ReplaceSync sync) {
    HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return failed(ReplaceStatus::nothingWritten, GetLastError());
    std::size_t written = 0;
    DWORD error = writeAll(file, spans, count, &written);
    if (error == ERROR_SUCCESS && !SetEndOfFile(file)) error = GetLastError();
    if (error == ERROR_SUCCESS && sync == ReplaceSync::full && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    CloseHandle(file);
    if (error != ERROR_SUCCESS) {
        return failed(written == 0 ? ReplaceStatus::nothingWritten : ReplaceStatus::damaged, error);
    }
    return ReplaceResult{ReplaceStatus::writtenInPlace, 0};
}

}  // namespace

ReplaceResult replaceFileGathered(const char* path, const ByteSpan* spans, std::size_t count,
                                  ReplaceSync sync) {
    if (path == nullptr || path[0] == 0 || (spans == nullptr && count > 0)) {
        return ReplaceResult{ReplaceStatus::nothingWritten, EINVAL};
    }
    const std::string target = hostPathOf(path);
    const std::wstring wideTarget = wideOf(target);
    const DWORD attributes = GetFileAttributesW(wideTarget.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return ReplaceResult{ReplaceStatus::nothingWritten, EISDIR};
    }
    // A file the user may not write stays as it is, as it would when opened for writing.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ReplaceResult{ReplaceStatus::nothingWritten, EACCES};
    }

    const std::size_t slash = target.find_last_of('\\');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    sweepLeftovers(wideOf(folder));
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = wideOf(folder + kTemporaryPrefix + randomPart());
        // Shared for the rename alone, so that a sweeper cannot take it while it is written.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A folder that takes no new file: a missing file cannot be made either.
        if (exists && error == ERROR_ACCESS_DENIED)
            return writeInPlace(wideTarget, spans, count, sync);
        return failed(ReplaceStatus::nothingWritten, error);
    }
    std::size_t written = 0;
    DWORD error = writeAll(file, spans, count, &written);
    if (error == ERROR_SUCCESS && sync == ReplaceSync::full && !FlushFileBuffers(file)) {
        error = GetLastError();
    }
    const DWORD flags =
        MOVEFILE_REPLACE_EXISTING | (sync == ReplaceSync::full ? MOVEFILE_WRITE_THROUGH : 0);
    // Still held open: the new file is never without its writer under its temporary name.
    if (error == ERROR_SUCCESS && !MoveFileExW(temporary.c_str(), wideTarget.c_str(), flags)) {
        error = GetLastError();
    }
    if (error != ERROR_SUCCESS) {
        DeleteFileW(temporary.c_str());
        CloseHandle(file);
        return failed(ReplaceStatus::nothingWritten, error);
    }
    // The bytes are all written and renamed: a failing close loses nothing.
    CloseHandle(file);
    return ReplaceResult{ReplaceStatus::replaced, 0};
}

ReplaceResult replaceFile(const char* path, const void* bytes, std::size_t count,
                          ReplaceSync sync) {
    const ByteSpan span = {bytes, count};
    return replaceFileGathered(path, &span, 1, sync);
}

namespace {

bool keepBytes(void* sink, const void* bytes, std::size_t count) {
    auto* kept = static_cast<std::vector<unsigned char>*>(sink);
    const auto* at = static_cast<const unsigned char*>(bytes);
    kept->insert(kept->end(), at, at + count);
    return true;
}

}  // namespace

// Made whole in memory first, then replaced as whole contents are: a producer that fails
// midway has written nothing.
ReplaceResult replaceFileStreamed(const char* path, const ByteProducer& producer,
                                  ReplaceSync sync) {
    if (producer.produce == nullptr) return ReplaceResult{ReplaceStatus::nothingWritten, EINVAL};
    std::vector<unsigned char> made;
    if (!producer.produce(producer.context, ByteSink{&keepBytes, &made})) {
        return ReplaceResult{ReplaceStatus::nothingWritten, ECANCELED};
    }
    return replaceFile(path, made.data(), made.size(), sync);
}

// Folder descriptors are POSIX's: the folder walkers that use them are not built for Windows.
ReplaceResult replaceFileAt(int, const char*, const void*, std::size_t, ReplaceSync) {
    return ReplaceResult{ReplaceStatus::nothingWritten, ENOSYS};
}

bool isReplacementName(const char* name) {
    if (name == nullptr || std::strlen(name) != kPrefixLength + kRandomLength) return false;
    return std::strncmp(name, kTemporaryPrefix, kPrefixLength) == 0;
}

bool isReplacementFile(const char* path) {
    if (path == nullptr) return false;
    const char* name = path;
    for (const char* c = path; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') name = c + 1;
    }
    return isReplacementName(name);
}

// The tool serialises its settings commands by a named mutex of the folder.
UpdateLock lockFolderForUpdate(const char*) {
    return UpdateLock{-1, ENOSYS};
}

void unlockFolderForUpdate(UpdateLock) {}

}  // namespace gamekit
