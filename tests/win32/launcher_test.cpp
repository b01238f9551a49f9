// The launcher as a user runs it on Windows, watched from outside through the system's own
// calls: a held "game" window stops a second start; a missing install.dat shows one box
// captioned "CreateProcess" naming it, which another process closes; the game outlives the
// launcher with the configured command line. The game is the helper program (helper.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace gamekit {
namespace {

using testing::TempFolder;

constexpr DWORD kPatience = 30000;  // how long an expected event may take under Wine

std::wstring wideOf(const std::string& text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// A named event of this test's own, and its name for the helper.
struct NamedEvent {
    explicit NamedEvent(const std::wstring& role) {
        static unsigned next = 0;
        name = L"gamekit-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + role + L"-" +
               std::to_wstring(++next);
        handle = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    }
    ~NamedEvent() { CloseHandle(handle); }
    std::wstring name;
    HANDLE handle;
};

struct Started {
    HANDLE process = nullptr;
    DWORD id = 0;
};

Started startProgram(const std::string& path, const std::wstring& arguments = L"") {
    std::wstring line = L"\"" + wideOf(path) + L"\"" + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    Started started;
    if (CreateProcessW(wideOf(path).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &startup, &info)) {
        CloseHandle(info.hThread);
        started = {info.hProcess, info.dwProcessId};
    }
    return started;
}

// The exit code once the process has ended within the patience, else -1.
long exitCodeOf(const Started& started) {
    if (started.process == nullptr ||
        WaitForSingleObject(started.process, kPatience) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(started.process, &code);
    CloseHandle(started.process);
    return static_cast<long>(code);
}

struct BoxSearch {
    DWORD processId;
    std::vector<HWND> boxes;
};

BOOL CALLBACK collectBox(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<BoxSearch*>(parameter);
    wchar_t className[64] = {};
    wchar_t title[64] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 64);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && std::wstring(className) == L"#32770" &&
        std::wstring(title) == L"CreateProcess") {
        search->boxes.push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK appendText(HWND window, LPARAM parameter) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    *reinterpret_cast<std::wstring*>(parameter) += std::wstring(text) + L"\n";
    return TRUE;
}

class LauncherOnWindows : public ::testing::Test {
  protected:
    // A game folder with the launcher and, unless told otherwise, the helper as install.dat.
    void layOut(const char* launcher, bool withGame) {
        testing::copyFile(launcher, folder_.file("start.exe"));
        if (withGame) testing::copyFile(GAMEKIT_HELPER_PATH, folder_.file("install.dat"));
    }
    std::string start() const { return folder_.file("start.exe"); }

    TempFolder folder_;
};

TEST_F(LauncherOnWindows, AGameWindowHeldElsewhereStopsTheStart) {
    layOut(GAMEKIT_START_PATH, true);
    NamedEvent ready(L"ready"), release(L"release"), probeReady(L"probe");
    Started holder =
        startProgram(GAMEKIT_HELPER_PATH, L" hold game game " + ready.name + L" " + release.name);
    ASSERT_NE(holder.process, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready.handle, kPatience), WAIT_OBJECT_0);
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_READY", probeReady.name.c_str());

    EXPECT_EQ(exitCodeOf(startProgram(start())), 0);
    EXPECT_EQ(WaitForSingleObject(probeReady.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the game started although its window was there";
    EXPECT_FALSE(testing::fileExists(folder_.file("probe.txt")));

    SetEnvironmentVariableW(L"GAMEKIT_PROBE_READY", nullptr);
    SetEvent(release.handle);
    EXPECT_EQ(exitCodeOf(holder), 0);
}

TEST_F(LauncherOnWindows, AMissingGameShowsOneCreateProcessBoxAndExitsZero) {
    layOut(GAMEKIT_START_PATH, false);
    Started launcher = startProgram(start());
    ASSERT_NE(launcher.process, nullptr);

    // Polled, since no event of the system says that another process made a window; the wait
    // on the launcher ends the poll at once if it ends without a box.
    BoxSearch search = {launcher.id, {}};
    const ULONGLONG end = GetTickCount64() + kPatience;
    while (search.boxes.empty() && GetTickCount64() < end &&
           WaitForSingleObject(launcher.process, 20) == WAIT_TIMEOUT) {
        EnumWindows(&collectBox, reinterpret_cast<LPARAM>(&search));
    }
    ASSERT_EQ(search.boxes.size(), 1u) << "no box, or more than one";
    std::wstring texts;
    EnumChildWindows(search.boxes[0], &appendText, reinterpret_cast<LPARAM>(&texts));
    EXPECT_NE(texts.find(L"install.dat"), std::wstring::npos);

    PostMessageW(search.boxes[0], WM_CLOSE, 0, 0);
    EXPECT_EQ(exitCodeOf(launcher), 0);
}

TEST_F(LauncherOnWindows, TheGameOutlivesTheLauncherWithItsCommandLine) {
    layOut(GAMEKIT_START_WITH_ARGUMENTS_PATH, true);
    NamedEvent ready(L"ready"), release(L"release"), ended(L"ended");
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_READY", ready.name.c_str());
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_RELEASE", release.name.c_str());
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_ENDED", ended.name.c_str());
    const long launcherExit = exitCodeOf(startProgram(start()));
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_READY", nullptr);
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_RELEASE", nullptr);
    SetEnvironmentVariableW(L"GAMEKIT_PROBE_ENDED", nullptr);

    EXPECT_EQ(launcherExit, 0);
    ASSERT_EQ(WaitForSingleObject(ready.handle, kPatience), WAIT_OBJECT_0);
    // The launcher has ended and the game runs on until it is released.
    EXPECT_EQ(WaitForSingleObject(ended.handle, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    const std::string report = testing::readFile(folder_.file("probe.txt"));
    std::wstring line(reinterpret_cast<const wchar_t*>(report.data()), report.size() / 2);
    // The program's own quoted path, then the configured line, each of its bytes one unit as
    // the framework widens text (the é of the build setting is two bytes of UTF-8).
    const std::wstring game = L"install.dat\" -level 3 \"two words\" caf\u00c3\u00a9";
    ASSERT_GE(line.size(), game.size()) << "probe.txt holds too little";
    EXPECT_EQ(line.front(), L'"');
    EXPECT_EQ(line.substr(line.size() - game.size()), game);
    SetEvent(release.handle);
    EXPECT_EQ(WaitForSingleObject(ended.handle, kPatience), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace gamekit
