// The text, path and window helpers: conversions, folders of paths and of the program, the
// error box, window text and dialog placement, over the host backend.
#include "gamekit/platform/helpers.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"

namespace gamekit::testing {
namespace {

TEST(TextConversion, WidensEachByteAndNarrowsToTheLowByte) {
    char16_t wide[4];
    toWide("\xE9z", wide);
    EXPECT_EQ(wide[0], 0x00E9);
    EXPECT_EQ(wide[1], u'z');
    EXPECT_EQ(wide[2], 0);

    const char16_t high[] = {0x0141, 0xFF41, 0x0100, 0};
    char narrow[4];
    fromWide(high, narrow);
    EXPECT_EQ(std::string(narrow), "\x41\x41");  // 0x0100 narrows to the terminator
}

TEST(TextConversion, EveryUnitUpToFFSurvivesNarrowingAndWidening) {
    char16_t all[256];
    for (int u = 1; u <= 0xFF; ++u) all[u - 1] = static_cast<char16_t>(u);
    all[255] = 0;
    char narrow[256];
    char16_t back[256];
    fromWide(all, narrow);
    toWide(narrow, back);
    EXPECT_EQ(std::u16string(back), std::u16string(all));
}

TEST(FolderOf, GivesThePartBeforeTheLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;  // null: no result
    };
    const Case cases[] = {
        {"\\My Documents\\game\\x.dat", "\\My Documents\\game"},
        {"a/b/c.txt", "a/b"},
        {"a\\b/c", "a\\b"},
        {"a/b\\c", "a/b"},
        {"x.dat", ""},
        {"\\x.dat", ""},
        {"/x.dat", ""},
        {"dir/", nullptr},
        {"dir\\", nullptr},
        {"\\", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        char output[64] = "untouched";
        char* result = folderOf(c.path, output);
        if (c.folder == nullptr) {
            EXPECT_EQ(result, nullptr) << c.path;
            EXPECT_STREQ(output, "untouched") << c.path;
        } else {
            EXPECT_EQ(result, output) << c.path;
            EXPECT_STREQ(output, c.folder) << c.path;
        }
    }
    EXPECT_EQ(folderOf(nullptr, nullptr), nullptr);
}

TEST(FolderOf, WorksInPlace) {
    char path[] = "\\Storage Card\\Game\\start.exe";
    EXPECT_EQ(folderOf(path, path), path);
    EXPECT_STREQ(path, "\\Storage Card\\Game");
}

// The probe prints programFolder, programFolderText and pathBesideProgram("install.dat").
std::string expectedFolderLines(const std::string& hostFolder) {
    std::string folder = handheld(hostFolder);
    return folder + "\n" + folder + "\n" + folder + "\\install.dat\n";
}

TEST(ProgramFolder, IsTheFolderOfTheProgramFile) {
    const char* folders[] = {"My Games/Game Folder", "Spiele/Caf\xC3\xA9", "a"};
    for (const char* relative : folders) {
        TempFolder base;
        std::string folder = base.path() + "/" + relative;
        std::filesystem::create_directories(folder);
        copyFile(GAMEKIT_PROBE_PATH, folder + "/start");
        // Started from elsewhere, by a relative name: the folder is still that of the file.
        RunResult result = run({folder + "/start"}, "", base.path());
        EXPECT_EQ(result.exitCode, 0) << relative;
        EXPECT_EQ(result.out, expectedFolderLines(folder)) << relative;
    }
}

// A name is never cut into another valid name: a program whose full name does not fit, or
// whose folder has no handheld path, has no folder; a path beside it that does not fit is
// empty, so that nothing is opened or started in its place.
TEST(ProgramFolder, ANameThatDoesNotFitOrHoldsABackslashGivesTheFailureResults) {
    TempFolder base;
    // "/start" makes the program's name 6 characters longer than its folder.
    const std::string tooLong = folderOfLength(base.path(), 280);
    const std::string besideTooLong = folderOfLength(base.path() + "/x", 247);
    const std::string backslash = base.file("back\\slash");
    std::filesystem::create_directories(besideTooLong);
    std::filesystem::create_directory(backslash);
    struct Case {
        std::string folder;
        std::string lines;
    };
    const Case cases[] = {
        {tooLong, "\n(null)\n\n"},
        {besideTooLong, handheld(besideTooLong) + "\n" + handheld(besideTooLong) + "\n\n"},
        {backslash, "\n(null)\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.size());
        copyFile(GAMEKIT_PROBE_PATH, c.folder + "/start");
        RunResult result = run({c.folder + "/start"}, "", base.path());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out, c.lines);
    }
}

// Runs the probe as /start of a root folder of its own, in a mount namespace of its own.
RunResult runAtRoot(const TempFolder& root) {
    RunResult result;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        std::string proc = root.file("proc");
        // Private first, so that nothing mounted here is seen outside.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("/proc", proc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            chroot(root.path().c_str()) != 0 || chdir("/") != 0) {
            _exit(77);
        }
        execl("/start", "/start", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    char buffer[512];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Copies the libraries that the probe loads to the same places under root. The probe's own
// loader lists them, not the host's ldd, which knows only the host's loaders: so a program
// built for another processor lists them too, and under qemu-user the test's reads find them
// where the emulator does.
bool copyLibraries(const TempFolder& root) {
    std::string command = std::string("LD_TRACE_LOADED_OBJECTS=1 '") + GAMEKIT_PROBE_PATH + "'";
    std::FILE* listing = popen(command.c_str(), "r");
    if (listing == nullptr) return false;
    char line[1024];
    bool any = false;
    while (std::fgets(line, sizeof line, listing) != nullptr) {
        std::string text(line);
        std::size_t start = text.find('/');
        if (start == std::string::npos) continue;
        std::string library = text.substr(start, text.find(' ', start) - start);
        std::filesystem::path target = root.path() + library;
        std::filesystem::create_directories(target.parent_path());
        copyFile(library, target.string());
        any = true;
    }
    return pclose(listing) == 0 && any;
}

TEST(ProgramFolder, IsEmptyForAProgramAtTheRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a root folder of its own (chroot)";
    TempFolder root;
    std::filesystem::create_directory(root.file("proc"));
    ASSERT_TRUE(copyLibraries(root));
    copyFile(GAMEKIT_PROBE_PATH, root.file("start"));
    RunResult result = runAtRoot(root);
    if (result.exitCode == 77) GTEST_SKIP() << "no mount namespace or chroot here";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, "\n\n\\install.dat\n");
}

// Writes what the helpers show in a message box (a line on standard error) to a string.
class StandardErrorCapture {
  public:
    StandardErrorCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        int fd = open(file_.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StandardErrorCapture() { restore(); }
    std::string text() {
        restore();
        return readFile(file_.file("err"));
    }

  private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    TempFolder file_;
    int saved_ = -1;
};

TEST(ReportError, ShowsTheMessageAsCaptionAndTheFileAsText) {
    StandardErrorCapture capture;
    reportError("install.dat", "CreateProcess", kMessageBoxOk);
    reportError("Caf\xC3\xA9.dat", "file not found", kMessageBoxOk);
    EXPECT_EQ(capture.text(),
              "CreateProcess: install.dat\n"
              "file not found: Caf\xC3\xA9.dat\n");
}

class WindowHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("GAMEKIT_SCREEN");
        WindowClass windowClass = {
            0,         &defaultWindowProcedure, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
            u"helpers"};
        ASSERT_NE(registerWindowClass(&windowClass), 0);
    }
    void TearDown() override {
        if (window_ != nullptr) destroyWindow(window_);
        EXPECT_TRUE(unregisterWindowClass(u"helpers", nullptr));
        unsetenv("GAMEKIT_SCREEN");
    }
    WindowHandle makeWindow(std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
        window_ = createWindow(0, u"helpers", u"", 0, x, y, width, height, nullptr, nullptr,
                               nullptr, nullptr);
        return window_;
    }

    PrivateDesktop desktop_;
    WindowHandle window_ = nullptr;
};

TEST_F(WindowHelpers, ControlTextIsCutAt254Characters) {
    WindowHandle window = makeWindow(0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    struct Case {
        std::size_t length;
        std::size_t kept;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{254, 254}, Case{255, 254}, Case{300, 254}}) {
        std::u16string text;
        for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char16_t>(u'a' + i % 26);
        ASSERT_TRUE(setWindowText(window, text.c_str()));
        char output[kControlTextBytes];
        std::memset(output, 'x', sizeof output);
        getControlText(window, output);
        std::string expected;
        for (std::size_t i = 0; i < c.kept; ++i) expected += static_cast<char>('a' + i % 26);
        EXPECT_EQ(std::string(output), expected) << c.length;
    }
}

TEST_F(WindowHelpers, ControlTextRoundTripsBytesAndIsEmptyForNoWindow) {
    WindowHandle window = makeWindow(0, 0, 10, 10);
    ASSERT_NE(window, nullptr);
    setControlText(window, "Score: 10 \xE9\xFF");
    char16_t wide[32];
    EXPECT_EQ(getWindowText(window, wide, 32), 12);
    EXPECT_EQ(std::u16string(wide), units("Score: 10 \xE9\xFF"));
    char output[kControlTextBytes];
    getControlText(window, output);
    EXPECT_STREQ(output, "Score: 10 \xE9\xFF");

    char none[kControlTextBytes] = "stale";
    getControlText(nullptr, none);
    EXPECT_STREQ(none, "");
}

TEST_F(WindowHelpers, PlaceDialogCentresAQuarterDownAtLeast20) {
    struct Case {
        const char* screen;  // null: the default 240x320
        std::int32_t width, height;
        std::int32_t x, y;
    };
    const Case cases[] = {
        {nullptr, 200, 150, 20, 42},
        {nullptr, 200, 300, 20, 20},  // a quarter of 20 is 5, raised
                                      // to 20
        {nullptr, 251, 100, -5, 55},  // -11 / 2 truncates towards zero
        {nullptr, 240, 320, 0, 20},
        {nullptr, 300, 400, -30, 20},
        {"800x600", 200, 150, 300, 112},
    };
    for (const Case& c : cases) {
        if (c.screen != nullptr) setenv("GAMEKIT_SCREEN", c.screen, 1);
        WindowHandle window = makeWindow(7, 9, c.width, c.height);
        ASSERT_NE(window, nullptr);
        placeDialog(window);
        Rect rect;
        ASSERT_TRUE(getWindowRect(window, &rect));
        EXPECT_EQ(rect.left, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(rect.top, c.y) << c.width << "x" << c.height;
        EXPECT_EQ(rect.right - rect.left, c.width);
        EXPECT_EQ(rect.bottom - rect.top, c.height);
        EXPECT_EQ(getForegroundWindow(), window);
        EXPECT_TRUE(showWindow(window, kShowHide)) << "placeDialog shows the window";
        destroyWindow(window);
        window_ = nullptr;
        unsetenv("GAMEKIT_SCREEN");
    }
}

}  // namespace
}  // namespace gamekit::testing
