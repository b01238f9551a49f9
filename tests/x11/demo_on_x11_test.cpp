// The demo's game folder on an X server: the game shows its title screen in its window, pixel
// for pixel the screen.bmp that it writes, and while its window is there a second start of the
// launcher does nothing; Escape in its window, or a close from the window manager, ends it.
// GoogleTest comes before Xlib, whose macros None and Bool would rename its own names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"
#include "tests/x11/x11_support.h"

namespace gamekit::testing {
namespace {

std::int32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return static_cast<std::int32_t>(value);
}

// The pixels of a 24-bit BMP file as an image, rows top first; empty when it is not one.
RgbImage readBmp24(const std::string& bytes) {
    RgbImage image;
    if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return image;
    const std::int32_t offset = le32(bytes, 10);
    const std::int32_t width = le32(bytes, 18);
    const std::int32_t height = le32(bytes, 22);
    const int bits = static_cast<unsigned char>(bytes[28]) | static_cast<unsigned char>(bytes[29])
                                                                 << 8;
    const std::int32_t rows = height < 0 ? -height : height;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    if (bits != 24 || width <= 0 || rows == 0 || offset < 54 ||
        bytes.size() < static_cast<std::size_t>(offset) + stride * rows) {
        return image;
    }
    image.width = width;
    image.height = rows;
    for (std::int32_t y = 0; y < rows; ++y) {
        std::size_t row =
            static_cast<std::size_t>(offset) + stride * (height < 0 ? y : rows - 1 - y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t at = row + static_cast<std::size_t>(x) * 3;
            image.rgb.push_back(static_cast<std::uint8_t>(bytes[at + 2]));
            image.rgb.push_back(static_cast<std::uint8_t>(bytes[at + 1]));
            image.rgb.push_back(static_cast<std::uint8_t>(bytes[at]));
        }
    }
    return image;
}

class DemoOnX11 : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!useTestDisplay(&why)) {
            if (std::getenv("CI") != nullptr) FAIL() << "no X display for the x11 tests: " << why;
            GTEST_SKIP() << "no X display for the x11 tests: " << why;
        }
        game_ = base_.file("game");
        std::filesystem::create_directory(game_);
        for (const char* name : {"start", "install.dat", "data.pak", "game.ini"}) {
            copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + name, game_ + "/" + name);
        }
        // Long enough for any test; the test ends the game itself.
        RunResult set =
            run({GAMEKIT_TOOL_PATH, "ini", "set", game_ + "/game.ini", "game", "stay", "3600"});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }

    PrivateDesktop desktop_;
    TempFolder base_;
    std::string game_;
};

TEST_F(DemoOnX11, TheGameShowsItsTitleScreenInItsWindowAndASecondStartDoesNothing) {
    Started launcher({game_ + "/start"});
    // The game inherits the launcher's standard output and says when its screen is written,
    // which it does once the title screen is in its window.
    long gamePid = 0;
    bool written = false;
    std::string line;
    while (!written && launcher.readLine(&line)) {
        std::sscanf(line.c_str(), "game: started as process %ld", &gamePid);
        written = line.find("title screen written to") != std::string::npos;
    }
    // The game stays for an hour: it is ended however the test ends.
    struct GameEnder {
        long pid;
        ~GameEnder() {
            if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
        }
    } ender{gamePid};
    ASSERT_TRUE(written) << "last line: " << line;
    ASSERT_GT(gamePid, 0);
    EXPECT_EQ(launcher.wait(), 0);

    Window window = waitForWindow([](Window w) {
        return classOf(w) == "game" && propertyBytes(w, "_NET_WM_NAME") == "game" && isViewable(w);
    });
    ASSERT_NE(window, None);
    RgbImage shown = capture(window);
    EXPECT_TRUE(writePng(screenshotPath("demo-game-window.png"), shown));
    RgbImage screen = readBmp24(readFile(game_ + "/screen.bmp"));
    ASSERT_GT(screen.width, 0) << "screen.bmp is a 24-bit BMP";
    EXPECT_EQ(shown.width, screen.width);
    EXPECT_EQ(shown.height, screen.height);
    int wrong = 0;
    for (int y = 0; y < std::min(shown.height, screen.height); ++y) {
        for (int x = 0; x < std::min(shown.width, screen.width); ++x) {
            if (shown.at(x, y) != screen.at(x, y)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels of the window that differ from screen.bmp";

    RunResult second = run({game_ + "/start"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "") << "no second game";
    EXPECT_EQ(second.err, "");

    ASSERT_EQ(kill(static_cast<pid_t>(gamePid), SIGTERM), 0);
    ender.pid = 0;
    EXPECT_TRUE(waitForEnd(static_cast<pid_t>(gamePid)));
    EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << "its window went with it";
}

// How the user ends the game from its window: Escape pressed in it (by xdotool, as a key event
// sent to the window; the press alone, since the window is gone before a release), or the window
// manager's close (WM_DELETE_WINDOW, as a window manager sends it).
struct Ending {
    const char* name;
    bool byEscape;
    const char* said;
};

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

class DemoEndsFromItsWindow : public DemoOnX11, public ::testing::WithParamInterface<Ending> {};

TEST_P(DemoEndsFromItsWindow, AndTakesItsWindowWithIt) {
    Started launcher({game_ + "/start"});
    long gamePid = 0;
    bool written = false;
    std::string line;
    while (!written && launcher.readLine(&line)) {
        std::sscanf(line.c_str(), "game: started as process %ld", &gamePid);
        written = line.find("title screen written to") != std::string::npos;
    }
    struct GameEnder {
        long pid;
        ~GameEnder() {
            if (pid > 0) kill(static_cast<pid_t>(pid), SIGTERM);
        }
    } ender{gamePid};
    ASSERT_TRUE(written) << "last line: " << line;
    // The launcher's own marker window has the same class and title: it goes first.
    EXPECT_EQ(launcher.wait(), 0);
    Window window = waitForWindow([](Window w) {
        return classOf(w) == "game" && propertyBytes(w, "_NET_WM_NAME") == "game" && isViewable(w);
    });
    ASSERT_NE(window, None);

    Display* d = testDisplay();
    if (GetParam().byEscape) {
        RunResult pressed =
            run({"/usr/bin/xdotool", "keydown", "--window", std::to_string(window), "Escape"}, "",
                "", {std::string("DISPLAY=") + DisplayString(d)});
        ASSERT_EQ(pressed.exitCode, 0) << pressed.err;
    } else {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = window;
        close.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, window, False, NoEventMask, &close);
        XFlush(d);
    }
    bool said = false;
    while (!said && launcher.readLine(&line)) said = line == GetParam().said;
    EXPECT_TRUE(said) << "last line: " << line;
    ASSERT_TRUE(waitForEnd(static_cast<pid_t>(gamePid)));
    ender.pid = 0;
    EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << "its window went with it";
}

INSTANTIATE_TEST_SUITE_P(
    UserEndings, DemoEndsFromItsWindow,
    ::testing::Values(Ending{"Escape", true, "game: ending early: Escape"},
                      Ending{"Close", false, "game: ending early: its window closed"}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// An X server resets when its last client leaves, and refuses connections for a moment while it
// does: a game started right after another one ended, on a server with no other client, meets
// that, and must still get its window.
TEST(DemoOnALoneX11Server, EveryGameStartedRightAfterTheLastOneEndedGetsItsWindow) {
    pid_t server = -1;
    std::string why;
    const std::string name = startXvfb(&server, &why);
    if (name.empty()) {
        if (std::getenv("CI") != nullptr) FAIL() << "no X server for the x11 tests: " << why;
        GTEST_SKIP() << why;
    }
    TempFolder base;
    const std::string game = base.file("game");
    std::filesystem::create_directory(game);
    for (const char* file : {"start", "install.dat", "data.pak", "game.ini"}) {
        copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + file, game + "/" + file);
    }
    RunResult set = run({GAMEKIT_TOOL_PATH, "ini", "set", game + "/game.ini", "game", "stay", "0"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const std::vector<std::string> environment = {"DISPLAY=" + name, "GAMEKIT_PLATFORM=x11"};
    // Each start returns once its game has ended and let go of the output it inherited.
    for (int start = 0; start < 30; ++start) {
        SCOPED_TRACE(start);
        RunResult started = run({game + "/start"}, "", "", environment);
        EXPECT_EQ(started.exitCode, 0);
        EXPECT_EQ(started.err, "");
        EXPECT_NE(started.out.find("game: title screen written to"), std::string::npos)
            << started.out;
    }
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
}

}  // namespace
}  // namespace gamekit::testing
