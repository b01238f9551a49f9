// Process creation on the host: the path and the command line as the started program sees
// them, what it inherits, how failures come back, and the handles.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/platform/process_support.h"

namespace gamekit::testing {
namespace {

// Checks createProcess and closeHandle by starting a copy of the probe program and comparing the
// files it writes with what the parent passed. The fixture gives each test its own folder and
// names the report folder in the environment, which the child inherits. Reports are read only
// after waitpid has returned, since the probe writes them while it runs. The tests reap the
// children themselves, because closing the handles does not. The refusal tests look for the
// arguments file instead: if it is absent, no probe got as far as writing it.
int openDescriptorCount() {
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    while (dirent* item = readdir(folder)) count += item->d_name[0] != '.';
    closedir(folder);
    // The listing includes the descriptor opendir holds for it, so with 0, 1 and 2 open there are
    // four entries and the result is 3.
    return count - 1;
}

// The probe copied into a folder of the test's own, with its report beside it.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The space in the name shows that the application path reaches argv[0] whole and is not
        // split like the command line.
        program_ = folder_.file("probe program");
        copyFile(GAMEKIT_PROBE_PATH, program_);
        report_ = folder_.file("report");
        mkdir(report_.c_str(), 0700);
        setenv("GAMEKIT_PROBE_REPORT", report_.c_str(), 1);
    }
    void TearDown() override { unsetenv("GAMEKIT_PROBE_REPORT"); }

    // Starts the program at the handheld path with the command line and waits for its end;
    // false when the start failed.
    bool start(const std::string& path, const char16_t* commandLine, ProcessRecord* record) {
        std::u16string application = units(handheld(path));
        if (!createProcess(application.c_str(), commandLine, nullptr, nullptr, false, 0, nullptr,
                           nullptr, nullptr, record)) {
            return false;
        }
        int status = 0;
        // Waiting comes first so that the reports are complete when start returns; the record
        // keeps its processId for the caller after the handles are closed.
        waitpid(static_cast<pid_t>(record->processId), &status, 0);
        closeHandle(record->process);
        closeHandle(record->thread);
        // A program that started but exited with another code, or was ended by a signal, also
        // counts as false.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    TempFolder folder_;
    std::string program_;
    std::string report_;
};

TEST_F(ProcessTest, TheCommandLineIsSplitByTheHandheldsRules) {
    struct Case {
        std::u16string line;
        std::vector<std::string> arguments;  // after argv[0]
    };
    // Three backslashes and a quote give one backslash and a literal quote, so the space after x
    // still splits; four and a quote give two backslashes and open a group. Two quotes in a row
    // inside a group close and reopen it, which turns "a""b" into ab. Units up to 0xFF come back
    // as single bytes, larger ones as UTF-8, with a surrogate pair becoming one four-byte
    // sequence.
    const Case cases[] = {
        {u"", {}},
        {u"   \t ", {}},
        {u"one", {"one"}},
        {u"a b\tc", {"a", "b", "c"}},
        {u"  lead   trail  ", {"lead", "trail"}},
        {u"\"two words\" x", {"two words", "x"}},
        {u"a\"b c\"d", {"ab cd"}},
        {u"\"\"", {""}},
        {u"a \"\" b", {"a", "", "b"}},
        {u"\"unclosed group", {"unclosed group"}},
        {u"a\\b \\\\c\\\\", {"a\\b", "\\\\c\\\\"}},  // backslashes without a quote: literal
        {u"a\\\"b", {"a\"b"}},                       // 2n + 1 before a quote: a literal quote
        {u"a\\\\\"b c\"", {"a\\b c"}},               // 2n before a quote: n, and the quote groups
        {u"\\\\\\\\\"x y\"", {"\\\\x y"}},
        {u"\\\\\\\"x y", {"\\\"x", "y"}},
        {u"\"in \\\"quotes\\\" too\"", {"in \"quotes\" too"}},
        {u"\"a\"\"b\"", {"ab"}},
        {units("caf\xC3\xA9 \xE9"), {"caf\xC3\xA9", "\xE9"}},  // widened bytes come back
        {u"\u65e5 \U0001F600", {"\xE6\x97\xA5", "\xF0\x9F\x98\x80"}},
    };
    for (const Case& c : cases) {
        ProcessRecord record{};
        ASSERT_TRUE(start(program_, c.line.c_str(), &record));
        // The command line holds arguments only: argv[0] comes from the application path, so the
        // line "one" must give the program's path and then "one". Every run overwrites the report
        // of the one before.
        std::vector<std::string> expected = {program_};
        expected.insert(expected.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(probeArguments(report_), expected);
    }
    ProcessRecord record{};
    // A null command line has to act like an empty one and leave argv[0] alone.
    ASSERT_TRUE(start(program_, nullptr, &record));
    EXPECT_EQ(probeArguments(report_), std::vector<std::string>{program_}) << "no command line";
}

TEST_F(ProcessTest, TheChildHasASessionTheStandardStreamsAndDefaultSignalsOnly) {
    // A descriptor without close-on-exec, a blocked signal and an ignored one in the parent.
    int stray = open("/dev/null", O_RDONLY);
    // On 0, 1 or 2 the stray descriptor would be hidden among the standard streams and a leak
    // would not show in the report.
    ASSERT_GE(stray, 3);
    sigset_t blocked, saved;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, &saved);
    struct sigaction ignore = {}, savedPipe = {};
    // Blocked and ignored signals both survive exec, unlike handlers, so the child has default
    // ones only if the platform resets them before exec.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &savedPipe);

    ProcessRecord record{};
    bool started = start(program_, u"", &record);
    // The parent's state is restored before the first assertion on the result, because a failing
    // ASSERT leaves the test at once and later tests would run with SIGPIPE ignored and SIGUSR1
    // blocked.
    sigaction(SIGPIPE, &savedPipe, nullptr);
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    close(stray);
    ASSERT_TRUE(started);
    EXPECT_EQ(probeReport(report_, "descriptors"), "0 1 2\n");
    // The probe reports "own" only when its session id equals its process id, so it must lead a
    // new session.
    EXPECT_EQ(probeReport(report_, "session"), "own\n");
    EXPECT_EQ(probeReport(report_, "signals"), "default\n");
    EXPECT_EQ(probeReport(report_, "pid"), std::to_string(record.processId) + "\n");
    EXPECT_EQ(record.threadId, record.processId);
}

TEST_F(ProcessTest, APathWithSlashesOrBackslashesStartsTheSameFile) {
    ProcessRecord record{};
    // The host path goes in as it is, without the handheld conversion that start applies.
    std::u16string slashes = units(program_);
    ASSERT_TRUE(createProcess(slashes.c_str(), u"x", nullptr, nullptr, false, 0, nullptr, nullptr,
                              nullptr, &record));
    waitpid(static_cast<pid_t>(record.processId), nullptr, 0);
    EXPECT_TRUE(closeHandle(record.process));
    EXPECT_TRUE(closeHandle(record.thread));
    EXPECT_EQ(probeArguments(report_), (std::vector<std::string>{program_, "x"}));
}

TEST_F(ProcessTest, AFileThatCannotRunFailsTheCall) {
    std::string plain = folder_.file("plain");
    copyFile(GAMEKIT_PROBE_PATH, plain);
    // The contents are the working probe, so only the missing execute permission can make this one
    // fail.
    chmod(plain.c_str(), 0644);
    std::string text = folder_.file("text");
    writeFile(text, "not a program\n");
    chmod(text.c_str(), 0755);
    // The script exists and is executable; the failure appears only when exec looks for the
    // interpreter, so it has to travel back from there to the caller.
    std::string noInterpreter = folder_.file("script");
    writeFile(noInterpreter, "#!/no/such/interpreter\n");
    chmod(noInterpreter.c_str(), 0755);
    const std::string paths[] = {
        folder_.file("missing"), plain, text, noInterpreter, folder_.path(), folder_.file(""),
    };
    for (const std::string& path : paths) {
        ProcessRecord record{};
        std::u16string application = units(handheld(path));
        EXPECT_FALSE(createProcess(application.c_str(), u"", nullptr, nullptr, false, 0, nullptr,
                                   nullptr, nullptr, &record))
            << path;
        // The record began zeroed, so a failed call must not leave a handle in it that a caller
        // might try to close.
        EXPECT_EQ(record.process, nullptr) << path;
    }
    EXPECT_FALSE(fileExists(report_ + "/arguments")) << "nothing ran";
}

TEST_F(ProcessTest, WhatTheHostCannotHonourIsRefused) {
    std::u16string application = units(handheld(program_));
    const char16_t* path = application.c_str();
    // Only the address matters: it stands for any non-null pointer in parameters that have to be
    // null.
    int something = 0;
    ProcessRecord record{};
    // Each call differs from a working one in a single argument, so a refusal can be traced to
    // that argument. Several calls share the record, which is never filled when all are refused.
    EXPECT_FALSE(createProcess(nullptr, u"", nullptr, nullptr, false, 0, nullptr, nullptr, nullptr,
                               &record));
    EXPECT_FALSE(
        createProcess(u"", u"", nullptr, nullptr, false, 0, nullptr, nullptr, nullptr, &record));
    EXPECT_FALSE(
        createProcess(path, u"", nullptr, nullptr, false, 0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(createProcess(path, u"", &something, nullptr, false, 0, nullptr, nullptr, nullptr,
                               &record));
    EXPECT_FALSE(createProcess(path, u"", nullptr, &something, false, 0, nullptr, nullptr, nullptr,
                               &record));
    EXPECT_FALSE(
        createProcess(path, u"", nullptr, nullptr, true, 0, nullptr, nullptr, nullptr, &record));
    EXPECT_FALSE(
        createProcess(path, u"", nullptr, nullptr, false, 4, nullptr, nullptr, nullptr, &record));
    EXPECT_FALSE(createProcess(path, u"", nullptr, nullptr, false, 0, &something, nullptr, nullptr,
                               &record));
    EXPECT_FALSE(
        createProcess(path, u"", nullptr, nullptr, false, 0, nullptr, u"\\tmp", nullptr, &record));
    EXPECT_FALSE(createProcess(path, u"", nullptr, nullptr, false, 0, nullptr, nullptr, &something,
                               &record));
    EXPECT_FALSE(fileExists(report_ + "/arguments")) << "nothing ran";
}

TEST_F(ProcessTest, ClosingTheHandlesLeavesNoDescriptorBehind) {
    // Taken before the start, so a descriptor left over from creating the process shows up as well
    // as one that closeHandle misses.
    int before = openDescriptorCount();
    ProcessRecord record{};
    std::u16string application = units(handheld(program_));
    ASSERT_TRUE(createProcess(application.c_str(), u"", nullptr, nullptr, false, 0, nullptr,
                              nullptr, nullptr, &record));
    ASSERT_NE(record.process, nullptr);
    ASSERT_NE(record.thread, nullptr);
    EXPECT_NE(record.process, record.thread);
    EXPECT_TRUE(closeHandle(record.process));
    EXPECT_TRUE(closeHandle(record.thread));
    EXPECT_EQ(openDescriptorCount(), before);
    // The record still holds the old value, so this checks that a closed handle is recognised and
    // not closed twice.
    EXPECT_FALSE(closeHandle(record.process)) << "closed already";
    EXPECT_FALSE(closeHandle(nullptr));
    // The platform reaps nothing: the child is still there to be waited for.
    int status = -1;
    // Getting the child's own id back proves that neither closeHandle call had reaped it;
    // otherwise waitpid would return -1.
    EXPECT_EQ(waitpid(static_cast<pid_t>(record.processId), &status, 0),
              static_cast<pid_t>(record.processId));
    EXPECT_TRUE(WIFEXITED(status));
}

}  // namespace
}  // namespace gamekit::testing
