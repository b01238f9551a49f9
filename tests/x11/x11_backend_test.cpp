// The X11 backend on a real X server: windows that other programs find by class and title,
// their places, texts and pictures as the server has them, and the launcher's error box as a
// dialog that a key press, a click or the window manager's close ends.
// GoogleTest comes before Xlib, whose macros None and Bool would rename its own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamekit/platform/helpers.h"
#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"
#include "tests/x11/x11_support.h"

namespace gamekit::testing {
namespace {

// The two styles differ in one bit, 0x10000000: with it createWindow puts the window on the screen
// at once, without it the window exists unmapped until showWindow. The tests rely on this to tell
// "created hidden" from "shown".
constexpr std::uint32_t kHiddenStyle = 0x80C00000;
constexpr std::uint32_t kShownStyle = 0x90C00000;

// Takes the first executable of that name in three fixed folders and does not consult PATH. An
// empty string means not found, so a caller must test for it before running the result.
std::string toolPath(const char* name) {
    for (const char* folder : {"/usr/bin", "/usr/local/bin", "/bin"}) {
        std::string path = std::string(folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

// Where the X server has the window: its outer corner on the root and its size.
struct Geometry {
    int x, y;
    unsigned width, height;
};
// XGetGeometry reports the position relative to the parent, which inside a window manager's frame
// is not the place on the screen, so its x and y are dropped and the window's own origin is
// translated to root coordinates instead. Width and height are taken as reported.
Geometry geometryOf(Window window) {
    Display* d = testDisplay();
    Window root = None;
    Window child = None;
    Geometry g{};
    int x = 0, y = 0;
    unsigned border = 0, depth = 0;
    XGetGeometry(d, window, &root, &x, &y, &g.width, &g.height, &border, &depth);
    XTranslateCoordinates(d, window, root, 0, 0, &g.x, &g.y, &child);
    return g;
}

// Waits for the window to appear and does not just look once. Callers compare the result with None
// before they use it as a window id.
Window windowOfClass(const std::string& className) {
    return waitForWindow([&](Window w) { return classOf(w) == className; });
}

// Runs the program with DISPLAY set and the backend left to choose; its result once it has
// ended, or a failure after the patience (it is then killed).
RunResult runOnDisplay(const std::vector<std::string>& argv, const std::string& display) {
    constexpr int kPatienceMs = 60000;
    RunResult result;
    // Output goes to files, not pipes: the parent reads nothing until the program has ended, and a
    // program that filled a pipe would block and look like one that hangs on the display.
    TempFolder outputs;
    const std::string out = outputs.file("out");
    const std::string err = outputs.file("err");
    const pid_t pid = fork();
    if (pid == 0) {
        // Changed after the fork, so only the child loses the setting and the test process keeps
        // its own backend.
        unsetenv("GAMEKIT_PLATFORM");
        setenv("DISPLAY", display.c_str(), 1);
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit and not exit: the child is a copy of the test process and must not run its exit
        // handlers or flush its buffered output a second time.
        if (in < 0 || o < 0 || e < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        std::vector<char*> args;
        // execv takes non-const pointers but does not write through them. The strings belong to
        // argv, which outlives the call, and the list must end with a null pointer.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails, so 127 tells a program that could not be started from one
        // that ran and failed.
        _exit(127);
    }
    if (pid < 0) return result;
    // waitpid has no timeout. A pidfd becomes readable when the process ends, so poll can wait for
    // the end with a limit.
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd ended = {process, POLLIN, 0};
    const bool done = process >= 0 && poll(&ended, 1, kPatienceMs) == 1;
    // The kill must come before waitpid, which would otherwise block on the very program that
    // hangs. A pidfd that could not be opened takes this path too.
    if (!done) kill(pid, SIGKILL);
    int status = 0;
    // Reaps the child after a kill as well, so that no zombie is left, and starts over when a
    // signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (process >= 0) close(process);
    if (!done) {
        ADD_FAILURE() << argv[0] << " did not end on a display that never answers";
        return result;
    }
    // Death by a signal is reported the way a shell does it, as 128 plus the signal number: signal
    // 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

// A local socket that takes connections and never answers, such as any user can put in
// /tmp/.X11-unix, is not waited for: the programs go on with the host backend.
TEST(SilentX11Listener, IsGivenUpOnAndTheHostBackendTakesOver) {
    // bind creates the socket file but not its folder, so without the folder there is no place to
    // listen.
    struct stat folder;
    if (stat("/tmp/.X11-unix", &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        GTEST_SKIP() << "no /tmp/.X11-unix for a listener";
    }
    // A display number that no server has, in either of the places Xlib looks.
    int listener = -1;
    std::string path;
    int number = 78;
    // The step ++number also runs after the attempt that succeeds, before the condition ends the
    // loop. When X78 is free, number is 79 afterwards, which is why the display name below is
    // built from number - 1.
    for (; number < 400 && listener < 0; ++number) {
        path = "/tmp/.X11-unix/X" + std::to_string(number);
        // An abstract address starts with a zero byte, left here by the zeroed structure, and the
        // name follows from sun_path + 1. Each byte within the given length counts as part of an
        // abstract name, so the length ends exactly after the path: the two-byte family, the zero
        // byte and 18 characters for "/tmp/.X11-unix/X78".
        sockaddr_un abstract = {};
        abstract.sun_family = AF_UNIX;
        std::memcpy(abstract.sun_path + 1, path.data(), path.size());
        const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool abstractTaken =
            bind(probe, reinterpret_cast<const sockaddr*>(&abstract),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) != 0;
        // The probe socket only finds out whether the abstract name is free. The listener itself
        // is bound to the file path.
        close(probe);
        if (abstractTaken) continue;
        sockaddr_un named = {};
        named.sun_family = AF_UNIX;
        std::memcpy(named.sun_path, path.data(), path.size());
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A socket file that already exists makes bind fail even when nobody listens on it, so
        // such a number is passed over. After listen the kernel completes connections by itself;
        // since accept is not called here, a client gets connected and then waits for an answer
        // that does not come.
        if (bind(listener, reinterpret_cast<const sockaddr*>(&named), sizeof named) != 0 ||
            listen(listener, 16) != 0) {
            close(listener);
            listener = -1;
        }
    }
    ASSERT_GE(listener, 0) << "no free display number";
    const std::string display = ":" + std::to_string(number - 1);

    // The programs are expected to fall back to the host backend, so they need a desktop apart
    // from the host's own.
    PrivateDesktop desktop;
    TempFolder game;
    // The launcher is copied alone, without an install.dat beside it, which gives it an error to
    // report and so shows which backend displays the box.
    copyFile(GAMEKIT_START_PATH, game.file("start"));
    struct Case {
        std::vector<std::string> argv;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {{GAMEKIT_TOOL_PATH, "window", "list"}, "", ""},
        // The host backend's box: a line on standard error, not a dialog on the display.
        {{game.file("start")}, "", "CreateProcess: install.dat\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = runOnDisplay(c.argv, display);
        EXPECT_EQ(result.exitCode, 0) << c.argv.back();
        EXPECT_EQ(result.out, c.out) << c.argv.back();
        EXPECT_EQ(result.err, c.err) << c.argv.back();
    }
    // Closing the socket leaves its file behind, and unlink removes it. A file left over would
    // make this number count as taken in later runs. The checks in the loop are EXPECTs, which do
    // not return early, so this cleanup is reached even when they fail.
    close(listener);
    unlink(path.c_str());
}

// The tests act through the platform services and then check the result through testDisplay() as
// another X program would see it. Where no wait stands in between, they also require that the
// service's requests have reached the server when the call returns.
class X11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!useTestDisplay(&why)) {
            // In CI a missing display is a failure: nothing is skipped there without a word.
            if (std::getenv("CI") != nullptr) FAIL() << "no X display for the x11 tests: " << why;
            GTEST_SKIP() << "no X display for the x11 tests: " << why;
        }
        // Without this check a fallback to another backend would go unnoticed here: the services
        // would make windows elsewhere while the tests look for them on the X server.
        ASSERT_STREQ(platformName(), "x11");
    }

    // Registers the class on each call and does not look at the outcome; a failure shows as a null
    // handle from createWindow, which callers assert on. The white brush matters to the picture
    // tests, which expect 0xFFFFFF wherever no bitmap covers the window.
    WindowHandle makeWindow(const char16_t* className, const char16_t* title, std::uint32_t style,
                            std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
        WindowClass windowClass = {
            0,       &defaultWindowProcedure,     0,       0,        nullptr, nullptr,
            nullptr, getStockObject(kWhiteBrush), nullptr, className};
        registerWindowClass(&windowClass);
        return createWindow(0, className, title, style, x, y, width, height, nullptr, nullptr,
                            nullptr, nullptr);
    }

    PrivateDesktop desktop_;  // unused by X11, but no test may share the host's desktop
};

// A window held by another process through the platform services.
class HolderProcess {
  public:
    // Blocks until the holder prints its first line. "ready" comes after the window has been
    // created; "failed", or an output that ends without a line, leaves ready_ false, so tests
    // assert ready() before they look for the window.
    HolderProcess(const std::string& className, const std::string& title, bool shown)
        : process_({GAMEKIT_HOLDER_PATH, className, title, shown ? "shown" : "hidden"}) {
        std::string line;
        ready_ = process_.readLine(&line) && line == "ready";
    }
    bool ready() const { return ready_; }
    // The holder reads its input until it closes, then destroys the window and exits with 0.
    // Because this waits for the exit, the window is gone when it returns and a search right after
    // it must find nothing.
    int release() {
        process_.closeInput();
        return process_.wait();
    }

  private:
    Started process_;
    bool ready_ = false;
};

TEST_F(X11Test, AnotherProgramsWindowIsFoundByItsClassAndTitleAndOnlyByBoth) {
    // The title holds a byte above 0x7F, which the server keeps as Latin-1 and UTF-8.
    const std::string className = "Holder";
    const std::string title = "Titel \xE9!";
    struct Query {
        const char* className;
        const char* title;
        bool found;
    };
    // Each refused row breaks one shortcut a search could take: ignoring accents, matching a
    // prefix, ignoring case, or mixing up class and title. A null pointer means any value, while
    // an empty string is a real text to compare, so "Holder" with "" must not match.
    const Query queries[] = {
        {"Holder", "Titel \xE9!", true},
        {"Holder", "Titel e!", false},
        {"Holder", "Titel \xE9", false},
        {"Holde", "Titel \xE9!", false},
        {"holder", "Titel \xE9!", false},
        {"Titel \xE9!", "Holder", false},
        {"Holder", "", false},
        {nullptr, "Titel \xE9!", true},
        {"Holder", nullptr, true},
    };
    // A window that is not mapped must be found as well: the launcher's marker window stays
    // unmapped and still has to be visible to a search.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "mapped" : "unmapped");
        HolderProcess holder(className, title, shown);
        ASSERT_TRUE(holder.ready());
        Window held = windowOfClass(className);
        ASSERT_NE(held, None);
        EXPECT_EQ(isViewable(held), shown);
        // The byte 0xE9 is U+00E9, which takes the two bytes C3 A9 in UTF-8. WM_NAME below keeps
        // the single Latin-1 byte.
        EXPECT_EQ(propertyBytes(held, "_NET_WM_NAME"), "Titel \xC3\xA9!");
        EXPECT_EQ(propertyBytes(held, "WM_NAME"), title);
        // WM_CLASS holds two strings, instance and class, each with its own zero byte: 14 bytes
        // for "Holder". The zeros are appended as characters because a string literal would be cut
        // off at the first one.
        EXPECT_EQ(propertyBytes(held, "WM_CLASS"), className + '\0' + className + '\0');

        for (const Query& q : queries) {
            // The wide strings are named variables so that the pointers from c_str() stay valid
            // during findWindow.
            std::u16string wantedClass = q.className ? units(q.className) : u"";
            std::u16string wantedTitle = q.title ? units(q.title) : u"";
            WindowHandle found = findWindow(q.className ? wantedClass.c_str() : nullptr,
                                            q.title ? wantedTitle.c_str() : nullptr);
            EXPECT_EQ(found != nullptr, q.found)
                << (q.className ? q.className : "(any)") << " / " << (q.title ? q.title : "(any)");
        }
        std::u16string wantedClass = units(className);
        std::u16string wantedTitle = units(title);
        WindowHandle found = findWindow(wantedClass.c_str(), wantedTitle.c_str());
        EXPECT_EQ(findWindow(wantedClass.c_str(), wantedTitle.c_str()), found) << "same handle";
        char16_t text[64];
        // The returned length leaves out the terminating zero: 8 units for this title.
        EXPECT_EQ(getWindowText(found, text, 64), static_cast<std::int32_t>(title.size()));
        EXPECT_EQ(std::u16string(text), wantedTitle);

        EXPECT_EQ(holder.release(), 0);
        EXPECT_EQ(findWindow(wantedClass.c_str(), wantedTitle.c_str()), nullptr) << "gone";
    }
}

TEST_F(X11Test, AWindowsPlaceVisibilityAndTextAreTheServers) {
    WindowHandle window = makeWindow(u"Placed", u"first", kHiddenStyle, 5, 6, 70, 50);
    ASSERT_NE(window, nullptr);
    Window xid = windowOfClass("Placed");
    ASSERT_NE(xid, None);
    EXPECT_FALSE(isViewable(xid)) << "created hidden";
    Rect rect{};
    ASSERT_TRUE(getWindowRect(window, &rect));
    // The rectangle's right and bottom are the position plus the size: 5 + 70 = 75 and 6 + 50 =
    // 56. After the move the bottom is 40 + 90 = 130.
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.top, 6);
    EXPECT_EQ(rect.right, 75);
    EXPECT_EQ(rect.bottom, 56);

    ASSERT_TRUE(moveWindow(window, 30, 40, 120, 90, true));
    Geometry moved = geometryOf(xid);
    EXPECT_EQ(moved.x, 30);
    EXPECT_EQ(moved.y, 40);
    EXPECT_EQ(moved.width, 120u);
    EXPECT_EQ(moved.height, 90u);
    ASSERT_TRUE(getWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.bottom, 130);

    // showWindow returns whether the window was visible before the call, not whether the call
    // worked, hence false for the first and true for the second.
    EXPECT_FALSE(showWindow(window, kShowNormal)) << "was hidden";
    EXPECT_TRUE(isViewable(xid));
    EXPECT_TRUE(showWindow(window, kShowHide)) << "was shown";
    EXPECT_FALSE(isViewable(xid));

    struct TextCase {
        std::u16string text;
        std::string latin1;
        std::string utf8;
    };
    // WM_NAME can hold only Latin-1, so U+0141 and U+20AC each become a question mark there, while
    // _NET_WM_NAME carries them in full. The text read back must be the original, not the reduced
    // one. The last row checks that an empty title replaces the one before it.
    const TextCase texts[] = {
        {u"plain", "plain", "plain"},
        {u"neu \u00FC\u00FF", "neu \xFC\xFF", "neu \xC3\xBC\xC3\xBF"},
        {u"\u0141\u20AC", "??", "\xC5\x81\xE2\x82\xAC"},
        {u"", "", ""},
    };
    for (const TextCase& c : texts) {
        ASSERT_TRUE(setWindowText(window, c.text.c_str()));
        EXPECT_EQ(propertyBytes(xid, "WM_NAME"), c.latin1);
        EXPECT_EQ(propertyBytes(xid, "_NET_WM_NAME"), c.utf8);
        char16_t back[32];
        getWindowText(window, back, 32);
        EXPECT_EQ(std::u16string(back), c.text);
    }

    Display* d = testDisplay();
    EXPECT_EQ(getSystemMetric(kMetricScreenWidth), DisplayWidth(d, DefaultScreen(d)));
    EXPECT_EQ(getSystemMetric(kMetricScreenHeight), DisplayHeight(d, DefaultScreen(d)));
    EXPECT_EQ(getSystemMetric(2), 0);
    EXPECT_TRUE(destroyWindow(window));
    // A destroyed window's handle must be refused, not acted on again.
    EXPECT_FALSE(destroyWindow(window));
    EXPECT_FALSE(getWindowRect(window, &rect));
}

TEST_F(X11Test, PlaceDialogCentresShowsAndFocusesOnTheDisplay) {
    Display* d = testDisplay();
    const int screenWidth = DisplayWidth(d, DefaultScreen(d));
    const int screenHeight = DisplayHeight(d, DefaultScreen(d));
    struct Case {
        int width, height;
    };
    // The expected place is centred across and a quarter of the free height down, but at least 20
    // from the top. On a screen 480 high, a dialog of 460 leaves (480 - 460) / 4 = 5, so 20
    // applies. The third dialog is 11 wider than the screen: -11 / 2 rounds towards zero, which
    // puts its left edge at -5.
    const Case cases[] = {{200, 150}, {200, 460}, {screenWidth + 11, 100}};
    WindowHandle window = makeWindow(u"Dialog", u"dialog", kHiddenStyle, 0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    Window xid = windowOfClass("Dialog");
    for (const Case& c : cases) {
        // Moved back to the corner and hidden before each round, so that place, visibility and
        // focus must come from placeDialog and not from the round before.
        ASSERT_TRUE(moveWindow(window, 0, 0, c.width, c.height, false));
        showWindow(window, kShowHide);
        placeDialog(window);
        Geometry placed = geometryOf(xid);
        EXPECT_EQ(placed.x, (screenWidth - c.width) / 2) << c.width << "x" << c.height;
        EXPECT_EQ(placed.y, std::max(20, (screenHeight - c.height) / 4))
            << c.width << "x" << c.height;
        EXPECT_TRUE(isViewable(xid));
        Window focus = None;
        int revert = 0;
        XGetInputFocus(d, &focus, &revert);
        EXPECT_EQ(focus, xid);
        EXPECT_EQ(getForegroundWindow(), window);
    }
}

// A bitmap section with a pattern that tells every pixel apart.
std::uint32_t patternAt(int x, int y) {
    // Neighbouring columns differ in red and neighbouring rows in green, so a shifted, flipped or
    // channel-swapped picture does not pass. For example x = 1, y = 2 gives red 48, green 113 and
    // blue 5, that is 0x307105.
    const std::uint32_t red = (x * 37 + 11) & 0xFF;
    const std::uint32_t green = (y * 53 + 7) & 0xFF;
    const std::uint32_t blue = (x * y + 3) & 0xFF;
    return (red << 16) | (green << 8) | blue;
}

// Writes the pattern straight into the bitmap's memory in the layout the header describes. The
// shift moves the pattern by whole columns, so a second fill differs from the first.
void fillPattern(const BitmapInfoHeader& header, void* bits, int shift) {
    const int width = header.width;
    const int height = header.height < 0 ? -header.height : header.height;
    const int bytes = header.bitCount / 8;
    // Rows are padded to a multiple of 4 bytes: 7 pixels of 3 bytes are 21 and take 24, while 7
    // pixels of 4 bytes fill 28 exactly.
    const int stride = (width * bytes + 3) / 4 * 4;
    auto* rows = static_cast<std::uint8_t*>(bits);
    for (int y = 0; y < height; ++y) {
        // Rows are stored top first for a negative height, bottom first otherwise.
        std::uint8_t* row = rows + stride * (header.height < 0 ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb = patternAt(x + shift, y);
            // The bytes of a pixel are stored blue, green, red.
            row[x * bytes + 0] = rgb & 0xFF;
            row[x * bytes + 1] = (rgb >> 8) & 0xFF;
            row[x * bytes + 2] = (rgb >> 16) & 0xFF;
            if (bytes == 4) row[x * bytes + 3] = 0x5A;  // unused, never shown
        }
    }
}

// Compares only the top left width by height pixels, since the window may be larger than the
// bitmap. Differences are counted and reported once instead of one failure per pixel. A failed
// size check returns from this helper only, so the calling test goes on.
void expectPattern(const RgbImage& image, int width, int height, int shift, const char* what) {
    ASSERT_GE(image.width, width) << what;
    ASSERT_GE(image.height, height) << what;
    int wrong = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (image.at(x, y) != patternAt(x + shift, y)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << what << ": pixels that differ from the bitmap";
}

TEST_F(X11Test, AWindowShowsItsBitmapAndRepaintsItWhenUncovered) {
    struct Case {
        const char* what;
        std::int32_t height;
        std::uint16_t bitCount;
    };
    const Case cases[] = {
        {"24 bits, top row first", -5, 24},
        {"24 bits, bottom row first", 5, 24},
        {"32 bits, top row first", -5, 32},
    };
    // At 24 bits a width of 7 needs 3 bytes of padding per row, so a wrong stride would show. It
    // is also narrower than the window, which leaves room to check the background beside the
    // bitmap.
    const int width = 7;
    WindowHandle window = makeWindow(u"Picture", u"picture", kShownStyle, 0, 0, 20, 10);
    ASSERT_NE(window, nullptr);
    Window xid = windowOfClass("Picture");
    Display* d = testDisplay();
    for (const Case& c : cases) {
        BitmapInfoHeader header = {40, width, c.height, 1, c.bitCount, 0, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        BitmapHandle bitmap = createDibSection(nullptr, &header, kDibRgbColours, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr) << c.what;
        fillPattern(header, bits, 0);
        ASSERT_TRUE(setWindowBitmap(window, bitmap)) << c.what;
        expectPattern(capture(xid), width, 5, 0, c.what);
        EXPECT_EQ(capture(xid).at(width, 0), 0xFFFFFFu) << "beside the bitmap: the white brush";

        // Cleared behind the backend's back, then uncovered: the repaint reads the pixels anew.
        XClearArea(d, xid, 0, 0, 0, 0, False);
        // The clear above asked for no Expose event, so nothing prompts a repaint and the white
        // seen next proves that the old pixels are really gone.
        XSync(d, False);
        EXPECT_EQ(capture(xid).at(0, 0), 0xFFFFFFu) << c.what;
        // The memory changes without another setWindowBitmap. The second clear does ask for an
        // Expose event, and handling it must bring up the shifted pattern; a copy kept from the
        // first drawing would fail.
        fillPattern(header, bits, 1);
        XClearArea(d, xid, 0, 0, 0, 0, True);
        XSync(d, False);
        EXPECT_TRUE(processWindowEvents(60000)) << c.what;
        expectPattern(capture(xid), width, 5, 1, c.what);
        EXPECT_TRUE(deleteObject(bitmap));
    }
}

TEST_F(X11Test, ABitmapThatCannotBeShownIsRefused) {
    WindowHandle window = makeWindow(u"Refusing", u"refusing", kShownStyle, 0, 0, 20, 10);
    ASSERT_NE(window, nullptr);
    Window xid = windowOfClass("Refusing");
    BitmapInfoHeader good = {40, 4, -4, 1, 24, 0, 0, 0, 0, 0, 0};
    BitmapInfoHeader grey = {40, 4, -4, 1, 8, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    BitmapHandle shown = createDibSection(nullptr, &good, kDibRgbColours, &bits, nullptr, 0);
    BitmapHandle paletted = createDibSection(nullptr, &grey, kDibRgbColours, &bits, nullptr, 0);
    // All three sections store their memory pointer in the same variable, which is not used
    // afterwards: this test needs only the handles.
    BitmapHandle deleted = createDibSection(nullptr, &good, kDibRgbColours, &bits, nullptr, 0);
    ASSERT_TRUE(deleteObject(deleted));
    EXPECT_FALSE(setWindowBitmap(window, paletted)) << "no palette to draw 8 bits with";
    EXPECT_FALSE(setWindowBitmap(window, deleted));
    EXPECT_FALSE(setWindowBitmap(nullptr, shown));
    // Comes after the refusals, so that the black pixel below is known to come from this call. The
    // section was not filled, and its memory starts as zeros.
    ASSERT_TRUE(setWindowBitmap(window, shown));
    EXPECT_EQ(capture(xid).at(0, 0), 0u) << "a zeroed bitmap is black";
    EXPECT_TRUE(setWindowBitmap(window, nullptr));
    EXPECT_EQ(capture(xid).at(0, 0), 0xFFFFFFu) << "no bitmap: the white brush";
    deleteObject(shown);
    deleteObject(paletted);
}

// The launcher in a game folder of its own; install.dat is whatever the test puts there.
class LauncherOnX11 : public X11Test {
  protected:
    void SetUp() override {
        X11Test::SetUp();
        // A FAIL or GTEST_SKIP in the base SetUp returns from that function only, so the outcome
        // has to be checked here before going on without a display.
        if (IsSkipped() || HasFatalFailure()) return;
        game_ = base_.file("game");
        report_ = base_.file("report");
        std::filesystem::create_directory(game_);
        std::filesystem::create_directory(report_);
        copyFile(GAMEKIT_START_PATH, game_ + "/start");
        // Set in the test process because the launcher, and the game it starts, inherit the
        // environment. It outlasts the test, so TearDown removes it again.
        setenv("GAMEKIT_PROBE_REPORT", report_.c_str(), 1);
        xdotool_ = toolPath("xdotool");
        if (xdotool_.empty()) {
            if (std::getenv("CI") != nullptr) FAIL() << "xdotool is not installed";
            GTEST_SKIP() << "xdotool is not installed (scripts/deps.sh installs it)";
        }
    }
    void TearDown() override { unsetenv("GAMEKIT_PROBE_REPORT"); }

    // The file "arguments" in the report folder is the sign that the game ran. It stays there, so
    // a test with several starts must empty the folder between them, and should ask only after the
    // launcher has ended.
    bool gameStarted() const { return fileExists(report_ + "/arguments"); }

    // The launcher's error box once it shows its text.
    static Window waitForBox() {
        return waitForWindow([](Window w) {
            return propertyBytes(w, "_NET_WM_NAME") == "CreateProcess" &&
                   !propertyBytes(w, "_GAMEKIT_MESSAGE_TEXT").empty() && isViewable(w);
        });
    }

    TempFolder base_;
    std::string game_;
    std::string report_;
    std::string xdotool_;
};

TEST_F(LauncherOnX11, WithoutItsGameItShowsADialogUntilAKeyCloses) {
    Started launcher({game_ + "/start"});
    Window box = waitForBox();
    ASSERT_NE(box, None);
    EXPECT_EQ(propertyBytes(box, "_GAMEKIT_MESSAGE_TEXT"), "install.dat");
    EXPECT_EQ(propertyBytes(box, "WM_NAME"), "CreateProcess");
    Display* d = testDisplay();
    Geometry g = geometryOf(box);
    // One pixel of tolerance allows for either way of rounding when the free space is odd.
    EXPECT_NEAR(g.x, (DisplayWidth(d, DefaultScreen(d)) - static_cast<int>(g.width)) / 2, 1);
    EXPECT_NEAR(g.y, (DisplayHeight(d, DefaultScreen(d)) - static_cast<int>(g.height)) / 2, 1);

    // Its marker window is there all the while, unmapped, and found like any other.
    WindowHandle marker = findWindow(u"game", u"game");
    ASSERT_NE(marker, nullptr);
    Window markerWindow = waitForWindow([](Window w) { return classOf(w) == "game"; });
    EXPECT_FALSE(isViewable(markerWindow));

    RgbImage shot = capture(box);
    EXPECT_TRUE(writePng(screenshotPath("launcher-dialog.png"), shot));
    // Counts pure black pixels. More than 50 shows that something was drawn on the box, but not
    // that it reads correctly; the PNG above is there to be looked at.
    int dark = 0;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) dark += shot.at(x, y) == 0 ? 1 : 0;
    }
    EXPECT_GT(dark, 50) << "the dialog draws its caption, text and button";

    RunResult keys = run({xdotool_, "key", "--window", std::to_string(box), "Return"});
    EXPECT_EQ(keys.exitCode, 0) << keys.err;
    EXPECT_EQ(launcher.wait(), 0);
    EXPECT_EQ(launcher.errors(), "") << "the box is on the screen, not on standard error";
    EXPECT_FALSE(gameStarted());
    // Checked after the wait, since the marker window lives as long as the launcher does.
    EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << "the marker went with the launcher";
}

TEST_F(LauncherOnX11, EscapeTheButtonAndTheWindowManagersCloseEndTheDialogToo) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas cannot capture anything and get the path of
        // xdotool as an argument.
        void (*close)(const std::string& xdotool, Window box);
    };
    const Case cases[] = {
        {"Escape",
         [](const std::string& xdotool, Window box) {
             // The result of xdotool is not checked here; whether the key arrived shows in the
             // launcher ending.
             run({xdotool, "key", "--window", std::to_string(box), "Escape"});
         }},
        {"a click on OK",
         [](const std::string& xdotool, Window box) {
             // The click lands 20 pixels above the bottom of the box, 4 above the button's lower
             // edge, and in the middle across.
             Geometry g = geometryOf(box);
             // The button sits in the middle of the bottom row, its lower edge 16 pixels up.
             run({xdotool, "mousemove", "--window", std::to_string(box),
                  std::to_string(g.width / 2), std::to_string(g.height - 20), "click", "1"});
         }},
        {"the window manager's close",
         [](const std::string&, Window box) {
             Display* d = testDisplay();
             XEvent event{};
             event.xclient.type = ClientMessage;
             event.xclient.window = box;
             event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
             event.xclient.format = 32;
             event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
             event.xclient.data.l[1] = CurrentTime;
             // With an empty event mask the server delivers the event to the client that created
             // the window, whatever that client has selected.
             XSendEvent(d, box, False, NoEventMask, &event);
             // Nothing else is sent on this connection before the wait, so without the flush the
             // event would stay in the local buffer and the launcher would go on waiting.
             XFlush(d);
         }},
    };
    for (const Case& c : cases) {
        Started launcher({game_ + "/start"});
        Window box = waitForBox();
        ASSERT_NE(box, None) << c.what;
        c.close(xdotool_, box);
        EXPECT_EQ(launcher.wait(), 0) << c.what;
        EXPECT_FALSE(gameStarted()) << c.what;
    }
}

TEST_F(LauncherOnX11, AGameWindowOnTheScreenStopsASecondStart) {
    // The probe takes the place of the game, so a launcher that is not stopped starts it and it
    // leaves its report.
    copyFile(GAMEKIT_PROBE_PATH, game_ + "/install.dat");
    struct Case {
        const char* className;
        const char* title;
        bool stops;
    };
    const Case cases[] = {
        {"game", "game", true},
        {"game", "other", false},
        {"other", "game", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " / " + c.title);
        // Clears what an earlier case's game wrote, which would otherwise count as a start in this
        // one.
        std::filesystem::remove_all(report_);
        std::filesystem::create_directory(report_);
        HolderProcess window(c.className, c.title, true);
        ASSERT_TRUE(window.ready());
        RunResult result = run({game_ + "/start"});
        // The exit code is 0 and standard error is empty whether or not the launcher was stopped,
        // so only the report tells the cases apart.
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(gameStarted(), !c.stops);
        EXPECT_EQ(window.release(), 0);
    }
    // And with the window gone the launcher starts the game again.
    std::filesystem::remove_all(report_);
    std::filesystem::create_directory(report_);
    EXPECT_EQ(run({game_ + "/start"}).exitCode, 0);
    EXPECT_TRUE(gameStarted());
}

}  // namespace
}  // namespace gamekit::testing

namespace gamekit::testing {
namespace {

// The test plays the part of a window manager on its own connection: the frames it puts
// around windows, the marks it sets, the requests it answers.
class ManagedDesktop : public X11Test {
  protected:
    // Root properties stay on the server after a test, and later tests would take them for a
    // running window manager. Dropping the event selection matters as much: while one client holds
    // SubstructureRedirectMask, other programs' requests to map top-level windows are handed to it
    // instead of being carried out. The display is null when the test was skipped for lack of one.
    void TearDown() override {
        Display* d = testDisplay();
        if (d == nullptr) return;
        Window root = DefaultRootWindow(d);
        XDeleteProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False));
        XDeleteProperty(d, root, XInternAtom(d, "_NET_ACTIVE_WINDOW", False));
        XSelectInput(d, root, NoEventMask);
        XSync(d, False);
    }

    // Frames the client depth levels deep, as a reparenting window manager does, and marks it
    // as managed with WM_STATE.
    static Window frame(Window client, int depth) {
        Display* d = testDisplay();
        Window outer = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 100, 100, 0, 0, 0);
        Window parent = outer;
        // Depth 1 puts the client directly in the outer window; depth 2 adds one window between
        // them.
        for (int level = 1; level < depth; ++level) {
            parent = XCreateSimpleWindow(d, parent, 2, 20, 90, 70, 0, 0, 0);
            XMapWindow(d, parent);
        }
        XReparentWindow(d, client, parent, 0, 0);
        Atom wmState = XInternAtom(d, "WM_STATE", False);
        // Xlib takes format 32 data as an array of long, even where a long has 64 bits, so a
        // 32-bit type would be misread.
        long state[2] = {NormalState, static_cast<long>(None)};
        XChangeProperty(d, client, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(state), 2);
        // Mapped last, so that the frame appears with its contents already in place. The caller
        // owns the returned window and destroys it.
        XMapWindow(d, outer);
        XSync(d, False);
        return outer;
    }

    // Announces a window manager as EWMH has it: a window that names itself, named by the root.
    static void announceWindowManager() {
        Display* d = testDisplay();
        Window check = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        Atom supporting = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        // The same id goes on both windows, so a reader can follow the root's property to the
        // window and confirm that it names itself; an id left over from a window manager that has
        // gone would fail this.
        for (Window on : {check, DefaultRootWindow(d)}) {
            XChangeProperty(d, on, supporting, XA_WINDOW, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&check), 1);
        }
        XSync(d, False);
    }
};

TEST_F(ManagedDesktop, AWindowInsideAFrameIsFoundThroughItsFrame) {
    for (int depth : {1, 2}) {
        SCOPED_TRACE("frame depth " + std::to_string(depth));
        HolderProcess holder("Framed", "inside", true);
        ASSERT_TRUE(holder.ready());
        Window client = windowOfClass("Framed");
        ASSERT_NE(client, None);
        Window outer = frame(client, depth);

        // The client is no longer a child of the root, so a search over the root's direct children
        // alone would miss it.
        WindowHandle found = findWindow(u"Framed", u"inside");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(findWindow(u"Framed", u"outside"), nullptr);
        char16_t text[16];
        getWindowText(found, text, 16);
        EXPECT_EQ(std::u16string(text), u"inside");
        int listed = 0;
        listWindows(
            [](const WindowListing& w, void* count) {
                // The lambda has to be a plain function, so the counter travels through the void
                // pointer. Returning true keeps the listing going to its end, which a check for
                // duplicates needs.
                if (std::u16string(w.className) == u"Framed") ++*static_cast<int*>(count);
                return true;
            },
            &listed);
        EXPECT_EQ(listed, 1) << "the client once, not its frame";
        EXPECT_EQ(holder.release(), 0);
        // The holder has already destroyed its client by now. The outer window belongs to the
        // test's connection and would otherwise stay for the next round; destroying it takes the
        // inner one along.
        XDestroyWindow(testDisplay(), outer);
        XSync(testDisplay(), False);
    }
}

TEST_F(ManagedDesktop, TheForegroundIsAskedOfTheWindowManager) {
    // Created and mapped before the test selects SubstructureRedirectMask: later, the map request
    // would come to the test, which does not answer it, and the window would stay unmapped.
    WindowHandle window = makeWindow(u"Active", u"active", kShownStyle, 0, 0, 30, 30);
    ASSERT_NE(window, nullptr);
    Window xid = windowOfClass("Active");
    Display* d = testDisplay();
    Window root = DefaultRootWindow(d);
    // Must come before setForegroundWindow, which is expected to ask a window manager only when
    // one is announced.
    announceWindowManager();
    // Requests to the window manager come as client messages to the root.
    XSelectInput(d, root, SubstructureRedirectMask);
    XSync(d, False);
    ASSERT_TRUE(setForegroundWindow(window));
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    bool asked = false;
    while (!asked) {
        // A minute without any event means the request never came: a guard, not a measure.
        pollfd wanted{ConnectionNumber(d), POLLIN, 0};
        // XPending sends what is buffered and reads what has arrived. It is asked before poll
        // because events already in Xlib's queue no longer make the socket readable, and poll
        // would then wait in vain.
        if (XPending(d) == 0 && poll(&wanted, 1, 60000) != 1) break;
        // The socket can be readable without holding a complete event, and XNextEvent would then
        // block without a limit.
        if (XPending(d) == 0) continue;
        XEvent event;
        XNextEvent(d, &event);
        // Other events that reach the root are skipped; only a request for exactly this window
        // counts.
        asked = event.type == ClientMessage && event.xclient.message_type == active &&
                event.xclient.window == xid;
    }
    EXPECT_TRUE(asked);

    // What is active is what the window manager says.
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&xid), 1);
    // The property has to be on the server before the backend asks for it, and without the sync it
    // could still be in this connection's buffer.
    XSync(d, False);
    EXPECT_EQ(getForegroundWindow(), window);
    // A window manager reports that no window is active by naming None, which must come back as a
    // null handle and not as the window that was active before.
    Window none = None;
    XChangeProperty(d, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&none), 1);
    XSync(d, False);
    EXPECT_EQ(getForegroundWindow(), nullptr);
}

}  // namespace
}  // namespace gamekit::testing
