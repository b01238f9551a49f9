// Helpers shared by the test suites: temporary folders, whole files, and running programs.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace gamekit::testing {

// A fresh folder under the system's temporary folder, removed with its contents at the end of
// its scope.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Creates folders under base so that the path returned, the deepest of them, has exactly length
// characters (at least base's length + 2).
std::string folderOfLength(const std::string& base, std::size_t length);

std::string readFile(const std::string& path);
bool fileExists(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void copyFile(const std::string& from, const std::string& to);  // keeps the mode bits

// A host path in the framework's absolute form (slashes turned into backslashes).
std::string handheld(const std::string& hostPath);

struct RunResult {
    int exitCode = -1;  // 128 + signal when killed by a signal
    std::string out;
    std::string err;
};

// Runs a program to its end with the given arguments (argv[0] first), standard input from
// input, in folder (when not empty), with extra environment settings NAME=VALUE.
RunResult run(const std::vector<std::string>& argv, const std::string& input = "",
              const std::string& folder = "", const std::vector<std::string>& environment = {});

// Sets a variable of this process's environment, for the framework and the programs it starts.
void setEnvironment(const char* name, const char* value);

// 8-bit text as the framework widens it for the platform: each byte one UTF-16 unit.
std::u16string units(const std::string& bytes);

// The folder of the running test program as the framework names it (the program's full name
// before its last separator: on Windows with its drive letter and backslashes).
std::string programFolder();

// This process's id, for names that no other test process uses.
long processId();

// What a program file's name ends in: ".exe" on Windows, nothing on Linux.
extern const char* const kProgramEnding;

// Whether the file system takes two names that differ in letter case alone for one file.
bool fileNamesIgnoreCase();

// Why no program whose full name takes more than 259 characters can be started here, or null
// where one can: Windows starts none (CreateProcessW does not find it).
const char* whyNoLongProgramNames();

// A device that takes no byte, as the framework names it ("\dev\full"), or null where there is
// none: Windows has no such device (and under Wine the name would reach the build machine's).
const char* fullDevice();

// Makes a fresh folder whose name in the framework's absolute form has exactly 18 characters
// ("\tmp\gkpack-XXXXXX"), for names that must stay short; returns it as a host path. The caller
// removes it.
std::string makeShortFolder();

// A read-only stream over bytes that tells how far its reader has gone into them, for tests of
// readers that must stop early. On Linux the stream is the program's own and counts every byte
// the C library took (its buffer included); Windows has no such streams, so there the bytes lie
// in a temporary file that goes when the stream is closed, and the count is the stream's
// position. The stream is closed with std::fclose, by the caller or by whoever it is handed to.
class CountedStream {
  public:
    explicit CountedStream(std::string bytes);
    ~CountedStream();
    CountedStream(const CountedStream&) = delete;
    CountedStream& operator=(const CountedStream&) = delete;

    std::FILE* file() const { return file_; }  // null when it could not be made
    // How far into the bytes the reader has gone; asked while the stream is open.
    std::size_t reached() const;

    struct Source;

  private:
    Source* source_;
    std::FILE* file_ = nullptr;
};

// The emulator that runs this suite (GAMEKIT_TEST_EMULATOR, which the build sets on every test
// of a cross build), or null when the suite runs on the processor it was built for.
const char* testEmulator();

// Why a test that runs a program under a tight limit of address space (ulimit -v) skips under
// qemu-user: the emulator maps its own code buffer of 128 MiB inside the program's limit.
inline constexpr const char* kAddressLimitUnderEmulator =
    "the emulator's own code buffer does not fit in the limit of address space that the "
    "program runs under";

}  // namespace gamekit::testing

// Skips a test that cannot run under an emulator, saying which emulator and why. The empty
// branch keeps an else after the macro with the caller's own if.
#define GAMEKIT_SKIP_UNDER_EMULATOR(why)                                                        \
    if (const char* gamekit_emulator = ::gamekit::testing::testEmulator(); !gamekit_emulator) { \
    } else                                                                                      \
        GTEST_SKIP() << "cannot run under the emulator " << gamekit_emulator << ": " << why
