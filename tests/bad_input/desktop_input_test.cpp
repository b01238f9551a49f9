// The desktop folder as bad input: folders that are links, of another user or open to others
// are refused without being read or cleaned; junk in a good folder is passed over; and with many
// holders killed at once, the listing shows exactly the windows whose processes live.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

namespace fs = std::filesystem;

// `gamekit window hold CLASS TITLE` on a desktop folder, with a pipe on its standard input; it
// holds its window until that pipe closes.
class Holder {
  public:
    Holder(const std::string& desktop, const std::string& className, const std::string& title) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            setenv("GAMEKIT_DESKTOP", desktop.c_str(), 1);
            execl(GAMEKIT_TOOL_PATH, GAMEKIT_TOOL_PATH, "window", "hold", className.c_str(),
                  title.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~Holder() {
        release();
        if (output_ >= 0) close(output_);
    }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;

    pid_t pid() const { return pid_; }

    // The line the tool prints once its window is on the desktop; empty when it ended first.
    std::string waitUntilHeld() {
        std::string line;
        char c;
        while (line.find('\n') == std::string::npos) {
            ssize_t n = read(output_, &c, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            line += c;
        }
        return line;
    }

    // Kills the holder at once, as a crash would, and waits for its end.
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

    // Closes its standard input and returns its exit status.
    int release() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        return wait();
    }

  private:
    int wait() {
        if (pid_ > 0 && !ended_) {
            waitpid(pid_, &status_, 0);
            ended_ = true;
        }
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

std::vector<std::string> desktopEnvironment(const std::string& desktop) {
    return {"GAMEKIT_DESKTOP=" + desktop};
}

std::set<std::string> listed(const std::string& desktop) {
    RunResult result =
        run({GAMEKIT_TOOL_PATH, "window", "list"}, "", "", desktopEnvironment(desktop));
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::set<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.insert(line + "\n");
    return lines;
}

std::string windowFile(pid_t pid, const std::string& className, const std::string& title) {
    return "gamekit window\npid " + std::to_string(pid) + "\nclass " + className + "\ntitle " +
           title + "\n";
}

TEST(BadDesktop, WindowsOfKilledHoldersLeaveTheListingAndTheLivingStay) {
    constexpr int kHolders = 100;
    TempFolder base;
    const std::string desktop = base.file("desktop");
    std::vector<std::unique_ptr<Holder>> holders;
    std::vector<std::string> lines;
    for (int i = 0; i < kHolders; ++i) {
        holders.push_back(std::make_unique<Holder>(desktop, "held", "window " + std::to_string(i)));
    }
    for (int i = 0; i < kHolders; ++i) {
        lines.push_back(holders[i]->waitUntilHeld());
        ASSERT_EQ(lines[i], "held\twindow " + std::to_string(i) + "\t" +
                                std::to_string(holders[i]->pid()) + "\n");
    }
    ASSERT_EQ(listed(desktop).size(), static_cast<std::size_t>(kHolders));

    std::set<std::string> living;
    for (int i = 0; i < kHolders; ++i) {
        if (i % 2 == 0) {
            holders[i]->kill();
        } else {
            living.insert(lines[i]);
        }
    }
    EXPECT_EQ(listed(desktop), living);
    // The files of the killed holders were cleared away by that listing.
    int files = 0;
    for (const auto& item : fs::directory_iterator(desktop)) files += item.is_regular_file();
    EXPECT_EQ(files, kHolders / 2);

    for (int i = 1; i < kHolders; i += 2) EXPECT_EQ(holders[i]->release(), 0);
    EXPECT_TRUE(listed(desktop).empty());
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST(BadDesktop, UnsafeFoldersAreRefusedWithoutBeingReadOrCleaned) {
    enum class Setup {
        danglingLink,
        linkLoop,
        openToAll,
        otherUsersFolder,
        linkToOtherUsers,
        throughAFile
    };
    struct Case {
        const char* label;
        Setup setup;
        bool needsRoot;
    };
    const Case cases[] = {
        {"a link to a folder that is not there", Setup::danglingLink, false},
        {"a link to itself", Setup::linkLoop, false},
        {"a folder open to everyone", Setup::openToAll, false},
        {"a folder of another user", Setup::otherUsersFolder, true},
        {"a link to a folder of another user", Setup::linkToOtherUsers, true},
        {"a path through a file", Setup::throughAFile, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && geteuid() != 0) continue;  // only root can give a folder away
        TempFolder base;
        std::string desktop = base.file("desktop");
        // A stale-looking window file where one is planted: a desktop that is read would list
        // it or clear it away.
        std::string planted;
        auto plantedFolder = [&](const std::string& folder, mode_t mode) {
            fs::create_directory(folder);
            planted = folder + "/planted.window";
            writeFile(planted, windowFile(getpid(), "game", "game"));
            ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        };
        switch (c.setup) {
            case Setup::danglingLink:
                fs::create_symlink(base.file("missing"), desktop);
                break;
            case Setup::linkLoop:
                fs::create_symlink(desktop, desktop);
                break;
            case Setup::openToAll:
                plantedFolder(desktop, 0777);
                break;
            case Setup::otherUsersFolder:
                plantedFolder(desktop, 0700);
                ASSERT_EQ(chown(desktop.c_str(), 65534, 65534), 0);
                break;
            case Setup::linkToOtherUsers:
                plantedFolder(base.file("theirs"), 0700);
                ASSERT_EQ(chown(base.file("theirs").c_str(), 65534, 65534), 0);
                fs::create_symlink(base.file("theirs"), desktop);
                break;
            case Setup::throughAFile:
                writeFile(base.file("file"), "");
                desktop = base.file("file/desktop");
                break;
        }

        RunResult held = run({GAMEKIT_TOOL_PATH, "window", "hold", "game", "game"}, "", "",
                             desktopEnvironment(desktop));
        EXPECT_EQ(held.exitCode, 1);
        EXPECT_EQ(held.err.rfind("gamekit: window hold: ", 0), 0u) << held.err;
        // The listing refuses the folder as the hold does, rather than show an empty desktop.
        RunResult list =
            run({GAMEKIT_TOOL_PATH, "window", "list"}, "", "", desktopEnvironment(desktop));
        EXPECT_EQ(list.exitCode, 1);
        EXPECT_EQ(list.out, "");
        // The same words, after each command's own name.
        EXPECT_EQ(list.err.rfind("gamekit: window list: ", 0), 0u) << list.err;
        EXPECT_EQ(list.err.substr(std::strlen("gamekit: window list")),
                  held.err.substr(std::strlen("gamekit: window hold")));
        if (!planted.empty()) {
            EXPECT_EQ(readFile(planted), windowFile(getpid(), "game", "game"));
        }
        EXPECT_FALSE(fileExists(base.file("missing")));
    }
}

TEST(BadDesktop, JunkInAGoodFolderIsPassedOverAndNothingOutsideIsTouched) {
    TempFolder base;
    const std::string desktop = base.file("desktop");
    Holder real(desktop, "game", "game");
    const std::string line = real.waitUntilHeld();
    ASSERT_FALSE(line.empty());

    // A window file outside, reached through a link inside.
    const std::string precious = base.file("precious.window");
    writeFile(precious, windowFile(getpid(), "game", "outside"));
    fs::create_symlink(precious, desktop + "/link.window");
    ASSERT_EQ(mkfifo((desktop + "/fifo.window").c_str(), 0600), 0);
    fs::create_directory(desktop + "/folder.window");
    writeFile(desktop + "/folder.window/inside", "kept");
    writeFile(desktop + "/big.window", std::string(2 << 20, 'x'));
    writeFile(desktop + "/garbage.window", std::string("\x00\xFF\n\nclass \\u12", 14));
    writeFile(desktop + "/huge-pid.window", "gamekit window\npid 99999999999\nclass c\ntitle t\n");
    writeFile(desktop + "/notes.txt", "not a window file");
    // Held by this process: alive, but not a window file.
    const std::string lockedPath = desktop + "/locked.window";
    writeFile(lockedPath, "no window in here");
    int locked = open(lockedPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(locked, 0);
    ASSERT_EQ(flock(locked, LOCK_EX | LOCK_NB), 0);
    // Unheld: a window whose process has ended.
    writeFile(desktop + "/stale.window", windowFile(getpid(), "game", "stale"));

    EXPECT_EQ(listed(desktop), std::set<std::string>{line});
    EXPECT_EQ(readFile(precious), windowFile(getpid(), "game", "outside"));
    EXPECT_EQ(readFile(desktop + "/folder.window/inside"), "kept");
    EXPECT_EQ(readFile(desktop + "/notes.txt"), "not a window file");
    EXPECT_EQ(readFile(lockedPath), "no window in here");
    EXPECT_FALSE(fileExists(desktop + "/stale.window"));
    close(locked);
    EXPECT_EQ(real.release(), 0);
}

}  // namespace
}  // namespace gamekit::testing
