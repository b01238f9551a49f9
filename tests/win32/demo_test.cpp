// The demo game on Windows, as the user ends it: Escape pressed in its window, or the window
// closed from the desktop. The game runs from a copy of the build's game folder; the key and
// the close come as the system delivers them, posted to its window from this process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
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

// The game started from a copy of the build's game folder, with its lines going to out.txt
// there, which this process reads once it has ended; its window, polled for, since no event of
// the system says that another process made one.
struct StartedGame {
    HANDLE process = nullptr;
    HWND window = nullptr;
};

StartedGame startGame(const testing::TempFolder& folder) {
    StartedGame game;
    for (const char* name : {"install.dat", "data.pak", "game.ini"}) {
        testing::copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + name, folder.file(name));
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileW(wideOf(folder.file("out.txt")).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return game;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION started = {};
    const std::wstring program = wideOf(folder.file("install.dat"));
    std::wstring line = L"\"" + program + L"\"";
    const bool ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &started);
    CloseHandle(out);
    if (!ok) return game;
    CloseHandle(started.hThread);
    game.process = started.hProcess;
    const ULONGLONG end = GetTickCount64() + kPatience;
    while (game.window == nullptr && GetTickCount64() < end &&
           WaitForSingleObject(game.process, 20) == WAIT_TIMEOUT) {
        game.window = FindWindowW(L"game", L"game");
    }
    return game;
}

// The game's exit code once it has ended, or -1 when it is still there after the patience.
long endOf(StartedGame& game) {
    DWORD code = 1;
    const bool ended = WaitForSingleObject(game.process, kPatience) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(game.process, &code);
    if (!ended) TerminateProcess(game.process, 1);
    CloseHandle(game.process);
    game.process = nullptr;
    return ended ? static_cast<long>(code) : -1;
}

class DemoOnWindows : public ::testing::TestWithParam<Ending> {};

TEST_P(DemoOnWindows, EndsFromItsWindowAndTakesItWith) {
    testing::TempFolder folder;
    StartedGame game = startGame(folder);
    ASSERT_NE(game.process, nullptr);
    ASSERT_NE(game.window, nullptr) << testing::readFile(folder.file("out.txt"));
    PostMessageW(game.window, GetParam().message, GetParam().wParam, 0);

    EXPECT_EQ(endOf(game), 0) << "-1: the game is still there";
    const std::string said = testing::readFile(folder.file("out.txt"));
    EXPECT_NE(said.find(GetParam().said), std::string::npos) << said;
    EXPECT_EQ(FindWindowW(L"game", L"game"), nullptr);
    EXPECT_TRUE(testing::fileExists(folder.file("screen.bmp")));
}

// The window's inside, where the title screen is drawn, is the picture's size: its frame and
// title bar come on top of it, and cut nothing off.
TEST(DemoWindow, ShowsTheWholePicture) {
    testing::TempFolder folder;
    StartedGame game = startGame(folder);
    ASSERT_NE(game.process, nullptr);
    ASSERT_NE(game.window, nullptr) << testing::readFile(folder.file("out.txt"));
    // The screen bitmap is written under its name once the window has its size for it.
    const ULONGLONG end = GetTickCount64() + kPatience;
    while (!testing::fileExists(folder.file("screen.bmp")) && GetTickCount64() < end &&
           WaitForSingleObject(game.process, 20) == WAIT_TIMEOUT) {
    }
    const std::string bitmap = testing::readFile(folder.file("screen.bmp"));
    RECT inside = {};
    RECT outside = {};
    const bool measured =
        GetClientRect(game.window, &inside) && GetWindowRect(game.window, &outside);
    PostMessageW(game.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(endOf(game), 0) << testing::readFile(folder.file("out.txt"));

    ASSERT_GE(bitmap.size(), 26u) << testing::readFile(folder.file("out.txt"));
    auto field = [&bitmap](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i) {
            value =
                value << 8 | static_cast<unsigned char>(bitmap[at + static_cast<std::size_t>(i)]);
        }
        return static_cast<std::int32_t>(value);
    };
    const std::int32_t width = field(18);
    const std::int32_t height = field(22) < 0 ? -field(22) : field(22);
    ASSERT_TRUE(measured);
    EXPECT_EQ(inside.right - inside.left, width);
    EXPECT_EQ(inside.bottom - inside.top, height);
    // The style has a title bar: the window is taller than its inside.
    EXPECT_GT(outside.bottom - outside.top, height);
}

// Two launchers started in the same instant start the game once. Both run in a job, which
// their games join too: the job's messages count every process that ever ran in it, until the
// last one has ended.
TEST(DemoLaunchers, TwoStartedAtOnceStartOneGame) {
    constexpr int kPairs = 6;
    testing::TempFolder folder;
    for (const char* name : {"start.exe", "install.dat", "data.pak"}) {
        testing::copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + name, folder.file(name));
    }
    testing::writeFile(folder.file("game.ini"), "[game]\r\nstay=1\r\n");
    const std::wstring program = wideOf(folder.file("start.exe"));
    for (int pair = 0; pair < kPairs; ++pair) {
        HANDLE job = CreateJobObjectW(nullptr, nullptr);
        HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
        ASSERT_NE(job, nullptr);
        ASSERT_NE(port, nullptr);
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, port};
        ASSERT_TRUE(SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation,
                                            &association, sizeof association));
        PROCESS_INFORMATION launchers[2] = {};
        for (PROCESS_INFORMATION& launcher : launchers) {
            STARTUPINFOW startup = {};
            startup.cb = sizeof startup;
            std::wstring line = L"\"" + program + L"\"";
            ASSERT_TRUE(CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                                       CREATE_SUSPENDED, nullptr, nullptr, &startup, &launcher));
            ASSERT_TRUE(AssignProcessToJobObject(job, launcher.hProcess));
        }
        for (PROCESS_INFORMATION& launcher : launchers) ResumeThread(launcher.hThread);
        int processes = 0;
        bool allEnded = false;
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED detail = nullptr;
        while (!allEnded && GetQueuedCompletionStatus(port, &message, &key, &detail, kPatience)) {
            if (message == JOB_OBJECT_MSG_NEW_PROCESS) ++processes;
            allEnded = message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO;
        }
        for (PROCESS_INFORMATION& launcher : launchers) {
            DWORD code = 1;
            EXPECT_TRUE(GetExitCodeProcess(launcher.hProcess, &code) && code == 0);
            CloseHandle(launcher.hThread);
            CloseHandle(launcher.hProcess);
        }
        CloseHandle(port);
        CloseHandle(job);
        ASSERT_TRUE(allEnded) << "pair " << pair << ": something still runs";
        EXPECT_EQ(processes, 3) << "pair " << pair << ": two launchers and one game";
        if (processes != 3) break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    UserEndings, DemoOnWindows,
    ::testing::Values(Ending{"Escape", WM_KEYDOWN, VK_ESCAPE, "game: ending early: Escape"},
                      Ending{"Close", WM_CLOSE, 0, "game: ending early: its window closed"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace gamekit
