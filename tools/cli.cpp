#include "tools/cli.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace gamekit::cli {

int fail(const std::string& message) {
    std::fprintf(stderr, "gamekit: %s\n", message.c_str());
    return kExitFailed;
}

namespace {

void appendEscaped(std::string& out, unsigned char byte) {
    static const char kHex[] = "0123456789abcdef";
    switch (byte) {
        case '\n':
            out += "\\n";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\\':
            out += "\\\\";
            return;
        default:
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
    }
}

// The length of the well-formed UTF-8 sequence that begins at the byte, or 0.
std::size_t sequenceLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    } else {
        return 0;
    }
    if (text.size() - at < length) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + k]);
        if (next < 0x80 || next > 0xBF) return 0;
    }
    return length;
}

}  // namespace

std::string shownName(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        const auto byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            appendEscaped(out, byte);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out += name[i++];
            continue;
        }
        const std::size_t length = sequenceLength(name, i);
        if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            // A C1 control written in UTF-8.
            appendEscaped(out, byte);
            appendEscaped(out, static_cast<unsigned char>(name[i + 1]));
            i += 2;
        } else if (length > 0) {
            out.append(name, i, length);
            i += length;
        } else {
            // A byte outside any sequence: a C1 control to a terminal of 8-bit characters.
            if (byte <= 0x9F) {
                appendEscaped(out, byte);
            } else {
                out += name[i];
            }
            ++i;
        }
    }
    return out;
}

std::string errnoText() {
    return std::strerror(errno);
}

#ifdef _WIN32

// The framework's absolute names on Windows begin with a backslash and are on the current
// drive. So the full path loses its drive letter when that is the current drive's; another
// drive's path keeps it behind "\\?\", which the system takes as given.
std::string handheldPath(const std::string& hostPath) {
    char full[MAX_PATH + 1];
    const DWORD length =
        GetFullPathNameA(hostPath.empty() ? "." : hostPath.c_str(), sizeof full, full, nullptr);
    std::string path = length > 0 && length < sizeof full ? std::string(full, length) : hostPath;
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    if (path.size() >= 2 && path[1] == ':') {
        char here[MAX_PATH + 1];
        const DWORD hereLength = GetCurrentDirectoryA(sizeof here, here);
        const bool sameDrive =
            hereLength >= 2 && here[1] == ':' && (here[0] | 0x20) == (path[0] | 0x20);
        path = sameDrive ? path.substr(2) : "\\\\?\\" + path;
    }
    return path;
}

std::intptr_t lockFolderOf(const std::string& hostPath) {
    char full[MAX_PATH + 1];
    char* leaf = nullptr;
    DWORD length = GetFullPathNameA(hostPath.c_str(), sizeof full, full, &leaf);
    if (length == 0 || length >= sizeof full) return -1;
    if (leaf != nullptr) length = static_cast<DWORD>(leaf - full);
    // A mutex name takes no backslash and has a bounded length: the folder's name is hashed
    // (FNV-1a over its lower-case bytes, separators made one).
    std::uint64_t hash = 14695981039346656037ull;
    for (DWORD i = 0; i < length; ++i) {
        char c = full[i] == '/' ? '\\' : full[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\' && i + 1 == length) break;
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\gamekit-folder-%016llx",
                  static_cast<unsigned long long>(hash));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) return -1;
    // An abandoned mutex was held by a gamekit that died: the lock is ours all the same.
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return -1;
    }
    return reinterpret_cast<std::intptr_t>(mutex);
}

void unlockFolder(std::intptr_t lock) {
    if (lock == -1) return;
    HANDLE mutex = reinterpret_cast<HANDLE>(lock);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

#else

std::string handheldPath(const std::string& hostPath) {
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char here[4096];
        if (getcwd(here, sizeof here) != nullptr) {
            std::string folder(here);
            if (folder.empty() || folder.back() != '/') folder += '/';
            path = folder + path;
        }
    }
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

std::intptr_t lockFolderOf(const std::string& hostPath) {
    const UpdateLock lock = lockFolderForUpdate(hostPath.c_str());
    if (lock.error != 0) {
        // An update that cannot be serialised could lose another's: none is made.
        const std::string hint =
            lock.error == EEXIST ? " (a file of the user's is called .gklock there)" : "";
        std::exit(fail(hostPath +
                       ": nothing written: its folder cannot be locked against other writers: " +
                       std::strerror(lock.error) + hint));
    }
    return lock.handle;
}

void unlockFolder(std::intptr_t lock) {
    if (lock >= 0) unlockFolderForUpdate(UpdateLock{static_cast<int>(lock), 0});
}

#endif

int reportWrite(const std::string& command, const std::string& shown, const ReplaceResult& result) {
    const std::string cause = std::strerror(result.error);
    switch (result.status) {
        case ReplaceStatus::replaced:
            return kExitOk;
        case ReplaceStatus::writtenInPlace:
            std::fprintf(stderr,
                         "gamekit: %s: %s: written in place (its folder takes no new file)\n",
                         command.c_str(), shown.c_str());
            return kExitOk;
        case ReplaceStatus::nothingWritten:
            // No error: the write was refused before the writer was reached.
            return fail(command + ": " + shown + ": nothing written" +
                        (result.error != 0 ? ": " + cause : std::string()));
        case ReplaceStatus::damaged:
            break;
    }
    return fail(command + ": " + shown + ": written in place and failed midway (" + cause +
                "): the file is damaged");
}

}  // namespace gamekit::cli
