// Helpers shared by the test suites: temporary folders, whole files, and running programs.
#pragma once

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
