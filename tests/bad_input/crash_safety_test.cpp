// A write that dies midway leaves the old file or the new one, never a torn or empty one; a
// message of the error log survives a crash right after logMessage. The writer is a child
// (crash_helper) that stops itself at a chosen point of the write and is killed there.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamekit/support/ini.h"
#include "tests/common/other_user.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

namespace fs = std::filesystem;

// Runs the helper until it stops itself, then kills it with SIGKILL; true when it stopped.
bool killWhenStopped(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAMEKIT_CRASH_HELPER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child) return false;
    const bool stopped = WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP;
    kill(child, SIGKILL);
    if (WIFSTOPPED(status)) waitpid(child, &status, 0);
    return stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

RunResult runHelper(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAMEKIT_CRASH_HELPER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

// Runs the helper until it stops itself, then ends it with SIGTERM; the exit status.
int terminateWhenStopped(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAMEKIT_CRASH_HELPER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    pid_t child = fork();
    if (child == 0) {
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) return -1;
    kill(child, SIGTERM);
    kill(child, SIGCONT);
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Runs the helper (a copy the user can start) as another user (root can) and returns what it
// printed; its exit status goes to *status.
std::string runHelperAs(const std::string& helper, uid_t user,
                        const std::vector<std::string>& arguments, int* status) {
    int out[2];
    if (pipe(out) != 0) return "";
    pid_t child = fork();
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (!becomeUser(user)) _exit(126);
        std::vector<std::string> argv = {helper};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    std::string printed;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        printed.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    waitpid(child, status, 0);
    return printed;
}

// The new files that a write left beside the target, if it died before renaming them.
std::vector<std::string> leftovers(const std::string& folder, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        if (item.path().filename() != keep) names.push_back(item.path().filename().string());
    }
    return names;
}

enum class Outcome { oldFile, newFile };

struct StopCase {
    const char* point;
    bool killed;  // stopped there and killed; otherwise it ends by itself
    Outcome outcome;
};

// Where a whole-file write can end, and what must be on disk after it.
const StopCase kStops[] = {
    {"data", true, Outcome::oldFile},    {"synced", true, Outcome::oldFile},
    {"renamed", true, Outcome::newFile}, {"full", false, Outcome::oldFile},
    {"none", false, Outcome::newFile},
};

constexpr std::size_t kNewBytes = 4 << 20;

TEST(CrashSafety, AWholeFileWriteLeavesTheOldFileOrTheNewOne) {
    const std::string oldBytes(3 << 20, 'o');
    const std::string newBytes(kNewBytes, 'n');
    for (bool existed : {true, false}) {
        for (const StopCase& stop : kStops) {
            SCOPED_TRACE(std::string(stop.point) + (existed ? ", over an old file" : ", new"));
            TempFolder folder;
            const std::string target = folder.file("settings.dat");
            if (existed) writeFile(target, oldBytes);
            const std::vector<std::string> arguments = {"write", target, std::to_string(kNewBytes),
                                                        stop.point};
            if (stop.killed) {
                ASSERT_TRUE(killWhenStopped(arguments));
            } else {
                RunResult result = runHelper(arguments);
                ASSERT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(result.out, stop.outcome == Outcome::newFile
                                          ? std::to_string(kNewBytes) + "\n"
                                          : "0\n");
            }
            if (stop.outcome == Outcome::newFile) {
                EXPECT_TRUE(readFile(target) == newBytes);
            } else if (existed) {
                EXPECT_TRUE(readFile(target) == oldBytes);
            } else {
                EXPECT_FALSE(fileExists(target));
            }
            // A write that failed by itself cleans up after itself.
            if (!stop.killed) {
                EXPECT_TRUE(leftovers(folder.path(), "settings.dat").empty());
            }

            // Whatever a crash left behind, the next write succeeds and removes it.
            RunResult again = runHelper({"write", target, "10", "none"});
            EXPECT_EQ(again.out, "10\n");
            EXPECT_EQ(readFile(target), std::string(10, 'n'));
            EXPECT_TRUE(leftovers(folder.path(), "settings.dat").empty());
        }
    }
}

// SIGTERM, SIGINT or SIGHUP in the middle of a write end the program as they would, but the new
// file goes first: nothing is left beside the old one.
TEST(CrashSafety, AWriteEndedBySigtermLeavesNoNewFileBehind) {
    for (const char* point : {"data", "synced"}) {
        SCOPED_TRACE(point);
        TempFolder folder;
        const std::string target = folder.file("settings.dat");
        writeFile(target, "old");
        EXPECT_EQ(terminateWhenStopped({"write", target, std::to_string(kNewBytes), point}),
                  128 + SIGTERM);
        EXPECT_EQ(readFile(target), "old");
        EXPECT_TRUE(leftovers(folder.path(), "settings.dat").empty());
    }
}

TEST(CrashSafety, ASettingsChangeLeavesTheOldSettingsOrTheNewOnes) {
    // Large enough that the text is written in many pieces.
    std::string filler;
    for (int i = 0; filler.size() < (1 << 20); ++i) {
        filler += "entry" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
    }
    const std::string oldText = "[window]\r\ntitle=old title\r\n" + filler;
    const std::string newText = "[window]\r\ntitle=a new and longer title\r\n" + filler;
    for (const StopCase& stop : kStops) {
        SCOPED_TRACE(stop.point);
        TempFolder folder;
        const std::string target = folder.file("game.ini");
        writeFile(target, oldText);
        const std::vector<std::string> arguments = {
            "ini", target, "window", "title", "a new and longer title", stop.point};
        if (stop.killed) {
            ASSERT_TRUE(killWhenStopped(arguments));
        } else {
            RunResult result = runHelper(arguments);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.out, stop.outcome == Outcome::newFile
                                      ? std::to_string(newText.size()) + "\n"
                                      : "0\n");
        }
        const std::string after = readFile(target);
        EXPECT_TRUE(after == (stop.outcome == Outcome::newFile ? newText : oldText))
            << "a file of " << after.size() << " bytes";
        releaseIniCache();
        EXPECT_STREQ(getIniString(handheld(target).c_str(), "window", "title"),
                     stop.outcome == Outcome::newFile ? "a new and longer title" : "old title");
        releaseIniCache();
    }
}

// One rule for links: a link at the name is replaced itself, as the rename does, and the file
// it named is never written through it.
TEST(CrashSafety, AWriteKeepsTheFilesPermissionsAndReplacesALinkItself) {
    TempFolder folder;
    const std::string target = folder.file("private.ini");
    writeFile(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    RunResult result = runHelper({"write", target, "3", "none"});
    EXPECT_EQ(result.out, "3\n");
    EXPECT_EQ(readFile(target), "nnn");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    fs::create_symlink(target, folder.file("link.ini"));
    fs::create_symlink(folder.file("missing.ini"), folder.file("dangling.ini"));
    for (const char* link : {"link.ini", "dangling.ini"}) {
        SCOPED_TRACE(link);
        result = runHelper({"write", folder.file(link), "5", "none"});
        EXPECT_EQ(result.out, "5\n");
        EXPECT_FALSE(fs::is_symlink(folder.file(link)));
        EXPECT_EQ(readFile(folder.file(link)), "nnnnn");
    }
    EXPECT_EQ(readFile(target), "nnn");
    EXPECT_FALSE(fileExists(folder.file("missing.ini")));
}

TEST(CrashSafety, AFileThatCannotBeWrittenStaysAsItWas) {
    struct Case {
        const char* label;
        fs::perms file;    // the target's permissions
        fs::perms folder;  // its folder's
    };
    const Case cases[] = {
        {"a read-only file", fs::perms::owner_read, fs::perms::owner_all},
        {"a read-only folder", fs::perms::owner_read | fs::perms::owner_write,
         fs::perms::owner_read | fs::perms::owner_exec},
    };
    // Root may write any file: the writer then runs as another user, who owns the files.
    const bool asRoot = geteuid() == 0;
    const uid_t writer = asRoot ? kOtherUser : geteuid();
    TempFolder programs;
    const ProgramForUser helper = programForUser(GAMEKIT_CRASH_HELPER_PATH, programs, writer);
    if (helper.path.empty()) GTEST_SKIP() << helper.why;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder base;
        fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_exec);
        const std::string folder = base.file("f");
        const std::string target = folder + "/settings.dat";
        fs::create_directory(folder);
        writeFile(target, "old");
        if (asRoot) {
            ASSERT_EQ(chown(folder.c_str(), writer, writer), 0);
            ASSERT_EQ(chown(target.c_str(), writer, writer), 0);
        }
        fs::permissions(target, c.file);
        fs::permissions(folder, c.folder);
        int status = -1;
        const std::string printed =
            runHelperAs(helper.path, writer, {"write", target, "5", "none"}, &status);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const bool writable = (c.file & fs::perms::owner_write) != fs::perms::none;
        // A writable file in a folder that takes no new file is written in place.
        EXPECT_EQ(printed, writable ? "5\n" : "0\n");
        EXPECT_EQ(readFile(target), writable ? "nnnnn" : "old");
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_TRUE(leftovers(folder, "settings.dat").empty());
    }
}

TEST(CrashSafety, ALogMessageSurvivesACrashRightAfterIt) {
    TempFolder folder;
    const std::string program = folder.file("crash_helper");
    copyFile(GAMEKIT_CRASH_HELPER_PATH, program);
    RunResult result = run({program, "log", "the last words"});
    EXPECT_EQ(result.exitCode, 128 + SIGABRT);
    const std::string log = readFile(folder.file("gerr.log"));
    EXPECT_EQ(log.rfind("-------------------", 0), 0u) << log;
    EXPECT_EQ(log.substr(log.find('\n') + 1), "the last words");
}

}  // namespace
}  // namespace gamekit::testing
