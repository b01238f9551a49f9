// The demo game run from a copy of its game folder, as a user runs it: the launcher starts it,
// it writes its title screen as screen.bmp and stays, a second launcher does nothing, and a
// signal ends it. Also what it logs, and that it runs on, when its files are missing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/platform/process_support.h"

namespace gamekit::testing {
namespace {

// How long a test waits for an event before it gives up: a bound against hanging on a fault,
// never a measure of speed.
constexpr int kPatienceMs = 60000;
constexpr char kLogHeaderStart[] = "------------------- Compilation data: ";

std::uint32_t le32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}
std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                      static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::string narrow(const char16_t* text) {
    std::string out;
    for (; *text != 0; ++text) out += static_cast<char>(*text);
    return out;
}

struct ListedWindow {
    std::string className;
    std::string title;
    pid_t pid;
};

std::vector<ListedWindow> desktopWindows() {
    std::vector<ListedWindow> windows;
    listWindows(
        [](const WindowListing& w, void* context) {
            static_cast<std::vector<ListedWindow>*>(context)->push_back(
                {narrow(w.className), narrow(w.title), w.processId});
            return true;
        },
        &windows);
    return windows;
}

// Waits until name appears in folder, written whole (closed after writing, or renamed there).
bool waitForFile(const std::string& folder, const std::string& name) {
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0) return false;
    bool seen = inotify_add_watch(watch, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) >= 0 &&
                fileExists(folder + "/" + name);
    while (!seen) {
        pollfd p = {watch, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) != 1) break;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = read(watch, buffer, sizeof buffer);
        if (n <= 0) break;
        for (char* at = buffer; at < buffer + n;) {
            auto* event = reinterpret_cast<inotify_event*>(at);
            if (event->len > 0 && name == event->name) seen = true;
            at += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    return seen;
}

// Sends the signal to a process that is not the test's child and waits for its end.
bool signalAndWaitForEnd(pid_t pid, int signal) {
    int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (process < 0) return false;
    bool ended = false;
    if (syscall(SYS_pidfd_send_signal, process, signal, nullptr, 0) == 0) {
        pollfd p = {process, POLLIN, 0};
        ended = poll(&p, 1, kPatienceMs) == 1;
    }
    close(process);
    return ended;
}

// A program started by the test, its standard output on a pipe that the test reads (and that
// a game it starts inherits), its standard error into a file. With a gate (the two ends of a
// pipe) the program is started once every writer of the gate has closed it, so that the test
// can let several go at one instant.
class Started {
  public:
    Started(const std::vector<std::string>& argv, const std::string& errorFile,
            const int* gate = nullptr) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (gate != nullptr) {
                close(gate[1]);
                char byte;
                while (read(gate[0], &byte, 1) < 0 && errno == EINTR) {
                }
            }
            dup2(out[1], 1);
            int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) dup2(err, 2);
            int in = open("/dev/null", O_RDONLY);
            if (in >= 0) dup2(in, 0);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        out_ = out[0];
    }
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (out_ >= 0) close(out_);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // The exit code of the program itself, once it has ended.
    int wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Reads until a whole line holding text has come; false when the output ends first.
    bool waitForLine(const std::string& text) {
        for (;;) {
            std::size_t from = 0;
            for (std::size_t end; (end = output_.find('\n', from)) != std::string::npos;
                 from = end + 1) {
                if (output_.substr(from, end - from).find(text) != std::string::npos) return true;
            }
            if (!readSome()) return false;
        }
    }

    // Reads until every holder of the pipe has gone: the program and whatever it started.
    bool readToEnd() {
        while (readSome()) {
        }
        return ended_;
    }

  private:
    bool readSome() {
        if (out_ < 0 || ended_) return false;
        pollfd p = {out_, POLLIN, 0};
        if (poll(&p, 1, kPatienceMs) != 1) return false;
        char buffer[4096];
        ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    bool ended_ = false;
    std::string output_;
};

struct Rgb {
    int red, green, blue;
};

// A picture as the user should see it: rows top first.
struct Upright {
    int width = 0;
    int height = 0;
    std::vector<Rgb> pixels;
    const Rgb& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The pixels of an uncompressed 24-bit TGA file, whichever way its rows are stored.
Upright readTga24(const std::string& bytes) {
    Upright picture;
    if (bytes.size() < 18 || bytes[2] != 2 || bytes[16] != 24) return picture;
    picture.width = le16(bytes, 12);
    picture.height = le16(bytes, 14);
    const bool topFirst = (bytes[17] & 0x20) != 0;
    if (bytes.size() < 18 + std::size_t{3} * picture.width * picture.height) return {};
    for (int y = 0; y < picture.height; ++y) {
        const int stored = topFirst ? y : picture.height - 1 - y;
        for (int x = 0; x < picture.width; ++x) {
            const std::size_t at = 18 + 3 * (std::size_t{1} * stored * picture.width + x);
            picture.pixels.push_back({static_cast<std::uint8_t>(bytes[at + 2]),
                                      static_cast<std::uint8_t>(bytes[at + 1]),
                                      static_cast<std::uint8_t>(bytes[at])});
        }
    }
    return picture;
}

// The screen's bits for red, green and blue.
struct Layout {
    int red, green, blue;
};

// Checks screen.bmp's headers, its zero row padding and every pixel against the picture: each
// channel reduced to its bits (a multiple of the step 2^(8 - bits)) and, as error diffusion
// leaves it, less than one step from the picture's own value. Returns the pixels read.
Upright expectTitleScreen(const std::string& path, const Upright& picture, Layout layout) {
    SCOPED_TRACE(path);
    const std::string bmp = readFile(path);
    Upright shown;
    if (bmp.size() < 54) {
        ADD_FAILURE() << "screen.bmp has " << bmp.size() << " bytes";
        return shown;
    }
    const std::uint32_t stride = (3 * picture.width + 3) & ~3u;
    const std::uint32_t imageBytes = stride * picture.height;
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_EQ(le32(bmp, 2), bmp.size()) << "file size";
    EXPECT_EQ(le32(bmp, 6), 0u) << "reserved";
    EXPECT_EQ(le32(bmp, 10), 54u) << "pixel offset";
    EXPECT_EQ(le32(bmp, 14), 40u) << "information header size";
    EXPECT_EQ(static_cast<std::int32_t>(le32(bmp, 18)), picture.width);
    EXPECT_EQ(static_cast<std::int32_t>(le32(bmp, 22)), -picture.height) << "top row first";
    EXPECT_EQ(le16(bmp, 26), 1) << "planes";
    EXPECT_EQ(le16(bmp, 28), 24) << "bits per pixel";
    EXPECT_EQ(le32(bmp, 30), 0u) << "compression";
    EXPECT_EQ(le32(bmp, 34), imageBytes) << "image size";
    for (std::size_t at = 38; at < 54; at += 4) EXPECT_EQ(le32(bmp, at), 0u) << "field at " << at;
    if (bmp.size() != 54 + imageBytes) {
        ADD_FAILURE() << "screen.bmp has " << bmp.size() << " bytes, not " << 54 + imageBytes;
        return shown;
    }

    const int steps[3] = {1 << (8 - layout.blue), 1 << (8 - layout.green), 1 << (8 - layout.red)};
    const char* names[3] = {"blue", "green", "red"};
    shown.width = picture.width;
    shown.height = picture.height;
    int wrong = 0;
    for (int y = 0; y < picture.height; ++y) {
        const std::size_t row = 54 + std::size_t{stride} * y;
        for (int x = 0; x < picture.width; ++x) {
            const Rgb& want = picture.at(x, y);
            const int wanted[3] = {want.blue, want.green, want.red};
            int got[3];
            for (int c = 0; c < 3; ++c) {
                got[c] = static_cast<std::uint8_t>(bmp[row + 3 * x + c]);
                const int step = steps[c];
                if ((got[c] % step != 0 || std::abs(got[c] - wanted[c]) >= step) && ++wrong <= 5) {
                    ADD_FAILURE() << names[c] << " of pixel (" << x << ", " << y << ") is "
                                  << got[c] << " for " << wanted[c] << ", step " << step;
                }
            }
            shown.pixels.push_back({got[2], got[1], got[0]});
        }
        for (std::size_t pad = 3 * picture.width; pad < stride; ++pad) {
            EXPECT_EQ(bmp[row + pad], 0) << "padding of row " << y;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off the picture or the layout";
    return shown;
}

std::string iniText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string settings(int stay, const std::string& title = "title.tga", Layout layout = {5, 6, 5}) {
    return iniText({"[screen]", "red=" + std::to_string(layout.red),
                    "green=" + std::to_string(layout.green), "blue=" + std::to_string(layout.blue),
                    "[game]", "stay=" + std::to_string(stay), "title=" + title});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
        out.push_back(text.substr(from, end - from));
    }
    if (from < text.size()) out.push_back(text.substr(from));
    return out;
}

// A copy of the built game folder in a temporary folder, on a desktop of the test's own.
class DemoGame : public ::testing::Test {
  public:
    void SetUp() override {
        game_ = base_.file("game");
        std::filesystem::create_directory(game_);
        for (const char* name : {"start", "install.dat", "data.pak"}) {
            copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/" + name, game_ + "/" + name);
        }
    }

    // A game that a failed test left staying on its private desktop goes with the test.
    void TearDown() override {
        for (const ListedWindow& w : desktopWindows()) signalAndWaitForEnd(w.pid, SIGKILL);
    }

    std::string file(const std::string& name) const { return game_ + "/" + name; }
    std::vector<std::string> folderFiles() const {
        std::vector<std::string> names;
        for (const auto& item : std::filesystem::directory_iterator(game_)) {
            names.push_back(item.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // A pack of the given files (name, bytes), made by the tool as the build makes the game's.
    void writePack(const std::vector<std::pair<std::string, std::string>>& entries) {
        TempFolder staging;
        std::vector<std::string> argv = {GAMEKIT_TOOL_PATH, "pack", "create", file("data.pak")};
        for (const auto& [name, bytes] : entries) {
            writeFile(staging.file(name), bytes);
            argv.push_back(staging.file(name));
        }
        RunResult made = run(argv);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }
    std::unique_ptr<Started> startGameDirectly() {
        return std::make_unique<Started>(std::vector<std::string>{file("install.dat")},
                                         base_.file("game.err"));
    }

    PrivateDesktop desktop_;
    TempFolder base_;
    std::string game_;
};

TEST_F(DemoGame, TheLauncherStartsItOnceAndItsTitleScreenIsUprightIn16BitColours) {
    writeFile(file("game.ini"), settings(600));
    Started launcher({file("start")}, base_.file("launcher.err"));
    ASSERT_GT(launcher.pid(), 0);
    EXPECT_EQ(launcher.wait(), 0);
    EXPECT_EQ(readFile(base_.file("launcher.err")), "");
    ASSERT_TRUE(waitForFile(game_, "screen.bmp"));

    // Once screen.bmp is there, the game's window is on the desktop.
    const std::vector<ListedWindow> windows = desktopWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].className, "game");
    EXPECT_EQ(windows[0].title, "game");
    const pid_t game = windows[0].pid;
    ASSERT_GT(game, 0);
    ASSERT_TRUE(launcher.waitForLine("game: title screen written to " + file("screen.bmp")));
    EXPECT_EQ(lines(launcher.output())[0],
              "game: started as process " + std::to_string(game) + ", staying 600 s");

    const Upright title = readTga24(readFile(GAMEKIT_TITLE_PATH));
    ASSERT_EQ(title.width * title.height, 200 * 120) << "the title picture the build drew";
    const Upright shown = expectTitleScreen(file("screen.bmp"), title, {5, 6, 5});
    // Diffused, not cut: along a row without saturated values the errors cancel out, so the
    // row's sum stays within one step of the picture's.
    ASSERT_EQ(shown.pixels.size(), title.pixels.size());
    int rowsChecked = 0;
    int rowsOff = 0;
    for (int y = 0; y < title.height; ++y) {
        int sums[3] = {0, 0, 0};
        bool saturated = false;
        for (int x = 0; x < title.width; ++x) {
            const Rgb& a = shown.at(x, y);
            const Rgb& b = title.at(x, y);
            saturated = saturated || b.red > 247 || b.green > 251 || b.blue > 247;
            sums[0] += a.red - b.red;
            sums[1] += a.green - b.green;
            sums[2] += a.blue - b.blue;
        }
        if (saturated) continue;
        ++rowsChecked;
        if ((std::abs(sums[0]) > 8 || std::abs(sums[1]) > 4 || std::abs(sums[2]) > 8) &&
            ++rowsOff <= 3) {
            ADD_FAILURE() << "row " << y << " is off the picture by " << sums[0] << ", " << sums[1]
                          << ", " << sums[2] << " (red, green, blue)";
        }
    }
    EXPECT_EQ(rowsOff, 0);
    EXPECT_GT(rowsChecked, title.height / 4);

    // A second start while the game stays does nothing: the launcher ends, and with it the
    // last holder of its output, since no game was started to inherit it.
    Started second({file("start")}, base_.file("second.err"));
    EXPECT_EQ(second.wait(), 0);
    EXPECT_TRUE(second.readToEnd()) << "something the second launcher started still runs";
    EXPECT_EQ(second.output(), "");
    EXPECT_EQ(readFile(base_.file("second.err")), "");
    const std::vector<ListedWindow> after = desktopWindows();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].pid, game);

    ASSERT_TRUE(signalAndWaitForEnd(game, SIGTERM));
    EXPECT_TRUE(launcher.readToEnd());
    EXPECT_EQ(lines(launcher.output()).back(), "game: ending early on SIGTERM");
    EXPECT_EQ(lines(launcher.output()).size(), 3u) << launcher.output();
    EXPECT_TRUE(desktop_.files().empty()) << "the game removed its window";
    EXPECT_EQ(readFile(base_.file("launcher.err")), "") << "what the game wrote on its way out";
    // Nothing was missing, so nothing was logged; and no temporary file is left.
    EXPECT_EQ(folderFiles(), (std::vector<std::string>{"data.pak", "game.ini", "install.dat",
                                                       "screen.bmp", "start"}));
}

// Two launchers started in the same instant start the game once: the lookup of the game's
// window and the marker are one step for them, and the marker stays until the game's window is
// there.
TEST_F(DemoGame, TwoLaunchersStartedAtOnceStartOneGame) {
    writeFile(file("game.ini"), settings(1));
    constexpr int kPairs = 16;
    for (int pair = 0; pair < kPairs; ++pair) {
        int gate[2];
        ASSERT_EQ(pipe2(gate, O_CLOEXEC), 0);
        Started first({file("start")}, base_.file("first.err"), gate);
        Started second({file("start")}, base_.file("second.err"), gate);
        close(gate[1]);
        close(gate[0]);
        ASSERT_GT(first.pid(), 0);
        ASSERT_GT(second.pid(), 0);
        EXPECT_EQ(first.wait(), 0);
        EXPECT_EQ(second.wait(), 0);
        // Each game holds the output of the launcher that started it until it ends.
        EXPECT_TRUE(first.readToEnd());
        EXPECT_TRUE(second.readToEnd());
        int games = 0;
        for (const Started* launcher : {&first, &second}) {
            for (const std::string& line : lines(launcher->output())) {
                if (line.rfind("game: started as process ", 0) == 0) ++games;
            }
        }
        EXPECT_EQ(games, 1) << "pair " << pair << ":\n"
                            << first.output() << "--\n"
                            << second.output();
        EXPECT_EQ(readFile(base_.file("first.err")), "");
        EXPECT_EQ(readFile(base_.file("second.err")), "");
        if (games != 1) break;
    }
    EXPECT_TRUE(desktop_.files().empty()) << "no window, marker or lock is left";
}

// The launcher's guard is the lookup of the game's window: the game puts it on the desktop
// before it reads anything. Its settings are a fifo here, whose opening the test sees: by then
// the window must be there.
TEST_F(DemoGame, ItsWindowIsOnTheDesktopBeforeItReadsItsSettings) {
    ASSERT_EQ(mkfifo(file("game.ini").c_str(), 0600), 0);
    std::unique_ptr<Started> running = startGameDirectly();
    // Returns once the game opens its settings for reading.
    const int settings = open(file("game.ini").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(settings, 0);
    const std::vector<ListedWindow> windows = desktopWindows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].className, "game");
    EXPECT_EQ(windows[0].pid, running->pid());
    // A writer for good, so that the game's further opens do not wait; it reads nothing of a
    // fifo, whose size is unknown, and goes on with its defaults.
    const int keep = open(file("game.ini").c_str(), O_RDWR | O_CLOEXEC);
    close(settings);
    ASSERT_TRUE(running->waitForLine("game: title screen written to"));
    kill(running->pid(), SIGTERM);
    EXPECT_EQ(running->wait(), 0);
    close(keep);
}

TEST_F(DemoGame, ASignalEndsItCleanlyAndItEndsByItselfWhenItsTimeIsUp) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        writeFile(file("game.ini"), settings(600));
        std::unique_ptr<Started> running = startGameDirectly();
        ASSERT_TRUE(running->waitForLine("game: title screen written to"));
        EXPECT_NE(findWindow(u"game", u"game"), nullptr);
        kill(running->pid(), signal);
        EXPECT_EQ(running->wait(), 0);
        EXPECT_TRUE(running->readToEnd());
        EXPECT_EQ(lines(running->output()).back(),
                  std::string("game: ending early on SIG") + sigabbrev_np(signal));
        EXPECT_TRUE(desktop_.files().empty());
    }

    writeFile(file("game.ini"), settings(0));
    std::filesystem::remove(file("screen.bmp"));
    RunResult quick = run({file("install.dat")});
    EXPECT_EQ(quick.exitCode, 0);
    EXPECT_EQ(quick.err, "");
    const std::vector<std::string> said = lines(quick.out);
    ASSERT_EQ(said.size(), 2u) << quick.out;
    EXPECT_EQ(said[1],
              "game: title screen written to " + file("screen.bmp") + " (200x120, colours 5-6-5)");
    EXPECT_TRUE(fileExists(file("screen.bmp")));
    EXPECT_TRUE(desktop_.files().empty());
}

TEST_F(DemoGame, WithoutADesktopForItsWindowItSaysSoAndEnds) {
    writeFile(file("game.ini"), settings(600));
    // A desktop folder that is a symbolic link is refused, so no window can be made.
    TempFolder elsewhere;
    const std::string link = base_.file("desktop-link");
    std::filesystem::create_directory_symlink(elsewhere.path(), link);
    RunResult result = run({file("install.dat")}, "", "", {"GAMEKIT_DESKTOP=" + link});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "game: the window \"game\" cannot be put on the desktop\n");
    const std::vector<std::string> log = lines(readFile(file("gerr.log")));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "the window \"game\" cannot be put on the desktop");
    EXPECT_FALSE(fileExists(file("screen.bmp")));
}

// One picture in the pack, and what the screen should show of it.
struct PictureCase {
    const char* what;
    const char* name;
    Bytes file;
    Upright expected;
    Layout layout;
};

Rgb patternColour(int x, int y) {
    return {10 + 40 * x, 20 + 60 * y, 230 - 40 * x + 5 * y};
}

Upright pattern(int width, int height, const std::function<Rgb(Rgb)>& seen) {
    Upright picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) picture.pixels.push_back(seen(patternColour(x, y)));
    }
    return picture;
}

// The pattern stored in a TGA file as bytesPerPixel bytes a pixel.
Bytes tgaOfPattern(int width, int height, int bits, bool topFirst) {
    TgaFields fields;
    fields.width = static_cast<std::uint16_t>(width);
    fields.height = static_cast<std::uint16_t>(height);
    fields.bits = static_cast<std::uint8_t>(bits);
    fields.imageType = bits == 8 ? 3 : 2;
    fields.descriptor = topFirst ? 0x28 : 0x08;
    Bytes pixels;
    for (int row = 0; row < height; ++row) {
        const int y = topFirst ? row : height - 1 - row;
        for (int x = 0; x < width; ++x) {
            const Rgb c = patternColour(x, y);
            if (bits == 8) {
                pixels.push_back(static_cast<std::uint8_t>(c.green));
            } else if (bits == 16) {
                const int v = (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
                pixels.push_back(static_cast<std::uint8_t>(v));
                pixels.push_back(static_cast<std::uint8_t>(v >> 8));
            } else {
                pixels.push_back(static_cast<std::uint8_t>(c.blue));
                pixels.push_back(static_cast<std::uint8_t>(c.green));
                pixels.push_back(static_cast<std::uint8_t>(c.red));
                if (bits == 32) pixels.push_back(0x7F);
            }
        }
    }
    return tgaFile(fields, {}, pixels);
}

Upright fromDecodedJpeg(const DecodedJpeg& decoded) {
    Upright picture{decoded.width, decoded.height, {}};
    for (int i = 0; i < decoded.width * decoded.height; ++i) {
        if (decoded.components == 1) {
            const int g = decoded.pixels[static_cast<std::size_t>(i)];
            picture.pixels.push_back({g, g, g});
        } else {
            const std::size_t at = 3 * static_cast<std::size_t>(i);
            picture.pixels.push_back(
                {decoded.pixels[at], decoded.pixels[at + 1], decoded.pixels[at + 2]});
        }
    }
    return picture;
}

std::vector<PictureCase> pictureCases() {
    const auto same = [](Rgb c) { return c; };
    const auto grey = [](Rgb c) { return Rgb{c.green, c.green, c.green}; };
    const auto cut5 = [](Rgb c) { return Rgb{c.red & ~7, c.green & ~7, c.blue & ~7}; };
    std::vector<PictureCase> cases = {
        {"24-bit, bottom row first",
         "pic.tga",
         tgaOfPattern(5, 3, 24, false),
         pattern(5, 3, same),
         {5, 6, 5}},
        {"24-bit, top row first",
         "pic.tga",
         tgaOfPattern(5, 3, 24, true),
         pattern(5, 3, same),
         {5, 6, 5}},
        {"32-bit", "pic.tga", tgaOfPattern(4, 3, 32, false), pattern(4, 3, same), {5, 6, 5}},
        {"16-bit", "pic.tga", tgaOfPattern(2, 3, 16, false), pattern(2, 3, cut5), {5, 6, 5}},
        {"8-bit grey", "pic.tga", tgaOfPattern(1, 3, 8, false), pattern(1, 3, grey), {5, 6, 5}},
        // Bits given per colour reach the right bytes: a TGA pixel is blue, green, red.
        {"24-bit in 3-6-8",
         "pic.tga",
         tgaOfPattern(5, 3, 24, false),
         pattern(5, 3, same),
         {3, 6, 8}},
        {"24-bit in 8-2-4",
         "Pic.TGA",
         tgaOfPattern(3, 2, 24, true),
         pattern(3, 2, same),
         {8, 2, 4}},
    };
    // Colour-mapped, bottom row first: index i shows entry i of the map, whose bytes are
    // blue i, green 255 - i, red i / 2.
    const Bytes indices = {3, 250, 17, 128, 64, 200};  // the bottom row first
    Upright mapped{3, 2, {}};
    for (int at : {3, 4, 5, 0, 1, 2}) {
        const int i = indices[static_cast<std::size_t>(at)];
        mapped.pixels.push_back({i / 2, 255 - i, i});
    }
    cases.push_back({"8-bit colour-mapped",
                     "pic.tga",
                     tgaFile(colourMappedFields(3, 2), rampColourMap(), indices),
                     mapped,
                     {5, 6, 5}});
    // A JPEG pixel is red, green, blue: the same bits must land on the other bytes.
    const Bytes rgb = [] {
        Bytes bytes;
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const Rgb c = patternColour(x, y);
                for (int v : {c.red, c.green, c.blue})
                    bytes.push_back(static_cast<std::uint8_t>(v));
            }
        }
        return bytes;
    }();
    const Bytes colourJpeg = encodeJpeg(rgb, 5, 3, 3);
    cases.push_back({"colour JPEG in 3-6-8",
                     "pic.jpg",
                     colourJpeg,
                     fromDecodedJpeg(decodeJpeg(colourJpeg)),
                     {3, 6, 8}});
    const Bytes greyPixels = {10, 60, 110, 160, 210, 250, 200, 150, 100, 50};
    const Bytes greyJpeg = encodeJpeg(greyPixels, 5, 2, 1);
    cases.push_back(
        {"grey JPEG", "pic.jpg", greyJpeg, fromDecodedJpeg(decodeJpeg(greyJpeg)), {5, 6, 5}});
    return cases;
}

TEST_F(DemoGame, EveryKindOfTitlePictureComesOutUprightInTheScreensLayout) {
    for (const PictureCase& c : pictureCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.expected.pixels.empty());
        writePack({{c.name, std::string(c.file.begin(), c.file.end())}});
        writeFile(file("game.ini"), settings(0, c.name, c.layout));
        std::filesystem::remove(file("screen.bmp"));
        RunResult result = run({file("install.dat")});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find("game: title screen written to " + file("screen.bmp")),
                  std::string::npos)
            << result.out;
        EXPECT_FALSE(fileExists(file("gerr.log"))) << readFile(file("gerr.log"));
        expectTitleScreen(file("screen.bmp"), c.expected, c.layout);
    }
}

// A game folder with something missing or wrong, and the log lines it must give.
struct MissingCase {
    const char* what;
    std::function<void(DemoGame&)> prepare;
    std::vector<std::string> logged;  // after the header line
    bool titleScreen;                 // whether screen.bmp is written all the same
};

TEST_F(DemoGame, WhatItCannotFindIsLoggedAndItRunsOnWithDefaults) {
    const std::string ini = "game.ini";
    const std::vector<MissingCase> cases = {
        {"no pack",
         [](DemoGame& t) {
             std::filesystem::remove(t.file("data.pak"));
             writeFile(t.file("game.ini"), settings(600));
         },
         {"data.pak: not found; no title picture"},
         false},
        {"no such picture in the pack",
         [](DemoGame& t) { writeFile(t.file("game.ini"), settings(600, "other.tga")); },
         {"other.tga: not found in data.pak; no title picture"},
         false},
        {"a picture that does not decode",
         [](DemoGame& t) {
             t.writePack({{"title.tga", "not a picture at all"}});
             writeFile(t.file("game.ini"), settings(600));
         },
         {"title.tga: the picture cannot be decoded"},
         false},
        {"a title that is no picture file",
         [](DemoGame& t) {
             t.writePack({{"notes.txt", "hello"}});
             writeFile(t.file("game.ini"), settings(600, "notes.txt"));
         },
         {"notes.txt: not a picture file (.tga or .jpg)"},
         false},
        {"a damaged pack",
         [](DemoGame& t) {
             std::string pack = readFile(t.file("data.pak"));
             // A second record whose length runs past the end of the pack.
             pack += std::string("\xFF\xFF\x00\x00", 4) + "late.tga" + std::string(1, '\0');
             writeFile(t.file("data.pak"), pack);
             writeFile(t.file("game.ini"), settings(600));
         },
         {"data.pak: damaged; some of its files are left out"},
         true},
        {"screen keys missing",
         [](DemoGame& t) {
             writeFile(t.file("game.ini"),
                       iniText({"[screen]", "green=6", "[game]", "stay=600", "title=title.tga"}));
         },
         {"game.ini: [screen] red is missing; using 5",
          "game.ini: [screen] blue is missing; using 5"},
         true},
        {"unusable values",
         [](DemoGame& t) {
             writeFile(t.file("game.ini"), iniText({"[screen]", "red=9", "green=six", "blue=5 bits",
                                                    "[game]", "stay=600", "title="}));
         },
         {"game.ini: [screen] red=9 is not a number from 0 to 8; using 5",
          "game.ini: [screen] green=six is not a number from 0 to 8; using 6",
          "game.ini: [screen] blue=5 bits is not a number from 0 to 8; using 5",
          "game.ini: [game] title is missing; using title.tga"},
         true},
        {"a screen.bmp that cannot be replaced",
         [](DemoGame& t) {
             std::filesystem::create_directory(t.file("screen.bmp"));
             writeFile(t.file("screen.bmp") + "/keep", "the user's");
             writeFile(t.file("game.ini"), settings(600));
         },
         {"screen.bmp: cannot be written: Is a directory"},
         false},
        {"a title name longer than any pack entry's",
         [](DemoGame& t) {
             writeFile(t.file("game.ini"), settings(600, std::string(44, 'a') + ".tga"));
         },
         {"game.ini: [game] title=" + std::string(44, 'a') +
          ".tga is longer than 43 characters; using title.tga"},
         true},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* stale : {"gerr.log", "screen.bmp"}) {
            std::filesystem::remove_all(file(stale));
        }
        copyFile(std::string(GAMEKIT_GAME_FOLDER) + "/data.pak", file("data.pak"));
        c.prepare(*this);

        std::unique_ptr<Started> running = startGameDirectly();
        ASSERT_TRUE(running->waitForLine("game: see " + file("gerr.log") + " for what"))
            << running->output();
        // It runs on: its window stays on the desktop until it is told to end.
        EXPECT_NE(findWindow(u"game", u"game"), nullptr);
        const std::vector<std::string> log = lines(readFile(file("gerr.log")));
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].rfind(kLogHeaderStart, 0), 0u) << log[0];
        EXPECT_EQ(std::vector<std::string>(log.begin() + 1, log.end()), c.logged);
        EXPECT_EQ(std::filesystem::is_regular_file(file("screen.bmp")), c.titleScreen);
        if (c.titleScreen) {
            expectTitleScreen(file("screen.bmp"), readTga24(readFile(GAMEKIT_TITLE_PATH)),
                              {5, 6, 5});
        }
        kill(running->pid(), SIGTERM);
        EXPECT_EQ(running->wait(), 0);
        EXPECT_TRUE(desktop_.files().empty());
    }
}

TEST_F(DemoGame, WithoutItsSettingsItUsesTheDefaultsAndStaysItsDefaultTime) {
    std::unique_ptr<Started> running = startGameDirectly();
    ASSERT_TRUE(running->waitForLine("game: see " + file("gerr.log") + " for what"));
    const std::vector<std::string> said = lines(running->output());
    ASSERT_GE(said.size(), 2u);
    EXPECT_EQ(said[0].substr(said[0].find(", ")), ", staying 5 s");
    EXPECT_EQ(said[1],
              "game: title screen written to " + file("screen.bmp") + " (200x120, colours 5-6-5)");
    const std::vector<std::string> log = lines(readFile(file("gerr.log")));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1], "game.ini: not found; using the default settings");
    // It ends by itself, with no signal.
    EXPECT_EQ(running->wait(), 0);
    EXPECT_TRUE(running->readToEnd());
    EXPECT_EQ(lines(running->output()).size(), 3u) << running->output();
    EXPECT_TRUE(desktop_.files().empty());
}

}  // namespace
}  // namespace gamekit::testing
