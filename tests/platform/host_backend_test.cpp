// The host backend: windows found across processes through the desktop folder, the folder's
// safety checks, per-process classes, window state, the screen, message boxes and bitmap
// sections.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"

namespace gamekit::testing {
namespace {

// Holds both strings by value, so a test can compare them after listWindows has returned without
// leaning on what the callback was given.
struct Listed {
    std::u16string className;
    std::u16string title;
    std::int32_t processId;
};

// The callback is a plain function pointer, so the lambda captures nothing and reaches the vector
// through the context pointer. The vector is all that comes back: a desktop without windows and a
// refused desktop folder both give an empty one, which is how expectRefused reads it.
std::vector<Listed> listed() {
    std::vector<Listed> all;
    listWindows(
        [](const WindowListing& window, void* context) {
            static_cast<std::vector<Listed>*>(context)->push_back(
                {window.className, window.title, window.processId});
            return true;
        },
        &all);
    return all;
}

// The name goes in as a bare pointer, so it must stay valid while the class is being registered;
// the callers here pass literals. The instance matters later: unregisterWindowClass has to be
// given the same one, so a class made with the default is unregistered with nullptr.
WindowClass classNamed(const char16_t* name, InstanceHandle instance = nullptr) {
    return WindowClass{
        0, &defaultWindowProcedure, 0, 0, instance, nullptr, nullptr, nullptr, nullptr, name};
}

// Creates a window without a parent, which is what puts it on the desktop and gives it a file in
// the desktop folder. The class must be registered in this process first, or the result is null.
// Style 0 leaves the window hidden; the tests that look it up do not need it shown.
WindowHandle topLevel(const char16_t* className, const char16_t* title) {
    return createWindow(0, className, title, 0, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
}

// gtest builds a new fixture for each test, so desktop_ starts without windows and the counts of
// its files and of listed() can be exact numbers.
class DesktopTest : public ::testing::Test {
  protected:
    PrivateDesktop desktop_;
};

TEST_F(DesktopTest, AnotherProcessesWindowIsFoundByClassAndTitleTogether) {
    HeldWindow held("game", "game");
    ASSERT_TRUE(held.ready());
    // The holder announces itself in the form that the tool's list uses: class, title and process
    // id with tabs between them.
    EXPECT_EQ(held.line(), "game\tgame\t" + std::to_string(held.pid()));
    struct Case {
        const char16_t* className;
        const char16_t* title;
        bool found;
    };
    // Null matches any class or title, while an empty string is a name like any other and matches
    // only itself: game with a null title is found, game with an empty title is not. The "gam"
    // rows show that a prefix is no match on either side.
    const Case cases[] = {
        {u"game", u"game", true},   {u"game", u"other", false}, {u"other", u"game", false},
        {u"game", u"gam", false},   {u"gam", u"game", false},   {u"game", u"", false},
        {u"", u"game", false},      {nullptr, u"game", true},   {u"game", nullptr, true},
        {nullptr, u"other", false},
    };
    for (const Case& c : cases) {
        WindowHandle found = findWindow(c.className, c.title);
        EXPECT_EQ(found != nullptr, c.found)
            << (c.className ? "class" : "any class") << " / " << (c.title ? "title" : "any");
    }
    WindowHandle found = findWindow(u"game", u"game");
    EXPECT_EQ(findWindow(u"game", u"game"), found) << "the same window, the same handle";
    char16_t title[16];
    // The count leaves out the terminator: "game" gives 4, although five units are written.
    EXPECT_EQ(getWindowText(found, title, 16), 4);
    EXPECT_EQ(std::u16string(title), u"game");
    // Another process's window is not this one's to change.
    EXPECT_FALSE(destroyWindow(found));
    EXPECT_FALSE(showWindow(found, kShowNormal));
    EXPECT_FALSE(setWindowText(found, u"mine"));

    std::vector<Listed> windows = listed();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].className, u"game");
    EXPECT_EQ(windows[0].title, u"game");
    EXPECT_EQ(windows[0].processId, held.pid());
    EXPECT_EQ(held.release(), 0);
}

TEST_F(DesktopTest, AWindowIsGoneOnceItsProcessEnds) {
    struct Case {
        const char* how;
        int signal;  // 0: standard input closes
        int exitCode;
        bool leavesItsFile;  // only a process that cannot clean up leaves its file behind
    };
    // The three catchable signals end the holder with exit code 0 and its file removed, just as
    // closed input does. SIGKILL cannot be caught, so the holder has no chance to clean up; its
    // end is reported as 128 plus the signal's number, 137.
    const Case cases[] = {
        {"input closed", 0, 0, false},
        {"SIGTERM", SIGTERM, 0, false},
        {"SIGINT", SIGINT, 0, false},
        {"SIGHUP", SIGHUP, 0, false},
        {"SIGKILL", SIGKILL, 128 + SIGKILL, true},
    };
    for (const Case& c : cases) {
        HeldWindow held("game", "game");
        ASSERT_TRUE(held.ready()) << c.how;
        ASSERT_NE(findWindow(u"game", u"game"), nullptr) << c.how;
        ASSERT_EQ(desktop_.files().size(), 1u) << c.how;
        EXPECT_EQ(c.signal == 0 ? held.release() : held.stop(c.signal), c.exitCode) << c.how;
        // The files must be counted before findWindow is called, because the lookup itself removes
        // a dead process's file. For SIGKILL the count goes from 1 here to 0 after the lookup;
        // with the two swapped, this check would find 0 and fail.
        EXPECT_EQ(desktop_.files().size(), c.leavesItsFile ? 1u : 0u) << c.how;
        EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << c.how;
        EXPECT_TRUE(desktop_.files().empty()) << c.how << ": the ended process's file is removed";
    }
}

TEST_F(DesktopTest, TheToolListsWindowsOfEveryProcessOnALineEach) {
    HeldWindow first("game", "game");
    // A raw tab here would add a column to the tool's line and a control byte would reach the
    // terminal. The list must therefore write them as the two characters \t and as \x01, and
    // double the backslash so that it cannot be taken for the start of an escape.
    HeldWindow second("tab\there", "back\\slash\x01");
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    RunResult result = run({GAMEKIT_TOOL_PATH, "window", "list"});
    EXPECT_EQ(result.exitCode, 0);
    std::string firstLine = "game\tgame\t" + std::to_string(first.pid()) + "\n";
    std::string secondLine =
        "tab\\there\tback\\\\slash\\x01\t" + std::to_string(second.pid()) + "\n";
    // The order of the windows is left open, so either order of the two lines passes, but nothing
    // besides them may be printed.
    EXPECT_TRUE(result.out == firstLine + secondLine || result.out == secondLine + firstLine)
        << result.out;

    second.stop(SIGKILL);
    result = run({GAMEKIT_TOOL_PATH, "window", "list"});
    EXPECT_EQ(result.out, firstLine);
    EXPECT_EQ(desktop_.files().size(), 1u) << "the list removes the killed holder's file";
}

TEST_F(DesktopTest, TheToolRefusesBadUse) {
    // hold takes exactly a class and a title, and list takes nothing, so there is a row with too
    // few and one with too many arguments as well as an unknown command.
    const std::vector<std::vector<std::string>> uses = {
        {"window"},
        {"window", "hold"},
        {"window", "hold", "game"},
        {"window", "hold", "game", "game", "extra"},
        {"window", "list", "extra"},
        {"window", "frobnicate"},
    };
    // Taken by value, because the tool's path is inserted in front of each row and the table is
    // const.
    for (std::vector<std::string> use : uses) {
        use.insert(use.begin(), GAMEKIT_TOOL_PATH);
        RunResult result = run(use);
        EXPECT_EQ(result.exitCode, 2) << use.back();
        // One line naming the fault, and where the help is.
        EXPECT_NE(result.err.find("; see 'gamekit window --help'\n"), std::string::npos);
        // The first newline must be the last character, so the message is a single line. For an
        // empty err both sides would be npos and compare equal; it is the check before this one
        // that demands a message at all.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    // An empty class has the right number of arguments, so it is not bad use (exit code 2) but a
    // window that cannot be held (exit code 1), and it must leave no file behind.
    RunResult emptyClass = run({GAMEKIT_TOOL_PATH, "window", "hold", "", "game"});
    EXPECT_EQ(emptyClass.exitCode, 1);
    EXPECT_TRUE(desktop_.files().empty());
}

// A writer killed while it wrote a window's file leaves its temporary: the next lookup removes
// it, but only when it is provably a dead writer's: it has bytes and nobody holds it locked.
TEST_F(DesktopTest, TemporariesOfEndedWritersAreSweptAndOnlyThose) {
    // No window has been created yet, so the folder does not exist and the test makes it. The mode
    // has to be 0700: a folder open to group or others is refused, and then nothing in it would be
    // swept.
    ASSERT_EQ(mkdir(desktop_.path().c_str(), 0700), 0);
    const std::string bytes = "gamekit window\npid 1\nclass game\ntitle game\n";
    struct Case {
        const char* name;
        const char* what;
        bool swept;
    };
    // The first row has all that marks a dead writer's temporary: the prefix, some bytes and no
    // lock. Each later row lacks something of that and must stay; .newer misses the prefix by its
    // dash alone.
    const Case cases[] = {
        {".new-0123456789abcdef", "a dead writer's", true},
        {".new-live", "a live writer's, locked", false},
        {".new-empty", "empty: its writer may not have locked it yet", false},
        {".new-folder", "a folder", false},
        {".newer", "another name", false},
    };
    int live = -1;
    for (const Case& c : cases) {
        const std::string path = desktop_.path() + "/" + c.name;
        // A folder cannot be written to like the other rows, so it is made and the rest of the
        // loop body is skipped.
        if (std::strcmp(c.name, ".new-folder") == 0) {
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            continue;
        }
        writeFile(path, std::strcmp(c.name, ".new-empty") == 0 ? "" : bytes);
        if (std::strcmp(c.name, ".new-live") == 0) {
            // The lock belongs to this open file, so it conflicts with an attempt by the tool's
            // process to lock the same path. The descriptor stays open until the results are
            // checked; closing it sooner would make this temporary look like a dead writer's.
            live = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(live, 0);
            ASSERT_EQ(flock(live, LOCK_EX), 0);
        }
    }
    RunResult result = run({GAMEKIT_TOOL_PATH, "window", "list"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // The dead and the live temporary both hold a complete window record, yet neither is listed: a
    // window counts only once its file has its final name.
    EXPECT_EQ(result.out, "");
    for (const Case& c : cases) {
        EXPECT_EQ(fileExists(desktop_.path() + "/" + c.name), !c.swept) << c.what;
    }
    close(live);
}

// A named lock is held by one at a time, also within one process; a holder that ends lets it
// go, and nothing of it stays on the desktop.
TEST_F(DesktopTest, ANamedLockHasOneHolderAtATime) {
    // The same minute in two forms: the future's wait takes a duration, acquireNamedLock takes
    // milliseconds. It is long enough for a slow machine and is not used up when all goes well.
    constexpr auto kPatience = std::chrono::seconds(60);
    constexpr std::int32_t kPatienceMs = 60000;
    LockHandle held = acquireNamedLock(u"a lock", kPatienceMs);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(acquireNamedLock(nullptr, kPatienceMs), nullptr) << "no name, no lock";
    EXPECT_EQ(acquireNamedLock(u"", kPatienceMs), nullptr) << "no name, no lock";
    // Another name is another lock.
    LockHandle other = acquireNamedLock(u"another lock", kPatienceMs);
    ASSERT_NE(other, nullptr);
    releaseNamedLock(other);

    std::promise<LockHandle> taken;
    std::future<LockHandle> waiter = taken.get_future();
    // The second attempt needs a thread of its own, since it blocks until this thread lets the
    // lock go. The promise carries the handle back and shows when it was obtained.
    std::thread second([&taken] { taken.set_value(acquireNamedLock(u"a lock", kPatienceMs)); });
    // A wait of zero only asks whether the lock has already been handed over. A second thread that
    // is slow to start therefore cannot make this fail.
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "taken while held";
    releaseNamedLock(held);
    ASSERT_EQ(waiter.wait_for(kPatience), std::future_status::ready);
    second.join();
    LockHandle secondHeld = waiter.get();
    ASSERT_NE(secondHeld, nullptr);

    // A holder that ends without letting go: its lock goes with it.
    releaseNamedLock(secondHeld);
    const pid_t holder = fork();
    // The child leaves by _exit, so neither the lock nor its copies of the fixture's objects are
    // released by its code: the process's end alone must free the lock, and the parent's desktop
    // is not torn down twice. The exit code tells whether the child had the lock at all, without
    // which the rest would prove nothing.
    if (holder == 0) _exit(acquireNamedLock(u"a lock", kPatienceMs) != nullptr ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::future<LockHandle> after =
        std::async(std::launch::async, [] { return acquireNamedLock(u"a lock", kPatienceMs); });
    ASSERT_EQ(after.wait_for(kPatience), std::future_status::ready);
    LockHandle again = after.get();
    ASSERT_NE(again, nullptr);
    releaseNamedLock(again);
    // A null handle is accepted and does nothing, so a caller may release whatever
    // acquireNamedLock gave it. The next test does so with the null results of its waits.
    releaseNamedLock(nullptr);
    EXPECT_TRUE(desktop_.files().empty()) << "a lock file is left";
}

// The wait for a named lock ends at its bound however long the holder keeps it, whether it is
// another handle of this process or a process that is stopped; a holder that then ends lets
// the lock go as before.
TEST_F(DesktopTest, TheWaitForAHeldNamedLockEndsAtItsBound) {
    constexpr auto kPatience = std::chrono::seconds(60);
    constexpr std::int32_t kPatienceMs = 60000;
    // With a bound of 0 a free lock is still taken; the bound limits the waiting, not the attempt.
    LockHandle held = acquireNamedLock(u"held here", 0);
    ASSERT_NE(held, nullptr);
    const pid_t stopped = fork();
    // The child stops itself while it holds the lock, so it is alive but can react to nothing. The
    // _exit(0) after the stop would be reached only if something continued it; a child that failed
    // to get the lock exits with 1 instead of stopping.
    if (stopped == 0) {
        if (acquireNamedLock(u"held by a stopped process", 0) == nullptr) _exit(1);
        raise(SIGSTOP);
        _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops, not just when it ends. Past this point
    // the child is known to hold its lock.
    ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the holder did not get its lock";

    struct Case {
        const char* what;
        const char16_t* name;
    };
    const Case holders[] = {{"held here", u"held here"},
                            {"held by a stopped process", u"held by a stopped process"}};
    for (const Case& c : holders) {
        // The negative bound is there because it must not mean a wait without end: like 0, 1 and
        // 100 it has to come back with null while the lock is held.
        for (std::int32_t bound : {-1, 0, 1, 100}) {
            std::future<LockHandle> waiter = std::async(
                std::launch::async, [&c, bound] { return acquireNamedLock(c.name, bound); });
            // A future from std::async waits for its thread when it is destroyed. FAIL returns
            // from the test, so with the locks still held a waiter without a bound would hang the
            // run there instead of letting it report the failure.
            if (waiter.wait_for(kPatience) != std::future_status::ready) {
                // The holders let go, so that the waiter ends.
                releaseNamedLock(held);
                kill(stopped, SIGKILL);
                waitpid(stopped, &status, 0);
                FAIL() << c.what << ": the wait passed its bound of " << bound << " ms";
            }
            LockHandle taken = waiter.get();
            EXPECT_EQ(taken, nullptr) << c.what << ": taken while held, bound " << bound;
            releaseNamedLock(taken);
        }
    }

    releaseNamedLock(held);
    // SIGKILL ends a stopped process without continuing it first. The waitpid that follows makes
    // sure it is gone before its lock is asked for.
    ASSERT_EQ(kill(stopped, SIGKILL), 0);
    ASSERT_EQ(waitpid(stopped, &status, 0), stopped);
    for (const Case& c : holders) {
        LockHandle again = acquireNamedLock(c.name, kPatienceMs);
        EXPECT_NE(again, nullptr) << c.what << ": not free once its holder let go";
        releaseNamedLock(again);
    }
    EXPECT_TRUE(desktop_.files().empty()) << "a lock file is left";
}

TEST_F(DesktopTest, ATitleChangeIsSeenByOtherProcesses) {
    WindowClass windowClass = classNamed(u"cls");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    WindowHandle window = topLevel(u"cls", u"old");
    ASSERT_NE(window, nullptr);
    std::string pid = std::to_string(getpid());
    EXPECT_EQ(run({GAMEKIT_TOOL_PATH, "window", "list"}).out, "cls\told\t" + pid + "\n");
    ASSERT_TRUE(setWindowText(window, u"new \u00e9"));
    EXPECT_EQ(run({GAMEKIT_TOOL_PATH, "window", "list"}).out, "cls\tnew \xE9\t" + pid + "\n");
    EXPECT_EQ(findWindow(u"cls", u"new \u00e9"), window) << "this process's own window";
    EXPECT_EQ(findWindow(u"cls", u"old"), nullptr);
    EXPECT_EQ(desktop_.files().size(), 1u) << "no temporary file is left";
    // The window goes before its class, because a class that still has a window cannot be
    // unregistered.
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_TRUE(desktop_.files().empty());
    EXPECT_EQ(run({GAMEKIT_TOOL_PATH, "window", "list"}).out, "");
    EXPECT_TRUE(unregisterWindowClass(u"cls", nullptr));
}

TEST_F(DesktopTest, TitlesOfAnyUnitsComeBackExactly) {
    WindowClass windowClass = classNamed(u"k\u00e9y\\");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    const std::u16string title = u"line\nbreak \\u0041 \u65e5\U0001F600 \x7f";
    WindowHandle window = topLevel(u"k\u00e9y\\", title.c_str());
    ASSERT_NE(window, nullptr);
    // A window of a second process on the same desktop; the list has to keep the two apart, and
    // the process id picks out the one to compare.
    HeldWindow other("other", "other");
    ASSERT_TRUE(other.ready());
    std::vector<Listed> windows = listed();
    ASSERT_EQ(windows.size(), 2u);
    bool seen = false;
    for (const Listed& w : windows) {
        if (w.processId == getpid()) {
            EXPECT_EQ(w.className, u"k\u00e9y\\");
            EXPECT_EQ(w.title, title);
            seen = true;
        }
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_TRUE(unregisterWindowClass(u"k\u00e9y\\", nullptr));
}

TEST_F(DesktopTest, TheFolderIsMadePrivateAndTheRuntimeFolderThenTheHomeAreTheFallbacks) {
    WindowClass windowClass = classNamed(u"cls");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    WindowHandle window = topLevel(u"cls", u"t");
    ASSERT_NE(window, nullptr);
    struct stat info;
    // Creating the window above is what made the folder. lstat does not follow a link, so a
    // symbolic link to a folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(desktop_.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(destroyWindow(window));

    TempFolder runtime;
    // GAMEKIT_DESKTOP comes before the fallbacks, so it has to be gone for them to be used.
    unsetenv("GAMEKIT_DESKTOP");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    // The text is copied because the pointer from getenv may no longer hold it once the variable
    // is changed. The pointer itself serves afterwards just to tell an unset variable from an
    // empty one.
    std::string saved = savedRuntime != nullptr ? savedRuntime : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    window = topLevel(u"cls", u"t");
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(lstat(runtime.file("gamekit-desktop").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The lookup must settle on the same fallback folder as the creation did, or the window would
    // be made in one place and sought in another.
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_TRUE(destroyWindow(window));

    // Without a runtime folder the desktop is in the user's home, where nobody else can make
    // it first; never in /tmp while the home takes it.
    TempFolder home;
    const char* savedHome = std::getenv("HOME");
    std::string savedHomeText = savedHome != nullptr ? savedHome : "";
    unsetenv("XDG_RUNTIME_DIR");
    setenv("HOME", home.path().c_str(), 1);
    window = topLevel(u"cls", u"t");
    EXPECT_NE(window, nullptr);
    // The home starts out empty, so every folder on this path was created along the way, not just
    // the last one.
    ASSERT_EQ(lstat(home.file(".local/state/gamekit/desktop").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_TRUE(destroyWindow(window));
    if (savedHome != nullptr) {
        setenv("HOME", savedHomeText.c_str(), 1);
    } else {
        unsetenv("HOME");
    }

    if (savedRuntime != nullptr) {
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    // Back to the fixture's own desktop, as it was before the fallbacks were tried.
    setenv("GAMEKIT_DESKTOP", desktop_.path().c_str(), 1);
    EXPECT_TRUE(unregisterWindowClass(u"cls", nullptr));
}

// Each way of spoiling a desktop folder.
enum class Spoil { Symlink, GroupAccess, OthersAccess, OtherOwner, NotAFolder };

// A live window of another process is on a good desktop folder; once the folder is spoiled,
// nothing is found, listed or created through it, and the tool cannot hold a window there.
void expectRefused(Spoil spoil, const char* name) {
    // A class of its own, so that a failure here leaves nothing in the way of other tests.
    WindowClass windowClass = classNamed(u"refused");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    // A failed ASSERT returns from this function at once; the destructor unregisters the class on
    // that path too, so the next call can register it again.
    struct Unregister {
        ~Unregister() { unregisterWindowClass(u"refused", nullptr); }
    } unregister;
    TempFolder base;
    std::string good = base.file("good");
    // Set before the holder starts, because the holder takes its environment over at that moment.
    // The later changes of the variable reach this process and the tool, but not the holder.
    setenv("GAMEKIT_DESKTOP", good.c_str(), 1);
    HeldWindow held("game", "game");
    ASSERT_TRUE(held.ready()) << name;
    // Finding the window first shows that the folder works, so that its absence below can be put
    // down to the spoiling.
    ASSERT_NE(findWindow(u"game", u"game"), nullptr) << name;

    // The link and the plain file are new paths beside the good folder; the other cases change the
    // good folder itself and keep its path.
    std::string used = good;
    switch (spoil) {
        case Spoil::Symlink:
            used = base.file("link");
            ASSERT_EQ(symlink(good.c_str(), used.c_str()), 0);
            break;
        case Spoil::GroupAccess:
            ASSERT_EQ(chmod(good.c_str(), 0750), 0);
            break;
        case Spoil::OthersAccess:
            ASSERT_EQ(chmod(good.c_str(), 0705), 0);
            break;
        case Spoil::OtherOwner:
            // Giving a file away needs root, and root is not held back by permissions. The refusal
            // must therefore come from a check of the owner, not from a failed access.
            ASSERT_EQ(chown(good.c_str(), 65534, 65534), 0);
            break;
        case Spoil::NotAFolder:
            used = base.file("file");
            writeFile(used, "");
            // The mode gives group and others nothing, so what is left to refuse is that the path
            // is not a folder.
            ASSERT_EQ(chmod(used.c_str(), 0600), 0);
            break;
    }
    setenv("GAMEKIT_DESKTOP", used.c_str(), 1);
    EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << name;
    EXPECT_TRUE(listed().empty()) << name;
    // The class is registered, so a null result here is owed to the folder and not to an unknown
    // class.
    EXPECT_EQ(topLevel(u"refused", u"game"), nullptr) << name;
    // A path that ends in a slash is resolved through the link, so even lstat would report the
    // good folder behind it and not the link.
    if (spoil == Spoil::Symlink) {
        // A trailing slash must not let the link through either.
        setenv("GAMEKIT_DESKTOP", (used + "/").c_str(), 1);
        EXPECT_EQ(findWindow(u"game", u"game"), nullptr) << name;
        EXPECT_EQ(topLevel(u"refused", u"game"), nullptr) << name;
    }
    RunResult tool = run({GAMEKIT_TOOL_PATH, "window", "hold", "x", "y"});
    EXPECT_EQ(tool.exitCode, 1) << name;
    EXPECT_EQ(tool.err.rfind("gamekit: window hold: ", 0), 0u) << name;
    // The holder can still end normally with exit code 0, whatever was done to the folder that its
    // file lies in.
    EXPECT_EQ(held.release(), 0);
}

TEST_F(DesktopTest, AnUnsafeFolderIsRefused) {
    struct Case {
        const char* name;
        Spoil spoil;
    };
    const Case cases[] = {
        {"a symbolic link to a good folder", Spoil::Symlink},
        {"open to its group", Spoil::GroupAccess},
        {"open to others", Spoil::OthersAccess},
        {"a file", Spoil::NotAFolder},
    };
    for (const Case& c : cases) expectRefused(c.spoil, c.name);
}

TEST_F(DesktopTest, AFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder to another user";
    expectRefused(Spoil::OtherOwner, "owned by another user");
}

TEST_F(DesktopTest, ClassesBelongToTheirProcess) {
    // Another process's class of the same name does not stand in the way.
    HeldWindow held("game", "game");
    ASSERT_TRUE(held.ready());
    // Only the address is used: it is an instance handle that differs from null, so the test can
    // tell a class's own instance from another one.
    int instanceTag = 0;
    WindowClass windowClass = classNamed(u"game", &instanceTag);
    EXPECT_NE(registerWindowClass(&windowClass), 0);
    EXPECT_EQ(registerWindowClass(&windowClass), 0) << "taken in this process";
    EXPECT_EQ(registerWindowClass(nullptr), 0);
    WindowClass unnamed = classNamed(u"");
    EXPECT_EQ(registerWindowClass(&unnamed), 0);

    EXPECT_EQ(topLevel(u"unregistered", u"game"), nullptr);
    WindowHandle window = topLevel(u"game", u"game");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(listed().size(), 2u) << "both processes' windows";
    // A refused call must leave the class as it was: it is refused here for its window and below
    // for the wrong instance, and then the right call still succeeds.
    EXPECT_FALSE(unregisterWindowClass(u"game", &instanceTag)) << "it still has a window";
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_FALSE(destroyWindow(window)) << "destroyed already";
    EXPECT_FALSE(unregisterWindowClass(u"game", nullptr)) << "another instance";
    EXPECT_TRUE(unregisterWindowClass(u"game", &instanceTag));
    EXPECT_FALSE(unregisterWindowClass(u"game", &instanceTag)) << "gone already";
    EXPECT_EQ(topLevel(u"game", u"game"), nullptr) << "unregistered";
    EXPECT_NE(registerWindowClass(&windowClass), 0) << "free again";
    EXPECT_TRUE(unregisterWindowClass(u"game", &instanceTag));

    EXPECT_NE(findWindow(u"game", u"game"), nullptr) << "the other process's window stays";
    EXPECT_EQ(held.release(), 0);
}

TEST_F(DesktopTest, WindowsKeepTheirRectangleVisibilityAndText) {
    WindowClass windowClass = classNamed(u"w");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    // The arguments are a position and a size, while a Rect holds edges: 10 + 30 gives the right
    // edge 40, and 20 + 40 the bottom edge 60.
    WindowHandle window = createWindow(0, u"w", nullptr, kStyleVisible, 10, 20, 30, 40, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    Rect rect;
    ASSERT_TRUE(getWindowRect(window, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    EXPECT_EQ(rect.right, 40);
    EXPECT_EQ(rect.bottom, 60);
    // showWindow answers whether the window was visible before the call, not whether the call
    // worked. So hide, hide, show, show on a visible window gives true, false, false, true.
    EXPECT_TRUE(showWindow(window, kShowHide)) << "created visible";
    EXPECT_FALSE(showWindow(window, kShowHide));
    EXPECT_FALSE(showWindow(window, kShowNormal));
    EXPECT_TRUE(showWindow(window, kShowNormal));
    ASSERT_TRUE(moveWindow(window, -5, 7, 100, 50, true));
    ASSERT_TRUE(getWindowRect(window, &rect));
    EXPECT_EQ(rect.left, -5);
    EXPECT_EQ(rect.top, 7);
    EXPECT_EQ(rect.right, 95);
    EXPECT_EQ(rect.bottom, 57);
    char16_t text[8] = u"junk";
    EXPECT_EQ(getWindowText(window, text, 8), 0) << "a null title is empty";
    EXPECT_EQ(text[0], 0);

    // A child lies within its parent, is not on the desktop and goes with its parent.
    WindowHandle child =
        createWindow(0, u"w", u"child", 0, 3, 4, 5, 6, window, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ASSERT_TRUE(getWindowRect(child, &rect));
    // The child's position counts from its parent, which now lies at (-5, 7), while getWindowRect
    // answers in screen coordinates: -5 + 3 = -2 and 7 + 4 = 11, then 5 and 6 more for the right
    // and bottom edges.
    EXPECT_EQ(rect.left, -2);
    EXPECT_EQ(rect.top, 11);
    EXPECT_EQ(rect.right, 3);
    EXPECT_EQ(rect.bottom, 17);
    EXPECT_EQ(listed().size(), 1u);
    EXPECT_EQ(findWindow(u"w", u"child"), nullptr);

    // Neither creating nor showing the window brought it to the foreground; that takes a call of
    // its own, and destroying the window takes it back.
    EXPECT_EQ(getForegroundWindow(), nullptr);
    EXPECT_TRUE(setForegroundWindow(window));
    EXPECT_EQ(getForegroundWindow(), window);
    ASSERT_TRUE(destroyWindow(window));
    EXPECT_EQ(getForegroundWindow(), nullptr);
    // From here on both handles are stale. Each function has to recognise that and report failure,
    // for the child as well, which went without a call of its own.
    EXPECT_FALSE(getWindowRect(child, &rect));
    EXPECT_FALSE(showWindow(window, kShowNormal));
    EXPECT_FALSE(moveWindow(window, 0, 0, 1, 1, false));
    EXPECT_FALSE(setForegroundWindow(window));
    EXPECT_FALSE(setWindowText(window, u"x"));
    EXPECT_EQ(getWindowText(window, text, 8), 0);
    EXPECT_EQ(createWindow(0, u"w", u"", 0, 0, 0, 1, 1, window, nullptr, nullptr, nullptr), nullptr)
        << "a destroyed parent";
    EXPECT_TRUE(desktop_.files().empty());
    EXPECT_TRUE(unregisterWindowClass(u"w", nullptr)) << "the child went too";
}

TEST(Screen, SizeComesFromTheSettingOrIsThePortraitScreen) {
    struct Case {
        const char* setting;  // null: unset
        std::int32_t width, height;
    };
    // The setting counts only as a whole: two positive numbers with an x between them and nothing
    // else. A fault in either half drops both, so "0x600" gives 240x320 and not 240x600. The row
    // with eleven digits covers a number too large for 32 bits.
    const Case cases[] = {
        {nullptr, 240, 320},    {"800x600", 800, 600},   {"1x1", 1, 1},
        {"", 240, 320},         {"800", 240, 320},       {"800x", 240, 320},
        {"x600", 240, 320},     {"0x600", 240, 320},     {"-800x600", 240, 320},
        {"800x600x", 240, 320}, {"800 x 600", 240, 320}, {"99999999999x600", 240, 320},
    };
    for (const Case& c : cases) {
        if (c.setting == nullptr) {
            unsetenv("GAMEKIT_SCREEN");
        } else {
            setenv("GAMEKIT_SCREEN", c.setting, 1);
        }
        EXPECT_EQ(getSystemMetric(kMetricScreenWidth), c.width) << (c.setting ? c.setting : "");
        EXPECT_EQ(getSystemMetric(kMetricScreenHeight), c.height) << (c.setting ? c.setting : "");
        EXPECT_EQ(getSystemMetric(2), 0);
    }
    unsetenv("GAMEKIT_SCREEN");
}

TEST(MessageBox, WritesOneLineAndAnswersWithTheDefaultButton) {
    struct Case {
        std::u16string caption;
        std::u16string text;
        std::uint32_t type;
        std::string line;
        std::int32_t answer;
    };
    // Units up to 0xFF go out as single bytes, so UTF-8 text that was widened byte by byte is
    // printed unchanged. Text with larger units is written as UTF-8, and a lone surrogate as the
    // replacement character EF BF BD. In the type, 0x100 moves the default to the second button
    // and 0x200 to the third; 0x300 on a box with one button falls back to the first, which
    // answers 1.
    const Case cases[] = {
        {u"CreateProcess", u"install.dat", 0, "CreateProcess: install.dat\n", 1},
        {units("Caf\xC3\xA9"), u"x", 0, "Caf\xC3\xA9: x\n", 1},  // bytes widened come back
        {u"\u65e5", u"\U0001F600", 0, "\xE6\x97\xA5: \xF0\x9F\x98\x80\n", 1},
        {u"lone", std::u16string(1, char16_t(0xD800)), 0, "lone: \xEF\xBF\xBD\n", 1},
        {u"q", u"t", 1, "q: t\n", 1},          // OK, Cancel
        {u"q", u"t", 4, "q: t\n", 6},          // Yes, No
        {u"q", u"t", 4 | 0x100, "q: t\n", 7},  // Yes, No; No the default
        {u"q", u"t", 3 | 0x200, "q: t\n", 2},  // Yes, No, Cancel; Cancel the default
        {u"q", u"t", 0 | 0x300, "q: t\n", 1},  // a default past the buttons
    };
    for (const Case& c : cases) {
        TempFolder folder;
        // Flushed before the switch so that earlier output does not land in the file, and again
        // before the switch back so that the box's line does. The checks come after standard error
        // is restored, so nothing they report can end up in the file.
        std::fflush(stderr);
        int saved = dup(2);
        int fd = open(folder.file("err").c_str(), O_WRONLY | O_CREAT, 0600);
        dup2(fd, 2);
        close(fd);
        std::int32_t answer = messageBox(nullptr, c.text.c_str(), c.caption.c_str(), c.type);
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        EXPECT_EQ(answer, c.answer) << c.line;
        EXPECT_EQ(readFile(folder.file("err")), c.line);
    }
}

TEST_F(DesktopTest, BitmapSectionsAreZeroedMemoryOfTheHeadersSize) {
    WindowClass windowClass = classNamed(u"b");
    ASSERT_NE(registerWindowClass(&windowClass), 0);
    WindowHandle window = topLevel(u"b", u"b");
    ASSERT_NE(window, nullptr);
    DeviceContext context = getDeviceContext(window);
    ASSERT_NE(context, nullptr);
    struct Case {
        std::int32_t width, height;
        std::uint16_t bitCount;
        std::size_t bytes;
    };
    // Rows are padded to a multiple of 4 bytes, and a negative height counts by its absolute
    // value. For 5 x -2 at 24 bits, a row is 15 bytes, padded to 16, and two rows make 32. For 9 x
    // 2 at 1 bit, 9 bits need 2 bytes, padded to 4, so the total is 8.
    const Case cases[] = {
        {5, -2, 24, 32}, {4, 3, 24, 36}, {2, 1, 24, 8}, {1, 1, 24, 4}, {3, -3, 32, 36},
        {3, 2, 16, 16},  {9, 1, 8, 12},  {9, 2, 1, 8},  {3, 1, 4, 4},
    };
    for (const Case& c : cases) {
        BitmapInfoHeader header = {40, c.width, c.height, 1, c.bitCount, 0, 0, 0, 0, 0, 0};
        void* bits = reinterpret_cast<void*>(1);
        BitmapHandle bitmap = createDibSection(context, &header, kDibRgbColours, &bits, nullptr, 0);
        ASSERT_NE(bitmap, nullptr) << c.width << "x" << c.height << "@" << c.bitCount;
        ASSERT_NE(bits, nullptr);
        auto* bytes = static_cast<unsigned char*>(bits);
        for (std::size_t i = 0; i < c.bytes; ++i) EXPECT_EQ(bytes[i], 0) << i;
        // Writing the full size, padding included, lets a memory checker catch a section that was
        // made too small.
        std::memset(bits, 0xA5, c.bytes);  // all of it the program's to write
        EXPECT_TRUE(deleteObject(bitmap));
        EXPECT_FALSE(deleteObject(bitmap)) << "deleted already";
    }
    EXPECT_EQ(releaseDeviceContext(window, context), 1);
    EXPECT_EQ(releaseDeviceContext(window, context), 0) << "released already";

    // The bitmap outlives its context and window; the null window is the screen.
    DeviceContext screen = getDeviceContext(nullptr);
    ASSERT_NE(screen, nullptr);
    BitmapInfoHeader header = {40, 2, 2, 1, 24, 0, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    BitmapHandle kept = createDibSection(screen, &header, kDibRgbColours, &bits, nullptr, 0);
    EXPECT_NE(kept, nullptr);
    // A context goes back with the window it was got for. The refused attempt must not use it up,
    // since the release with the null window still answers 1.
    EXPECT_EQ(releaseDeviceContext(window, screen), 0) << "not that window's context";
    EXPECT_EQ(releaseDeviceContext(nullptr, screen), 1);
    EXPECT_TRUE(destroyWindow(window));
    EXPECT_EQ(getDeviceContext(window), nullptr) << "no context for a destroyed window";
    EXPECT_TRUE(deleteObject(kept));
    EXPECT_FALSE(deleteObject(nullptr));
    EXPECT_TRUE(unregisterWindowClass(u"b", nullptr));
}

TEST_F(DesktopTest, UnusableBitmapHeadersGiveNothing) {
    DeviceContext screen = getDeviceContext(nullptr);
    ASSERT_NE(screen, nullptr);
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    const std::int32_t least = std::numeric_limits<std::int32_t>::min();
    struct Case {
        const char* why;
        BitmapInfoHeader header;
        std::uint32_t colourUsage;
    };
    // Every row differs from a usable header or usage in one respect. The largest width and height
    // at 4 bytes a pixel come to just under 2^64 bytes, more than a signed 64-bit size can hold.
    // The most negative height has no positive counterpart in 32 bits. 65536 x 65536 x 4 is 2^34
    // bytes, which would wrap to 0 in 32-bit arithmetic.
    const Case cases[] = {
        {"zero width", {40, 0, 1, 1, 24, 0, 0, 0, 0, 0, 0}, 0},
        {"negative width", {40, -4, 1, 1, 24, 0, 0, 0, 0, 0, 0}, 0},
        {"zero height", {40, 4, 0, 1, 24, 0, 0, 0, 0, 0, 0}, 0},
        {"short header", {12, 4, 4, 1, 24, 0, 0, 0, 0, 0, 0}, 0},
        {"two planes", {40, 4, 4, 2, 24, 0, 0, 0, 0, 0, 0}, 0},
        {"odd depth", {40, 4, 4, 1, 7, 0, 0, 0, 0, 0, 0}, 0},
        {"compressed", {40, 4, 4, 1, 24, 1, 0, 0, 0, 0, 0}, 0},
        {"palette colours", {40, 4, 4, 1, 24, 0, 0, 0, 0, 0, 0}, 1},
        {"size past 64 bits", {40, most, most, 1, 32, 0, 0, 0, 0, 0, 0}, 0},
        {"most negative height", {40, 1, least, 1, 32, 0, 0, 0, 0, 0, 0}, 0},
        {"too big", {40, 65536, 65536, 1, 32, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        // Starts as a value that is not null, so that finding null afterwards proves that the
        // failed call cleared it.
        void* bits = reinterpret_cast<void*>(1);
        EXPECT_EQ(createDibSection(screen, &c.header, c.colourUsage, &bits, nullptr, 0), nullptr)
            << c.why;
        EXPECT_EQ(bits, nullptr) << c.why;
    }
    // The header is a usable one, so each refusal below comes from another argument: the section
    // handle, for which any pointer that is not null will do, the missing header, or the released
    // context.
    BitmapInfoHeader good = {40, 4, 4, 1, 24, 0, 0, 0, 0, 0, 0};
    void* bits = reinterpret_cast<void*>(1);
    int section = 0;
    EXPECT_EQ(createDibSection(screen, &good, 0, &bits, &section, 0), nullptr) << "a section";
    EXPECT_EQ(createDibSection(screen, nullptr, 0, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(releaseDeviceContext(nullptr, screen), 1);
    EXPECT_EQ(createDibSection(screen, &good, 0, &bits, nullptr, 0), nullptr)
        << "a released context";
    EXPECT_EQ(bits, nullptr);
}

TEST(StockObjects, OnlyTheWhiteBrushIsThere) {
    EXPECT_NE(getStockObject(kWhiteBrush), nullptr);
    // Repeated calls give the same shared handle; no new brush is made for each caller.
    EXPECT_EQ(getStockObject(kWhiteBrush), getStockObject(kWhiteBrush));
    EXPECT_EQ(getStockObject(1), nullptr);
}

}  // namespace
}  // namespace gamekit::testing
