// test_support.h on Windows: folders, files and programs through the system's own calls.
// Paths are the tests' 8-bit text, each byte one unit of the system's wide text.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// Going through unsigned char keeps byte 0xE9 as unit 0x00E9; a signed char would widen to 0xFFE9.
std::wstring wideOf(const std::string& text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// A path on the current drive without its drive letter, the form of the framework's absolute
// paths; a path on another drive keeps its letter.
std::string withoutCurrentDrive(const std::string& path) {
    wchar_t current[MAX_PATH];
    // With C: as the current drive, c:\work\a becomes \work\a, while D:\work\a comes back
    // unchanged. Callers compare the result with the argument to tell the two cases apart.
    if (GetCurrentDirectoryW(MAX_PATH, current) >= 2 && path.size() >= 2 && path[1] == ':' &&
        std::towupper(current[0]) == std::towupper(static_cast<unsigned char>(path[0]))) {
        return path.substr(2);
    }
    return path;
}

// A command line that the program's startup code splits back into argv.
std::wstring quoted(const std::string& argument) {
    // The quotes are put round every argument, so that an empty one or one with spaces stays a
    // single argument.
    std::wstring out = L"\"";
    // Backslashes are held back until the next character is known, because they are special only
    // in front of a quote.
    int backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Doubling keeps the backslashes themselves and the extra one escapes the quote: one
        // backslash and a quote become three backslashes and a quote.
        if (c == '"') backslashes = backslashes * 2 + 1;
        out.append(static_cast<std::size_t>(backslashes), L'\\');
        backslashes = 0;
        out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    }
    // The closing quote follows these, so they are doubled; otherwise an argument ending in a
    // backslash would escape that quote and run into the next argument.
    out.append(static_cast<std::size_t>(backslashes * 2), L'\\');
    return out + L"\"";
}

// TRUE in the security attributes lets a child inherit the handle. Writing empties or creates the
// file, while reading needs it to exist.
HANDLE inheritable(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    return CreateFileW(wideOf(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

TempFolder::TempFolder() {
    // Shared by all objects, so that one process does not try the same name twice.
    static unsigned next = 0;
    // The framework's absolute paths have no drive: the folder must be on the current drive.
    // Where the system's temporary folder is not (Wine's C: beside a current folder on Z:),
    // the current folder serves.
    std::string base = std::filesystem::temp_directory_path().string();
    if (withoutCurrentDrive(base) == base) base = std::filesystem::current_path().string();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string candidate = base + "\\gamekit-test-" + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(++next);
        // Creation fails when the name is taken, perhaps by a folder left from an earlier process
        // with the same id, and the next number is tried.
        if (CreateDirectoryW(wideOf(candidate).c_str(), nullptr)) {
            path_ = withoutCurrentDrive(candidate);
            for (char& c : path_) {
                if (c == '\\') c = '/';
            }
            return;
        }
    }
    throw std::runtime_error("no temporary folder");
}

TempFolder::~TempFolder() {
    // Windows does not remove a file that is still held open without delete sharing; the folder
    // then stays behind and nothing is thrown.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string folderOfLength(const std::string& base, std::size_t length) {
    std::string path = base;
    std::filesystem::create_directories(path);
    while (path.size() < length) {
        std::size_t left = length - path.size() - 1;
        // With 402 left the parts are 200, 150 and 50: after the first, 201 are left, and another
        // 200 would leave room for a slash alone.
        std::size_t part = left > 200 ? (left - 200 < 2 ? 150 : 200) : left;
        path += "/" + std::string(part, 'd');
        std::filesystem::create_directory(path);
    }
    return path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool fileExists(const std::string& path) {
    // A symbolic link is judged by its own attributes, whether or not its target exists.
    return GetFileAttributesW(wideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string handheld(const std::string& hostPath) {
    // The drive goes first, then the slashes turn: C:/game/data.pak becomes \game\data.pak when C:
    // is current.
    std::string path = withoutCurrentDrive(hostPath);
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Runs the program with files as its standard streams, so nothing has to be pumped while it works.
// An empty argv or a program that cannot be started leaves exitCode at -1 and both outputs empty.
RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::string& folder, const std::vector<std::string>& environment) {
    RunResult result;
    if (argv.empty()) return result;
    // Removes the stream files on return, so the outputs are copied into result before that.
    TempFolder streams;
    writeFile(streams.file("in"), input);
    HANDLE in = inheritable(streams.file("in"), false);
    HANDLE out = inheritable(streams.file("out"), true);
    HANDLE err = inheritable(streams.file("err"), true);

    std::wstring line;
    for (const std::string& argument : argv) line += (line.empty() ? L"" : L" ") + quoted(argument);
    // The environment block: this process's, then the extra settings.
    std::wstring block;
    // A block is a run of zero-terminated NAME=VALUE strings closed by one more zero. With no
    // extra settings it stays empty, and the null passed below makes the child inherit this
    // process's environment.
    if (!environment.empty()) {
        wchar_t* own = GetEnvironmentStringsW();
        // An empty string marks the end of the block, so the loop steps over each entry and its
        // zero until it meets one.
        for (const wchar_t* entry = own; *entry != 0; entry += wcslen(entry) + 1) {
            block += entry;
            block += L'\0';
        }
        FreeEnvironmentStringsW(own);
        for (const std::string& setting : environment) {
            block += wideOf(setting);
            block += L'\0';
        }
        block += L'\0';
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION started = {};
    // Naming the program apart from the command line means that no search path is used for it.
    const std::wstring program = wideOf(argv[0]);
    const std::wstring where = wideOf(folder);
    const bool ok =
        CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT, block.empty() ? nullptr : block.data(),
                       folder.empty() ? nullptr : where.c_str(), &startup, &started);
    // The child holds its own copies. These are closed before the result is checked, so that a
    // failed start releases them too.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!ok) return result;
    // There is no time limit; the output files are read only after the process has ended.
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
    // A crash gives a negative code: 0xC0000005, an access violation, becomes -1073741819.
    result.exitCode = static_cast<int>(code);
    result.out = readFile(streams.file("out"));
    result.err = readFile(streams.file("err"));
    return result;
}

std::u16string units(const std::string& bytes) {
    std::u16string out;
    for (unsigned char c : bytes) out += static_cast<char16_t>(c);
    return out;
}

void setEnvironment(const char* name, const char* value) {
    _putenv_s(name, value);
}

std::string programFolder() {
    // Far more room than MAX_PATH, since GetModuleFileNameW cuts a name that does not fit.
    std::wstring name(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    std::string folder;
    // Undoes the widening of wideOf for units up to 0xFF; higher ones lose their upper byte.
    for (DWORD i = 0; i < length; ++i) folder += static_cast<char>(name[i]);
    const std::size_t separator = folder.find_last_of('\\');
    return separator == std::string::npos ? std::string() : folder.substr(0, separator);
}

long processId() {
    return static_cast<long>(GetCurrentProcessId());
}

const char* const kProgramEnding = ".exe";

bool fileNamesIgnoreCase() {
    return true;
}

const char* whyNoLongProgramNames() {
    return "Windows starts no program whose full name takes more than 259 characters";
}

const char* fullDevice() {
    return nullptr;
}

std::string makeShortFolder() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static unsigned next = 0;
    // \tmp of the current drive, as on Linux; made when the drive has none.
    CreateDirectoryW(L"\\tmp", nullptr);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The counter changes the seed on each attempt, even within one clock tick.
        unsigned long long seed = (static_cast<unsigned long long>(GetCurrentProcessId()) << 20) ^
                                  GetTickCount64() ^ (++next * 2654435761ull);
        std::string path = "/tmp/gkpack-";
        for (int i = 0; i < 6; ++i) {
            // Takes the seed's base-36 digits, lowest first; sizeof counts the closing zero, hence
            // the - 1. A seed of 37 gives bbaaaa.
            path += kLetters[seed % (sizeof kLetters - 1)];
            seed /= sizeof kLetters - 1;
        }
        // Creating the folder is also the test that the name is free.
        if (CreateDirectoryW(wideOf(handheld(path)).c_str(), nullptr)) return path;
    }
    throw std::runtime_error("no short folder");
}

// Holds nothing, because the count here comes from the stream's own position.
struct CountedStream::Source {};

CountedStream::CountedStream(std::string bytes) : source_(nullptr) {
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    // Given 0 as its number, GetTempFileNameW picks a free name and creates the file, which the
    // call below opens again. Each early return leaves file_ null.
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"gk", 0, name) == 0) {
        return;
    }
    // Removed by the system with the stream's last handle, whoever closes it.
    HANDLE handle =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // The descriptor shares the handle's file pointer, so it is moved back to the start; otherwise
    // the reader would begin at the end of the bytes.
    if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != 0) {
        CloseHandle(handle);
        return;
    }
    // From here on the descriptor owns the handle: a later failure is undone by _close, not by
    // CloseHandle.
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        return;
    }
    file_ = _fdopen(descriptor, "rb");
    if (file_ == nullptr) _close(descriptor);
}

CountedStream::~CountedStream() = default;

std::size_t CountedStream::reached() const {
    // No stream, or a failed ftell, counts as 0.
    const long position = file_ != nullptr ? std::ftell(file_) : -1;
    return position < 0 ? 0 : static_cast<std::size_t>(position);
}

const char* testEmulator() {
    const char* emulator = std::getenv("GAMEKIT_TEST_EMULATOR");
    return emulator != nullptr && emulator[0] != 0 ? emulator : nullptr;
}

}  // namespace gamekit::testing
