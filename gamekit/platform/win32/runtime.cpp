// runtime.h on Windows. A handheld path is a Windows path on the current drive (backslashes or
// slashes), each byte of the framework's 8-bit text one unit of the system's wide text.
// Replacing a file writes a new one beside it, flushes it to the device and moves it over the
// file with MoveFileExW: a plain rename onto an existing file fails here.
#include <fcntl.h>
#include <io.h>

#include <string>

#include "gamekit/platform/runtime.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {
namespace {

std::wstring wideOf(const std::string& text) {
    std::wstring out;
    out.reserve(text.size());
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

std::string hostPathOf(const char* path) {
    std::string hostPath(path);
    for (char& c : hostPath) {
        if (c == '/') c = '\\';
    }
    return hostPath;
}

bool writeInPlace(StreamReplacement* replacement) {
    replacement->temporary.clear();
    replacement->stream = _wfopen(wideOf(replacement->target).c_str(), L"wb");
    return replacement->stream != nullptr;
}

}  // namespace

std::FILE* openStream(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return _wfopen(wideOf(hostPathOf(path)).c_str(), wideOf(mode).c_str());
}

// Windows compares names without regard to case, and takes either slash as a separator.
bool sameFileName(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    const std::wstring a = wideOf(hostPathOf(first));
    const std::wstring b = wideOf(hostPathOf(second));
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool beginReplacement(const char* path, StreamReplacement* replacement) {
    if (path == nullptr || replacement == nullptr) return false;
    *replacement = StreamReplacement{};
    replacement->target = hostPathOf(path);
    const DWORD attributes = GetFileAttributesW(wideOf(replacement->target).c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return writeInPlace(replacement);
    // A file the user may not write stays as it is, as it would when opened for writing.
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;

    const std::size_t slash = replacement->target.find_last_of('\\');
    const std::string folder =
        slash == std::string::npos ? std::string() : replacement->target.substr(0, slash + 1);
    const std::string base =
        slash == std::string::npos ? replacement->target : replacement->target.substr(slash + 1);
    static unsigned attempt = 0;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string temporary;
    for (int tries = 0; tries < 100 && file == INVALID_HANDLE_VALUE; ++tries) {
        temporary = folder + "." + base + ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++attempt);
        file = CreateFileW(wideOf(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        // A folder that takes no new file: a missing file cannot be made either, but an
        // existing one can still be written in place.
        return exists && writeInPlace(replacement);
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(file);
        DeleteFileW(wideOf(temporary).c_str());
        return false;
    }
    replacement->stream = _fdopen(descriptor, "wb");
    if (replacement->stream == nullptr) {
        _close(descriptor);
        DeleteFileW(wideOf(temporary).c_str());
        return false;
    }
    replacement->temporary = temporary;
    return true;
}

bool finishReplacement(StreamReplacement* replacement) {
    if (replacement == nullptr || replacement->stream == nullptr) return false;
    std::FILE* stream = replacement->stream;
    replacement->stream = nullptr;
    bool written = std::fflush(stream) == 0;
    if (!replacement->temporary.empty()) {
        HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        written = FlushFileBuffers(file) != FALSE && written;
    }
    written = std::fclose(stream) == 0 && written;
    if (replacement->temporary.empty()) return written;
    const std::wstring temporary = wideOf(replacement->temporary);
    if (!written || !MoveFileExW(temporary.c_str(), wideOf(replacement->target).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

void abandonReplacement(StreamReplacement* replacement) {
    if (replacement == nullptr || replacement->stream == nullptr) return;
    std::fclose(replacement->stream);
    replacement->stream = nullptr;
    if (!replacement->temporary.empty()) DeleteFileW(wideOf(replacement->temporary).c_str());
}

}  // namespace gamekit
