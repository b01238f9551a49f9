// The tool's host files and folders on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/host.h"

namespace gamekit::cli {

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

namespace {

// Windows' stat refuses a folder's name with a separator at its end ("src/").
int hostStat(const std::string& path, struct _stat64* info) {
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\') &&
           name[name.size() - 2] != ':') {
        name.pop_back();
    }
    return _stat64(name.c_str(), info);
}

// A file's identity: its volume's serial number and its file index. Windows' stat gives no
// inode (st_ino is 0 for every file), so the system is asked through a handle.
bool identityOf(const std::string& path, HostFileInfo* info) {
    HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION known;
    const bool got = GetFileInformationByHandle(file, &known) != 0;
    CloseHandle(file);
    if (!got) return false;
    info->volume = known.dwVolumeSerialNumber;
    info->index = (std::uint64_t{known.nFileIndexHigh} << 32) | known.nFileIndexLow;
    return true;
}

}  // namespace

// No symbolic links are followed or refused on Windows: stat sees what the name leads to.
bool hostFileInfo(const std::string& path, bool, HostFileInfo* info) {
    struct _stat64 status;
    if (hostStat(path, &status) != 0) return false;
    const int type = status.st_mode & _S_IFMT;
    info->kind = type == _S_IFREG   ? HostKind::kFile
                 : type == _S_IFDIR ? HostKind::kFolder
                                    : HostKind::kOther;
    info->size = status.st_size;
    // A file whose identity cannot be asked for is taken for none other.
    info->identified = identityOf(path, info);
    return true;
}

HostInput::HostInput(const std::string& path)
    : fd_(_open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT)) {}

HostInput::~HostInput() {
    if (fd_ >= 0) _close(fd_);
}

bool HostInput::check(std::string* error) {
    struct _stat64 info;
    if (fd_ < 0 || _fstat64(fd_, &info) != 0) {
        *error = "cannot be read: " + errnoText();
        return false;
    }
    if ((info.st_mode & _S_IFMT) == _S_IFDIR) {
        *error = "a folder, not a picture file";
        return false;
    }
    size_ = info.st_size;
    return true;
}

bool HostInput::read(std::int64_t offset, void* bytes, std::size_t count) {
    auto* out = static_cast<std::uint8_t*>(bytes);
    // No pread: the file is this object's alone, so seeking first does the same.
    if (_lseeki64(fd_, offset, SEEK_SET) != offset) return false;
    while (count > 0) {
        const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
        const int n = _read(fd_, out, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

long HostInput::readSome(void* bytes, std::size_t count) {
    const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
    for (;;) {
        const int n = _read(fd_, bytes, chunk);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

// ---- pack extract --------------------------------------------------------------------------

// Extracting walks the target folder by folder descriptors (openat, mkdirat), which Windows
// lacks: not ported.
const char* const kExtractUnavailable = "not available on Windows";

ExtractTarget::~ExtractTarget() {}

bool ExtractTarget::open(const std::string&, std::string* error) {
    *error = kExtractUnavailable;
    return false;
}

bool ExtractTarget::write(const std::vector<std::string>&, const std::uint8_t*, std::size_t,
                          std::string* error) {
    *error = kExtractUnavailable;
    return false;
}

// Entries and values go out as the bytes they are, as on Linux: no line ending is changed.
void useBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
}

namespace {

// What the temporary file took, on one line.
std::string capturedLines(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\r') continue;
        text += c == '\n' ? std::string("; ") : std::string(1, static_cast<char>(c));
    }
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "; ") == 0) {
        text.resize(text.size() - 2);
    }
    return text;
}

}  // namespace

ErrorCapture::~ErrorCapture() {
    end();
}

std::string ErrorCapture::text() {
    end();
    return text_;
}

ErrorCapture::ErrorCapture() {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return;
    saved_ = _dup(_fileno(stderr));
    if (saved_ < 0 || _dup2(_fileno(file), _fileno(stderr)) != 0) {
        if (saved_ >= 0) _close(saved_);
        saved_ = -1;
        std::fclose(file);
        return;
    }
    file_ = file;
}

void ErrorCapture::end() {
    if (file_ == nullptr) return;
    auto* file = static_cast<std::FILE*>(file_);
    std::fflush(stderr);
    _dup2(saved_, _fileno(stderr));
    _close(saved_);
    saved_ = -1;
    text_ = capturedLines(file);
    std::fclose(file);
    file_ = nullptr;
}

}  // namespace gamekit::cli
