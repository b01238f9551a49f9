// The launcher run as a user runs it: the built start copied into a fresh game folder, with
// the probe program as install.dat reporting how it was started.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"

namespace gamekit::testing {
namespace {

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        game_ = base_.file("Game Folder");
        report_ = base_.file("report");
        std::filesystem::create_directory(game_);
        std::filesystem::create_directory(report_);
        copyFile(GAMEKIT_START_PATH, game_ + "/start");
        setenv("GAMEKIT_PROBE_REPORT", report_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("GAMEKIT_PROBE_REPORT");
        unsetenv("GAMEKIT_PROBE_WAIT");
    }

    void installGame() { copyFile(GAMEKIT_PROBE_PATH, gamePath()); }
    std::string gamePath() const { return game_ + "/install.dat"; }
    bool gameStarted() const { return fileExists(report_ + "/arguments"); }

    // The launcher as a user starts it; it returns once the launcher has ended and a game that
    // it started has let go of the standard streams it inherited.
    RunResult launch(const std::vector<std::string>& arguments = {},
                     const std::string& folder = "") {
        std::vector<std::string> argv = {game_ + "/start"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run(argv, "", folder);
    }

    PrivateDesktop desktop_;
    TempFolder base_;
    std::string game_;
    std::string report_;
};

TEST_F(LauncherTest, AGameThatCannotStartShowsOneBoxAndExitsZero) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"no install.dat", [](const std::string&) {}},
        {"install.dat not executable",
         [](const std::string& path) {
             copyFile(GAMEKIT_PROBE_PATH, path);
             chmod(path.c_str(), 0644);
         }},
        {"install.dat not a program",
         [](const std::string& path) {
             writeFile(path, "just some bytes\n");
             chmod(path.c_str(), 0755);
         }},
        {"install.dat a folder", [](const std::string& path) { mkdir(path.c_str(), 0755); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(gamePath());
        c.make(gamePath());
        RunResult result = launch();
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, "CreateProcess: install.dat\n") << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        EXPECT_FALSE(gameStarted()) << c.what;
        // The marker of a failed run goes with its process and stops no later run.
        EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << c.what;
    }
}

// A long install path is never cut into the path of another program: where the full name
// does not fit, the start fails as for a missing game, and the program that a cut name would
// have named (install.dat of a parent folder, or "install" beside the launcher) stays put.
TEST_F(LauncherTest, ALongInstallPathStartsNoOtherProgram) {
    struct Case {
        const char* what;
        std::string folder;  // where the launcher lies
        std::string decoy;   // the program a cut name would start
    };
    const std::string deep = folderOfLength(base_.file("parent"), 280);
    const std::string beside = folderOfLength(base_.file("beside"), 247);
    const Case cases[] = {
        {"the launcher's name does not fit", deep,
         std::filesystem::path(deep).parent_path().string() + "/install.dat"},
        {"the game's path does not fit", beside, beside + "/install"},
    };
    for (const Case& c : cases) {
        copyFile(GAMEKIT_START_PATH, c.folder + "/start");
        copyFile(GAMEKIT_PROBE_PATH, c.decoy);
        RunResult result = run({c.folder + "/start"});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.err, "CreateProcess: install.dat\n") << c.what;
        EXPECT_FALSE(gameStarted()) << c.what;
    }
}

TEST_F(LauncherTest, AGameWindowHeldElsewhereStopsTheStart) {
    installGame();
    HeldWindow held("game", "game");
    ASSERT_TRUE(held.ready());
    RunResult result = launch();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(gameStarted());
    EXPECT_EQ(desktop_.files().size(), 1u) << "only the held window";
    EXPECT_EQ(held.release(), 0);

    // Once the window is gone, the launcher starts the game again.
    EXPECT_EQ(launch().exitCode, 0);
    EXPECT_TRUE(gameStarted());
}

// A launcher that keeps the start's lock for good (stopped or hung while it holds it) holds up
// no later start: past the bound of its wait, the launcher starts the game unguarded, as where
// the lock cannot be had at all.
TEST_F(LauncherTest, AStartLockThatIsNeverLetGoHoldsUpNoStart) {
    installGame();
    LockHandle held = acquireNamedLock(u"gamekit launcher start", 0);
    ASSERT_NE(held, nullptr);
    std::future<RunResult> launched = std::async(std::launch::async, [this] { return launch(); });
    const bool ended = launched.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // Let go in any case, so that a launcher that waits without end goes on and ends.
    releaseNamedLock(held);
    EXPECT_TRUE(ended) << "the launcher waited for the lock without end";
    RunResult result = launched.get();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(gameStarted());
    EXPECT_TRUE(desktop_.files().empty()) << "the launcher removed its marker window";
}

TEST_F(LauncherTest, AWindowWithOnlyTheClassOrOnlyTheTitleDoesNotStopIt) {
    installGame();
    struct Case {
        const char* className;
        const char* title;
    };
    for (Case c : {Case{"game", "other"}, Case{"other", "game"}, Case{"game", "game "}}) {
        std::filesystem::remove(report_ + "/arguments");
        HeldWindow held(c.className, c.title);
        ASSERT_TRUE(held.ready());
        RunResult result = launch();
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(gameStarted()) << c.className << " / " << c.title;
        EXPECT_EQ(held.release(), 0);
    }
}

TEST_F(LauncherTest, TheGameRunsOnAfterTheLauncherHasEnded) {
    installGame();
    std::string fifo = base_.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("GAMEKIT_PROBE_WAIT", fifo.c_str(), 1);
    RunResult result = launch();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "");
    ASSERT_TRUE(gameStarted());
    // The configured command line is empty: the game gets its own path only.
    EXPECT_EQ(probeArguments(report_), std::vector<std::string>{gamePath()});
    EXPECT_EQ(probeReport(report_, "session"), "own\n");
    EXPECT_EQ(probeReport(report_, "descriptors"), "0 1 2\n");
    EXPECT_TRUE(desktop_.files().empty()) << "the launcher removed its marker window";
    EXPECT_EQ(findWindow(u"game", u"game"), nullptr);

    pid_t game = std::atoi(probeReport(report_, "pid").c_str());
    ASSERT_GT(game, 0);
    EXPECT_TRUE(releaseWaitingProbe(fifo)) << "the game still runs after the launcher's end";
    EXPECT_TRUE(waitForEnd(game));
}

TEST_F(LauncherTest, TheGameBesideTheLauncherStartsWhateverTheFolderAndArguments) {
    installGame();
    // A decoy in the current folder: the launcher must not take it.
    TempFolder elsewhere;
    copyFile(GAMEKIT_PROBE_PATH, elsewhere.file("install.dat"));
    struct Case {
        std::vector<std::string> arguments;
        std::string folder;
    };
    const Case cases[] = {
        {{}, elsewhere.path()},
        {{"-x", "install.dat", "--help"}, ""},
        {{"\\other\\install.dat"}, elsewhere.path()},
        {{}, "/"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(report_ + "/arguments");
        RunResult result = launch(c.arguments, c.folder);
        EXPECT_EQ(result.exitCode, 0) << c.folder;
        EXPECT_EQ(result.err, "") << c.folder;
        EXPECT_EQ(probeArguments(report_), std::vector<std::string>{gamePath()}) << c.folder;
        EXPECT_TRUE(desktop_.files().empty());
    }
}

TEST_F(LauncherTest, AShellScriptGameStartsToo) {
    writeFile(gamePath(),
              "#!/bin/sh\n"
              "printf '%s|' \"$0\" \"$@\" > \"$GAMEKIT_PROBE_REPORT/script\"\n");
    chmod(gamePath().c_str(), 0755);
    RunResult result = launch({"ignored"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(readFile(report_ + "/script"), gamePath() + "|");
}

TEST_F(LauncherTest, TheConfiguredCommandLineReachesTheGameSplit) {
    installGame();
    copyFile(GAMEKIT_START_WITH_ARGUMENTS_PATH, game_ + "/start");
    RunResult result = launch();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> expected = {
        gamePath(),   "-level",      "3",
        "two words",  "a\\\"b",      "c\\d e",
        "semi;colon", "${HOME}",     "@GAME_COMMAND_LINE_LITERAL@",
        "'single'",   "caf\xC3\xA9",
    };
    EXPECT_EQ(probeArguments(report_), expected);
}

// The shared libraries that a run looked for or loaded, as the loader names them on its
// standard error with LD_DEBUG=libs: one name or path a line of the report.
std::vector<std::string> librariesOf(const std::string& err) {
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find('\n', at);
        if (end == std::string::npos) end = err.size();
        const std::string line = err.substr(at, end - at);
        at = end + 1;
        for (const char* mark : {"find library=", "calling init: "}) {
            const std::size_t found = line.find(mark);
            if (found == std::string::npos) continue;
            const std::size_t from = found + std::strlen(mark);
            names.push_back(line.substr(from, line.find(' ', from) - from));
        }
    }
    return names;
}

void setOrUnset(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

bool isXLibrary(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    return name.rfind("libX", 0) == 0 || name.rfind("libxcb", 0) == 0;
}

// The X11 backend opens libX11 when it is tried: a launcher, a game and the tool on the host
// backend load no X library, whether the host backend was asked for (with a display named) or
// chosen for want of one.
TEST_F(LauncherTest, OnTheHostBackendNoXLibraryIsLoaded) {
    installGame();
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        const char* platform;  // GAMEKIT_PLATFORM, or null for none
        const char* display;   // DISPLAY, or null for none
    };
    const Case cases[] = {
        {"the launcher and its game, the host asked for", {game_ + "/start"}, "host", ":0"},
        {"the launcher and its game, no display", {game_ + "/start"}, nullptr, nullptr},
        {"the tool, the host asked for", {GAMEKIT_TOOL_PATH, "window", "list"}, "host", ":0"},
        {"the tool, no display", {GAMEKIT_TOOL_PATH, "window", "list"}, nullptr, nullptr},
    };
    const char* platform = std::getenv("GAMEKIT_PLATFORM");
    const std::string savedPlatform = platform != nullptr ? platform : "";
    const char* display = std::getenv("DISPLAY");
    const std::string savedDisplay = display != nullptr ? display : "";
    for (const Case& c : cases) {
        setOrUnset("GAMEKIT_PLATFORM", c.platform);
        setOrUnset("DISPLAY", c.display);
        std::filesystem::remove(report_ + "/arguments");
        RunResult result = run(c.argv, "", "", {"LD_DEBUG=libs"});
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(gameStarted(), c.argv[0] == game_ + "/start") << c.what;
        const std::vector<std::string> libraries = librariesOf(result.err);
        // The loader did report: the C library at least is named.
        EXPECT_FALSE(libraries.empty()) << c.what << ": " << result.err;
        for (const std::string& library : libraries) {
            EXPECT_FALSE(isXLibrary(library)) << c.what << " loaded " << library;
        }
    }
    setOrUnset("GAMEKIT_PLATFORM", platform != nullptr ? savedPlatform.c_str() : nullptr);
    setOrUnset("DISPLAY", display != nullptr ? savedDisplay.c_str() : nullptr);
}

#if GAMEKIT_TEST_X11
// A build with the X11 backend runs where libX11 cannot be had: asked for X11, it says why not
// and runs on the host backend (its message box printed, the host desktop's windows found).
// The loader finds the library of LD_LIBRARY_PATH first: one without Xlib's functions, and
// one that is no library at all.
TEST_F(LauncherTest, WithoutALoadableLibX11TheHostBackendRunsAndSaysWhy) {
#if GAMEKIT_TEST_X11_BY_RUN_PATH
    GTEST_SKIP() << "the build's run path names the sysroot's libX11, which the loader takes "
                    "before LD_LIBRARY_PATH";
#endif
    TempFolder broken;
    writeFile(broken.file("libX11.so.6"), "not a shared library\n");
    struct Case {
        const char* what;
        std::string folder;
        const char* reason;  // in the message
    };
    const Case cases[] = {
        {"a libX11 without Xlib's functions", GAMEKIT_STUB_X11_FOLDER,
         "libX11.so.6 has no XChangeProperty"},
        {"a libX11 that is no library", broken.path(), "libX11.so.6"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> environment = {"GAMEKIT_PLATFORM=x11",
                                                      "LD_LIBRARY_PATH=" + c.folder};
        std::filesystem::remove(gamePath());
        RunResult result = run({game_ + "/start"}, "", "", environment);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        const std::string said = "gamekit: the x11 platform cannot be used here (";
        ASSERT_EQ(result.err.rfind(said, 0), 0u) << c.what << ": " << result.err;
        const std::size_t lineEnd = result.err.find('\n');
        const std::string message = result.err.substr(0, lineEnd);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_EQ(message.substr(message.size() - std::strlen("); using host")), "); using host");
        EXPECT_EQ(result.err.substr(lineEnd + 1), "CreateProcess: install.dat\n") << c.what;

        HeldWindow held("game", "game");
        ASSERT_TRUE(held.ready());
        result = run({GAMEKIT_TOOL_PATH, "window", "list"}, "", "", environment);
        EXPECT_EQ(result.exitCode, 0) << c.what;
        EXPECT_EQ(result.out, held.line() + "\n") << c.what;
        EXPECT_EQ(result.err.rfind(said, 0), 0u) << c.what << ": " << result.err;
        EXPECT_EQ(held.release(), 0);
    }
}
#endif

}  // namespace
}  // namespace gamekit::testing
