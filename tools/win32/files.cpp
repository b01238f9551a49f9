// The tool's host files and folders on Windows.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <winternl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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
    // No pread: the file is this object's alone, so seeking there and back does the same, and
    // readSome goes on from where it was (a stream read after a look at the file's segments).
    const std::int64_t kept = _telli64(fd_);
    if (kept < 0 || _lseeki64(fd_, offset, SEEK_SET) != offset) return false;
    bool whole = true;
    while (count > 0 && whole) {
        const unsigned chunk = count > (1u << 30) ? (1u << 30) : static_cast<unsigned>(count);
        const int n = _read(fd_, out, chunk);
        if (n < 0 && errno == EINTR) continue;
        whole = n > 0;
        if (whole) {
            out += n;
            count -= static_cast<std::size_t>(n);
        }
    }
    return _lseeki64(fd_, kept, SEEK_SET) == kept && whole;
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

// The folders below the target are opened relative to their parent's handle, one name at a
// time (NtCreateFile with a root folder, as openat on POSIX), and the file is made and renamed
// relative to its folder's handle, so that no path is ever walked again by name. A link or
// junction is never followed: each name is opened as itself (FILE_OPEN_REPARSE_POINT) and
// refused when it is a reparse point; Wine, which follows a Unix symbolic link whatever the
// open asks, lists one to a folder as a reparse point, so the folder's listing of the name is
// asked too, and must name the very folder that was opened.
namespace {

// Not declared by the toolchain's winternl.h.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE folder, HANDLE event, PVOID routine,
                                               PVOID context, PIO_STATUS_BLOCK status,
                                               PVOID entries, ULONG length,
                                               FILE_INFORMATION_CLASS kind, BOOLEAN single,
                                               PUNICODE_STRING name, BOOLEAN restart);

constexpr NTSTATUS kStatusNameCollision = static_cast<NTSTATUS>(0xC0000035);
constexpr NTSTATUS kStatusNotADirectory = static_cast<NTSTATUS>(0xC0000103);
constexpr NTSTATUS kStatusNoSuchFile = static_cast<NTSTATUS>(0xC000000F);
constexpr NTSTATUS kStatusNameNotFound = static_cast<NTSTATUS>(0xC0000034);
constexpr NTSTATUS kStatusNoMoreFiles = static_cast<NTSTATUS>(0x80000006);

bool setError(std::string* error, const std::string& text) {
    *error = text;
    return false;
}

// The framework's 8-bit text as the system's wide text: each byte one unit.
std::wstring wideOf(const std::string& text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// A system error in the words the POSIX build uses for the same failure.
std::string errorText(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return std::strerror(ENOENT);
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return std::strerror(EACCES);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::strerror(ENOSPC);
        case ERROR_DIRECTORY:
            return std::strerror(ENOTDIR);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::strerror(ENAMETOOLONG);
        case ERROR_INVALID_NAME:
            return std::strerror(EINVAL);
        default:
            break;
    }
    // Any other in the system's own words, without their full stop and line end.
    char text[256];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, text, sizeof text, nullptr);
    while (length > 0 && std::strchr(".\r\n ", text[length - 1]) != nullptr) --length;
    if (length == 0) return "system error " + std::to_string(error);
    return std::string(text, length);
}

std::string statusText(NTSTATUS status) {
    return errorText(RtlNtStatusToDosError(status));
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != nullptr) CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE release() {
        HANDLE handle = handle_;
        handle_ = nullptr;
        return handle;
    }
    void reset(HANDLE handle) {
        if (handle_ != nullptr) CloseHandle(handle_);
        handle_ = handle;
    }

  private:
    HANDLE handle_ = nullptr;
};

// Opens a name inside a folder (an empty name: the folder itself again), the name itself and
// never what a reparse point at it leads to.
NTSTATUS openIn(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
                ULONG disposition, ULONG options, Handle* opened, bool* created = nullptr) {
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES where;
    InitializeObjectAttributes(&where, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    const NTSTATUS status = NtCreateFile(
        &handle, access | SYNCHRONIZE, &where, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
        disposition, options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status)) {
        opened->reset(handle);
        if (created != nullptr) *created = io.Information == FILE_CREATED;
    }
    return status;
}

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What the folder's listing says of a name: its attributes and its file id (0 where the file
// system gives none). False when the folder holds no such name.
struct Listed {
    ULONG attributes = 0;
    std::uint64_t id = 0;
};

bool listedAs(HANDLE folder, const std::wstring& name, Listed* listed, NTSTATUS* failure) {
    // A folder's handle takes the name it lists only once: the folder is opened anew.
    Handle listing;
    *failure = openIn(folder, L"", FILE_LIST_DIRECTORY, kShareAll, FILE_OPEN, FILE_DIRECTORY_FILE,
                      &listing);
    if (!NT_SUCCESS(*failure)) return false;
    alignas(8) unsigned char buffer[sizeof(FILE_ID_BOTH_DIR_INFORMATION) + 512 * sizeof(wchar_t)];
    UNICODE_STRING pattern;
    pattern.Buffer = const_cast<wchar_t*>(name.c_str());
    pattern.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    pattern.MaximumLength = pattern.Length;
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status =
        NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer, sizeof buffer,
                             FileIdBothDirectoryInformation, TRUE, &pattern, TRUE);
    if (status == kStatusNoSuchFile || status == kStatusNoMoreFiles ||
        status == kStatusNameNotFound) {
        *failure = 0;
        return false;
    }
    if (!NT_SUCCESS(status)) {
        *failure = status;
        return false;
    }
    const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer);
    listed->attributes = entry->FileAttributes;
    listed->id = static_cast<std::uint64_t>(entry->FileId.QuadPart);
    *failure = 0;
    return true;
}

// Why Windows cannot hold the name as a file's or a folder's own, or null when it can. Opened
// relative to a folder, such a name would make a file that other programs cannot open (a
// device's name, a dot or a space at its end) or lead elsewhere (a drive, a stream).
const char* windowsNameProblem(const std::string& name) {
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':') return "holds a ':', which Windows reads as a drive or a stream";
        if (byte < 0x20 || std::strchr("<>\"|?*", c) != nullptr) {
            return "holds a character that Windows does not take in a name";
        }
    }
    if (name.back() == '.' || name.back() == ' ') {
        return "ends in a dot or a space, which Windows drops from a name";
    }
    // A device's name, in any case, also with an extension or spaces before it.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices) {
        if (base == device) return "is the name of a device on Windows";
    }
    // COM0-COM9 and LPT0-LPT9, and with a superscript digit 1, 2 or 3 (one byte each here).
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
        ((base[3] >= '0' && base[3] <= '9') || base[3] == '\xB9' || base[3] == '\xB2' ||
         base[3] == '\xB3')) {
        return "is the name of a device on Windows";
    }
    return nullptr;
}

std::string randomPart() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static unsigned counter = 0;
    unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                              GetTickCount64() ^ (++counter * 2654435761ull);
    std::string part;
    for (int i = 0; i < 6; ++i) {
        part += kLetters[seed % (sizeof kLetters - 1)];
        seed = seed / (sizeof kLetters - 1) + counter * 40503u;
    }
    return part;
}

bool writeAll(HANDLE file, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

// The bytes as the file of the name in the folder: a new file of the writer's form beside it
// (".gknew-" and 6 characters, which the next write in the folder removes if this one dies),
// written, flushed and renamed over the name relative to the folder's handle. A rename
// replaces a link at the name itself, or another hard link's name, never what it leads to.
bool replaceIn(HANDLE folder, const std::string& name, const std::uint8_t* bytes, std::size_t count,
               std::string* error) {
    Handle file;
    NTSTATUS status = kStatusNameCollision;
    for (int attempt = 0; attempt < 16 && status == kStatusNameCollision; ++attempt) {
        // Shared for the rename alone, so that a sweeper cannot take it while it is written.
        status = openIn(folder, wideOf(".gknew-" + randomPart()), GENERIC_WRITE | DELETE,
                        FILE_SHARE_DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE, &file);
    }
    if (!NT_SUCCESS(status)) return setError(error, "nothing written: " + statusText(status));
    bool done = writeAll(file.get(), bytes, count) && FlushFileBuffers(file.get());
    status = 0;
    if (done) {
        const std::wstring target = wideOf(name);
        std::vector<unsigned char> rename(sizeof(FILE_RENAME_INFORMATION) +
                                          target.size() * sizeof(wchar_t));
        auto* to = reinterpret_cast<FILE_RENAME_INFORMATION*>(rename.data());
        to->ReplaceIfExists = TRUE;
        to->RootDirectory = folder;
        to->FileNameLength = static_cast<ULONG>(target.size() * sizeof(wchar_t));
        std::memcpy(to->FileName, target.data(), to->FileNameLength);
        IO_STATUS_BLOCK io = {};
        status = NtSetInformationFile(file.get(), &io, to, static_cast<ULONG>(rename.size()),
                                      FileRenameInformation);
        done = NT_SUCCESS(status);
    }
    if (!done) {
        const std::string reason =
            status != 0 ? statusText(status) : std::string(std::strerror(EIO));
        FILE_DISPOSITION_INFORMATION gone = {TRUE};
        IO_STATUS_BLOCK io = {};
        NtSetInformationFile(file.get(), &io, &gone, sizeof gone, FileDispositionInformation);
        return setError(error, "nothing written: " + reason);
    }
    return true;
}

// Writes the bytes under the target folder, entering each folder on the way by its handle and
// refusing a link or junction at any of them; names that Windows cannot hold are refused
// before anything is made.
bool writeEntry(HANDLE target, const std::vector<std::string>& parts, const std::uint8_t* bytes,
                std::size_t count, std::string* error) {
    for (const std::string& part : parts) {
        if (const char* problem = windowsNameProblem(part)) {
            return setError(error, "refused: '" + shownName(part) + "' " + problem);
        }
    }
    Handle owned;
    HANDLE folder = target;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::wstring part = wideOf(parts[i]);
        const std::string shown = "'" + shownName(parts[i]) + "'";
        Handle next;
        const NTSTATUS status =
            openIn(folder, part, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                   kShareAll, FILE_OPEN_IF, FILE_DIRECTORY_FILE, &next);
        if (!NT_SUCCESS(status)) {
            return setError(
                error, "cannot enter the folder " + shown + ": " +
                           (status == kStatusNotADirectory ? std::string(std::strerror(ENOTDIR))
                                                           : statusText(status)));
        }
        BY_HANDLE_FILE_INFORMATION opened;
        if (!GetFileInformationByHandle(next.get(), &opened)) {
            return setError(error,
                            "cannot enter the folder " + shown + ": " + errorText(GetLastError()));
        }
        Listed listed;
        NTSTATUS failure = 0;
        const bool found = listedAs(folder, part, &listed, &failure);
        if (failure != 0) {
            return setError(error, "cannot enter the folder " + shown + ": " + statusText(failure));
        }
        const std::uint64_t index =
            (std::uint64_t{opened.nFileIndexHigh} << 32) | opened.nFileIndexLow;
        if ((opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !found ||
            (listed.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
            (listed.id != 0 && listed.id != index)) {
            return setError(error, shown + " is a link or junction, not followed");
        }
        owned.reset(next.release());
        folder = owned.get();
    }
    const std::string& name = parts.back();
    Listed listed;
    NTSTATUS failure = 0;
    if (listedAs(folder, wideOf(name), &listed, &failure) &&
        (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return setError(error,
                        "nothing written: a folder is at its name, and only a file is "
                        "replaced");
    }
    if (failure != 0) return setError(error, "nothing written: " + statusText(failure));
    return replaceIn(folder, name, bytes, count, error);
}

}  // namespace

ExtractTarget::~ExtractTarget() {
    if (folder_ != -1) CloseHandle(reinterpret_cast<HANDLE>(folder_));
}

bool ExtractTarget::open(const std::string& path, std::string* error) {
    if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        *error = path + ": cannot create the folder: " + errorText(GetLastError());
        return false;
    }
    HANDLE folder =
        CreateFileA(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE, kShareAll,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        *error = path + ": cannot open the folder: " + errorText(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(folder, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        CloseHandle(folder);
        *error = path + ": cannot open the folder: " + std::strerror(ENOTDIR);
        return false;
    }
    folder_ = reinterpret_cast<std::intptr_t>(folder);
    return true;
}

bool ExtractTarget::write(const std::vector<std::string>& parts, const std::uint8_t* bytes,
                          std::size_t count, std::string* error) {
    return writeEntry(reinterpret_cast<HANDLE>(folder_), parts, bytes, count, error);
}

// Entries and values go out as the bytes they are, as on Linux: no line ending is changed.
void useBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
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
    text_ = linesOf(file);
    std::fclose(file);
    file_ = nullptr;
}

}  // namespace gamekit::cli
