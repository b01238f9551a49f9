// The demo game on Windows, as the user ends it: Escape pressed in its window, or the window
// closed from the desktop. The game runs from a copy of the build's game folder; the key and
// the close come as the system delivers them, posted to its window from this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "tests/common/test_support.h"

namespace gamekit {
namespace {

constexpr DWORD kPatience = 30000;

std::wstring wideOf(const std::string& text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

struct Ending {
    const char* name;
    UINT message;
    WPARAM wParam;
    const char* said;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class DemoOnWindows : public ::testing::TestWithParam<Ending> {};

TEST_P(DemoOnWindows, EndsFromItsWindowAndTakesItWith) {
    testing::TempFolder folder;
    for (const char* name : {"install.dat", "data.pak", "game.ini"}) {
        testing::copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + name, folder.file(name));
    }
    // Its lines go to a file that this process reads once it has ended.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(wideOf(folder.file("out.txt")).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION game = {};
    const std::wstring program = wideOf(folder.file("install.dat"));
    std::wstring line = L"\"" + program + L"\"";
    ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &game));
    CloseHandle(out);
    CloseHandle(game.hThread);

    // Polled: no event of the system says that another process made a window.
    HWND window = nullptr;
    const ULONGLONG end = GetTickCount64() + kPatience;
    while (window == nullptr && GetTickCount64() < end &&
           WaitForSingleObject(game.hProcess, 20) == WAIT_TIMEOUT) {
        window = FindWindowW(L"game", L"game");
    }
    ASSERT_NE(window, nullptr) << testing::readFile(folder.file("out.txt"));
    PostMessageW(window, GetParam().message, GetParam().wParam, 0);

    ASSERT_EQ(WaitForSingleObject(game.hProcess, kPatience), WAIT_OBJECT_0)
        << "the game is still there";
    DWORD code = 1;
    GetExitCodeProcess(game.hProcess, &code);
    CloseHandle(game.hProcess);
    EXPECT_EQ(code, 0u);
    const std::string said = testing::readFile(folder.file("out.txt"));
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_EQ(FindWindowW(L"game", L"game"), nullptr);
    EXPECT_TRUE(testing::fileExists(folder.file("screen.bmp")));
}

INSTANTIATE_TEST_SUITE_P(
    UserEndings, DemoOnWindows,
    ::testing::Values(Ending{"Escape", WM_KEYDOWN, VK_ESCAPE, "game: ending early: Escape"},
                      Ending{"Close", WM_CLOSE, 0, "game: ending early: its window closed"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gamekit
