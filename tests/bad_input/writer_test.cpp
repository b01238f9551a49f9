// The one writer under every output, used as a build script uses the tool: parallel settings
// changes, full disks and folders that take no new file, links at the output's name, long
// names, leftovers of killed writers, and every kind of output killed by SIGKILL or SIGTERM at
// random points: the output is always its old or its new self.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/other_user.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kNewFilePrefix[] = ".gknew-";

std::vector<std::string> tool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {GAMEKIT_TOOL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// Names of the writer's new files anywhere under the folder.
std::vector<std::string> newFilesUnder(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        if (name.rfind(kNewFilePrefix, 0) == 0) names.push_back(item.path().string());
    }
    return names;
}

// Every path under the folder.
std::set<std::string> everythingUnder(const std::string& folder) {
    std::set<std::string> paths;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        paths.insert(item.path().string());
    }
    return paths;
}

pid_t start(const std::vector<std::string>& argv, const std::string& folder) {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

int waitFor(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string iniText(int keys, const std::string& value) {
    std::string text = "[game]\r\ntitle=" + value + "\r\n";
    for (int i = 0; i < keys; ++i)
        text += "k" + std::to_string(i) + "=" + std::string(60, 'x') + "\r\n";
    return text;
}

std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// An uncompressed 24-bit TGA file, top row first, of some detail.
std::string tgaFile(int width, int height) {
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = static_cast<char>(width & 0xFF);
    file[13] = static_cast<char>(width >> 8);
    file[14] = static_cast<char>(height & 0xFF);
    file[15] = static_cast<char>(height >> 8);
    file[16] = 24;
    file[17] = 0x20;
    for (int i = 0; i < width * height * 3; ++i) file.push_back(static_cast<char>(i * 7 + i / 977));
    return file;
}

TEST(OneWriter, ParallelSettingsChangesOfOneFileAllSurvive) {
    TempFolder folder;
    constexpr int kWriters = 50;
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(start(tool({"ini", "set", "shared.ini", "keys", "key" + std::to_string(i),
                                      std::to_string(i)}),
                                folder.path()));
    }
    for (pid_t writer : writers) EXPECT_EQ(waitFor(writer), 0);
    RunResult sections = run(tool({"ini", "sections", "shared.ini"}), "", folder.path());
    EXPECT_EQ(sections.out, "keys\n");
    int kept = 0;
    for (int i = 0; i < kWriters; ++i) {
        RunResult value = run(tool({"ini", "get", "shared.ini", "keys", "key" + std::to_string(i)}),
                              "", folder.path());
        if (value.out == std::to_string(i) + "\n") ++kept;
    }
    EXPECT_EQ(kept, kWriters);
    EXPECT_TRUE(newFilesUnder(folder.path()).empty());
}

// A link at the output's name is replaced by the output; the file it named is never written
// through it, whichever command writes.
TEST(OneWriter, EveryOutputReplacesALinkAtItsNameAndNeverWritesThroughIt) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;  // OUT is "out"
    };
    const Case cases[] = {
        {"ini set", {"ini", "set", "out", "s", "k", "v"}},
        {"ini erase", {"ini", "erase", "out"}},
        {"pack create", {"pack", "create", "out", "in.tga"}},
        {"picture convert", {"picture", "convert", "in.tga", "out", "--layout", "tga24"}},
        {"picture convert raw", {"picture", "convert", "in.tga", "out", "--layout", "rgb565"}},
        {"picture bitmap", {"picture", "bitmap", "in.tga", "out"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        writeFile(folder.file("in.tga"), tgaFile(4, 3));
        writeFile(folder.file("target"), "the target");
        fs::create_symlink("target", folder.file("out"));
        RunResult result = run(tool(c.arguments), "", folder.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_FALSE(fs::is_symlink(folder.file("out")));
        EXPECT_TRUE(fs::is_regular_file(folder.file("out")));
        EXPECT_EQ(readFile(folder.file("target")), "the target");
    }
}

// The writer's new file has a short name of its own, so any name the folder takes can be an
// output.
TEST(OneWriter, AnOutputNameOf250CharactersIsWritten) {
    TempFolder folder;
    writeFile(folder.file("in.tga"), tgaFile(4, 3));
    const std::string base(246, 'n');
    const std::vector<std::vector<std::string>> commands = {
        {"pack", "create", base + ".pak", "in.tga"},
        {"picture", "convert", "in.tga", base + ".tga"},
        {"picture", "bitmap", "in.tga", base + ".bmp"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        RunResult result = run(tool(command), "", folder.path());
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    EXPECT_TRUE(fileExists(folder.file(base + ".pak")));
    EXPECT_TRUE(fileExists(folder.file(base + ".tga")));
    EXPECT_TRUE(fileExists(folder.file(base + ".bmp")));
}

// A writer's new file as it is named on the disk: its inode number in the name.
std::string writersName(const std::string& path, const std::string& random) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(info.st_ino));
    return std::string(kNewFilePrefix) + digits + "-" + random;
}

// The names of a pack's entries, in directory order.
std::vector<std::string> entriesOf(const std::string& listing) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < listing.size();) {
        const std::size_t end = listing.find('\n', at);
        names.push_back(listing.substr(at, listing.find('\t', at) - at));
        at = end == std::string::npos ? listing.size() : end + 1;
    }
    return names;
}

// What a writer killed outright leaves behind is removed by the next write in its folder, and
// is never taken for a source of a pack. Only a file that is provably such a leftover goes: a
// user's file named like one, or one whose name does not carry its own inode, is the user's;
// a new file whose writer still holds its lock is left alone.
TEST(OneWriter, LeftoversOfADeadWriterAreRemovedByTheNextAndNeverPacked) {
    TempFolder folder;
    fs::create_directory(folder.file("assets"));
    writeFile(folder.file("assets/a.txt"), "a");
    writeFile(folder.file("assets/.gknew-mydata"), "mine");
    // A new file of a writer that died: nobody holds its lock.
    writeFile(folder.file("assets/dead"), std::string(1000, 'l'));
    const std::string leftover =
        folder.file("assets/" + writersName(folder.file("assets/dead"), "Xy12Zq"));
    fs::rename(folder.file("assets/dead"), leftover);
    // The form, but another file's inode number.
    const std::string borrowed =
        folder.file("assets/" + writersName(folder.file("assets/a.txt"), "Ab34Cd"));
    writeFile(borrowed, "borrowed");
    // A new file whose writer is still at work.
    writeFile(folder.file("assets/live"), "live");
    const std::string live =
        folder.file("assets/" + writersName(folder.file("assets/live"), "Ef56Gh"));
    fs::rename(folder.file("assets/live"), live);
    const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    RunResult packed = run(tool({"pack", "create", "data.pak", "assets"}), "", folder.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    RunResult listed = run(tool({"pack", "list", "data.pak"}), "", folder.path());
    EXPECT_EQ(entriesOf(listed.out),
              (std::vector<std::string>{fs::path(borrowed).filename().string(), ".gknew-mydata",
                                        "a.txt"}))
        << listed.out;
    EXPECT_TRUE(fileExists(leftover));  // not a folder written in

    RunResult set = run(tool({"ini", "set", "assets/game.ini", "s", "k", "v"}), "", folder.path());
    ASSERT_EQ(set.exitCode, 0) << set.err;
    EXPECT_FALSE(fileExists(leftover));
    EXPECT_EQ(readFile(folder.file("assets/a.txt")), "a");
    EXPECT_EQ(readFile(folder.file("assets/.gknew-mydata")), "mine");
    EXPECT_EQ(readFile(borrowed), "borrowed");
    EXPECT_EQ(readFile(live), "live");
    close(held);
}

// Failures name their cause, and "nothing written" means the file is as it was.
TEST(OneWriter, AWriteThatCannotBeMadeSaysWhyAndChangesNothing) {
    const bool asRoot = geteuid() == 0;
    const uid_t writer = asRoot ? kOtherUser : geteuid();
    TempFolder programs;
    const ProgramForUser gamekit = programForUser(GAMEKIT_TOOL_PATH, programs, writer);
    if (gamekit.path.empty()) GTEST_SKIP() << gamekit.why;
    TempFolder base;
    fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_exec);
    const std::string folder = base.file("locked");
    fs::create_directory(folder);
    if (asRoot) {
        ASSERT_EQ(chown(folder.c_str(), writer, writer), 0);
    }
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    pid_t child = fork();
    if (child == 0) {
        int err = open((base.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(err, 2);
        if (asRoot && !becomeUser(writer)) _exit(126);
        if (chdir(folder.c_str()) != 0) _exit(125);
        execl(gamekit.path.c_str(), gamekit.path.c_str(), "ini", "set", "new.ini", "s", "k", "v",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_EQ(waitFor(child), 1);
    const std::string err = readFile(base.file("err"));
    EXPECT_NE(err.find("nothing written: Permission denied"), std::string::npos) << err;
    EXPECT_FALSE(fileExists(folder + "/new.ini"));
    fs::permissions(folder, fs::perms::owner_all);
}

// The user that the permission tests run the tool as: nobody when the test runs as root
// (who may read and write anything), else the test's own user.
uid_t otherUser() {
    return geteuid() == 0 ? kOtherUser : geteuid();
}

// Starts the program (the tool, as that user can reach it) in the folder as the user, with
// standard error into the file err when one is named.
pid_t startAs(uid_t user, const std::string& program, const std::string& folder,
              const std::vector<std::string>& arguments, const std::string& err = "") {
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        int errFile = err.empty() ? null : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(errFile, 2);
        if (geteuid() != user && !becomeUser(user)) _exit(126);
        if (chdir(folder.c_str()) != 0) _exit(125);
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return child;
}

// A folder for the user, reachable by it (the test's own temporary folder lets others pass),
// and the tool as the user can start it.
struct UsersFolder {
    explicit UsersFolder(uid_t user) : tool(programForUser(GAMEKIT_TOOL_PATH, programs, user)) {
        fs::permissions(base.path(), fs::perms::owner_all | fs::perms::others_exec);
        fs::create_directory(path);
        if (geteuid() == 0 && chown(path.c_str(), user, user) != 0) path.clear();
    }
    ~UsersFolder() { fs::permissions(path, fs::perms::owner_all); }
    TempFolder programs;
    ProgramForUser tool;
    TempFolder base;
    std::string path = base.file("d");
};

// A settings file that its user may write but not read is never replaced by what could be read
// of it (nothing): every kind of set says why and leaves it as it was.
TEST(OneWriter, ASettingsFileThatCannotBeReadIsNeverReplaced) {
    const uid_t user = otherUser();
    UsersFolder folder(user);
    if (folder.tool.path.empty()) GTEST_SKIP() << folder.tool.why;
    ASSERT_FALSE(folder.path.empty());
    const std::string ini = folder.path + "/a.ini";
    const std::string text = "[s]\r\nk1=1\r\nk2=2\r\n";
    const std::vector<std::vector<std::string>> commands = {
        {"ini", "set", "a.ini", "s", "new", "9"},
        {"ini", "set-int", "a.ini", "s", "new", "9"},
        {"ini", "set-float", "a.ini", "s", "new", "9.5"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1]);
        writeFile(ini, text);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(ini.c_str(), user, user), 0);
        }
        fs::permissions(ini, fs::perms::owner_write);
        EXPECT_EQ(
            waitFor(startAs(user, folder.tool.path, folder.path, command, folder.base.file("err"))),
            1);
        const std::string err = readFile(folder.base.file("err"));
        EXPECT_NE(err.find("a.ini: nothing written: Permission denied"), std::string::npos) << err;
        fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(readFile(ini), text);
    }
}

// Parallel sets in a folder that its user may write and enter but not list all keep their keys:
// the lock needs no listing of the folder, and leaves nothing in it.
TEST(OneWriter, ParallelSettingsChangesInAFolderThatCannotBeReadAllSurvive) {
    const uid_t user = otherUser();
    UsersFolder folder(user);
    if (folder.tool.path.empty()) GTEST_SKIP() << folder.tool.why;
    ASSERT_FALSE(folder.path.empty());
    fs::permissions(folder.path, fs::perms::owner_write | fs::perms::owner_exec);
    constexpr int kWriters = 50;
    std::vector<pid_t> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(startAs(
            user, folder.tool.path, folder.base.path(),
            {"ini", "set-int", "d/a.ini", "s", "k" + std::to_string(i), std::to_string(i)}));
    }
    for (pid_t writer : writers) EXPECT_EQ(waitFor(writer), 0);
    fs::permissions(folder.path, fs::perms::owner_all);
    const std::string text = readFile(folder.path + "/a.ini");
    int kept = 0;
    for (int i = 0; i < kWriters; ++i) {
        const std::string line = "k" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
        if (text.find(line) != std::string::npos) ++kept;
    }
    EXPECT_EQ(kept, kWriters) << text;
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder.path)) {
        names.push_back(item.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"a.ini"});
}

// A user who may only read a folder holds every lock such a user can take in it (on the folder,
// and on a lock file if one could be made); a settings change of the folder's owner goes on.
TEST(OneWriter, AReaderOfTheFolderCannotHoldBackItsWriters) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run as two other users";
    const uid_t owner = kOtherUser;
    const uid_t reader = 65533;
    UsersFolder folder(owner);
    if (folder.tool.path.empty()) GTEST_SKIP() << folder.tool.why;
    ASSERT_FALSE(folder.path.empty());
    writeFile(folder.path + "/a.ini", "[s]\r\nk=1\r\n");
    ASSERT_EQ(chown((folder.path + "/a.ini").c_str(), owner, owner), 0);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t holder = fork();
    if (holder == 0) {
        close(ready[0]);
        close(release[1]);
        if (!becomeUser(reader)) _exit(126);
        const int whole = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
        if (whole < 0 || flock(whole, LOCK_EX) != 0) _exit(125);
        for (const char* name : {"/.gklock", "/a.ini"}) {
            const int fd = open((folder.path + name).c_str(), O_RDONLY | O_CREAT, 0644);
            if (fd >= 0) {
                flock(fd, LOCK_EX);
                struct flock range {};
                range.l_type = F_RDLCK;
                fcntl(fd, F_OFD_SETLK, &range);
            }
        }
        if (write(ready[1], "r", 1) != 1) _exit(124);
        char byte;
        while (read(release[0], &byte, 1) > 0) {
        }
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(waitFor(startAs(owner, folder.tool.path, folder.path,
                              {"ini", "set", "a.ini", "s", "k", "2"}, folder.base.file("err"))),
              0)
        << readFile(folder.base.file("err"));
    close(release[1]);
    EXPECT_EQ(waitFor(holder), 0);
    EXPECT_EQ(readFile(folder.path + "/a.ini"), "[s]\r\nk=2\r\n");
}

// A file of the user's under the lock file's name is neither taken for the lock nor removed:
// the change is refused with the reason, and nothing is written.
TEST(OneWriter, AUsersFileUnderTheLocksNameIsLeftAloneAndTheChangeRefused) {
    TempFolder folder;
    writeFile(folder.file(".gklock"), "mine");
    writeFile(folder.file("a.ini"), "[s]\r\nk=1\r\n");
    RunResult result = run(tool({"ini", "set", "a.ini", "s", "k", "2"}), "", folder.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("a.ini: nothing written: its folder cannot be locked"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(readFile(folder.file(".gklock")), "mine");
    EXPECT_EQ(readFile(folder.file("a.ini")), "[s]\r\nk=1\r\n");
}

// A pipe at an output's name is never waited on: with nobody reading it, every command says
// so and leaves it as it is.
TEST(OneWriter, APipeAtAnOutputsNameIsRefusedNotWaitedOn) {
    const std::vector<std::vector<std::string>> commands = {
        {"ini", "set", "f.ini", "s", "k", "v"},
        {"picture", "convert", "in.tga", "f.tga"},
        {"pack", "create", "f.pak", "in.tga"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        TempFolder folder;
        writeFile(folder.file("in.tga"), tgaFile(4, 3));
        const std::string& out = command[0] == "picture" ? command[3] : command[2];
        ASSERT_EQ(mkfifo(folder.file(out).c_str(), 0600), 0);
        RunResult result = run(tool(command), "", folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(out + ": nothing written: Broken pipe"), std::string::npos)
            << result.err;
        EXPECT_TRUE(fs::is_fifo(folder.file(out)));
    }
}

// Runs the script under /bin/sh with a small tmpfs of its own mounted on the folder, in a
// mount namespace of its own; exit code 77 when that cannot be had here.
RunResult runOnSmallDisk(const std::string& folder, const std::string& options,
                         const std::string& script) {
    RunResult result;
    TempFolder logs;
    pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0 ||
            chdir(folder.c_str()) != 0) {
            _exit(77);
        }
        int out = open((logs.path() + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open((logs.path() + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        dup2(err, 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    result.exitCode = waitFor(child);
    result.out = readFile(logs.file("out"));
    result.err = readFile(logs.file("err"));
    return result;
}

// A full disk never tears a settings file: with no inode for a new file and no space for the
// longer text, nothing is written and the message says why; where the new text fits the file's
// own space, it is written in place, and that is said too.
TEST(OneWriter, AFullDiskNeverTearsASettingsFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a small disk of its own (tmpfs)";
    TempFolder folder;
    const std::string tool = GAMEKIT_TOOL_PATH;
    // The old text fills most of one 4 KiB page; the disk then loses its last free block and
    // its last free inode.
    const std::string script =
        "printf '[s]\\r\\nk=old\\r\\n' > game.ini && "
        "head -c 4000 /dev/zero | tr '\\0' x | sed 's/^/pad=/' >> game.ini && "
        "cp game.ini before.ini && "
        "(dd if=/dev/zero of=fill bs=4096 2>/dev/null; true) && "
        "(i=0; while touch f$i 2>/dev/null; do i=$((i+1)); done; true) && "
        "echo long; " +
        tool + " ini set game.ini s k " + std::string(200, 'L') + "; echo \"exit $?\"; " +
        "cmp -s game.ini before.ini && echo unchanged; " + "echo short; " + tool +
        " ini set game.ini s k new; echo \"exit $?\"; " +
        "grep -c 'k=new' game.ini; "
        "ls -a | grep -c '^.gknew-'";
    RunResult result = runOnSmallDisk(folder.path(), "size=64k,nr_inodes=64", script);
    if (result.exitCode == 77) GTEST_SKIP() << "no mount namespace or tmpfs here";
    EXPECT_EQ(result.out, "long\nexit 1\nunchanged\nshort\nexit 0\n1\n0\n") << result.err;
    EXPECT_NE(result.err.find("nothing written: No space left on device"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("written in place"), std::string::npos) << result.err;
}

// Every kind of output, killed at random points by SIGKILL or SIGTERM, many times: the output
// is its old or its new self, never torn; SIGTERM leaves no new file behind, and what SIGKILL
// leaves is gone after the next complete write.
struct WriterKind {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<std::string> outputs;  // the files it writes, in its folder
};

void prepareInputs(const std::string& folder) {
    writeFile(folder + "/in.tga", tgaFile(1024, 768));
    writeFile(folder + "/big.ini", iniText(30000, "old"));
    std::string pack(1, '\2');
    for (const char* name : {"one.bin", "two.bin"}) {
        pack += le32(3 << 20) + name + std::string(1, '\0');
        if (pack.size() % 2 != 0) pack.push_back('\0');
        pack += std::string(3 << 20, name[1]);
    }
    writeFile(folder + "/data.pak", pack);
}

TEST(OneWriter, EveryKindOfOutputKilledAtRandomIsOldOrNew) {
    const WriterKind kinds[] = {
        {"ini set", {"ini", "set", "big.ini", "game", "title", "new"}, {"big.ini"}},
        {"pack create", {"pack", "create", "out.pak", "in.tga", "big.ini"}, {"out.pak"}},
        {"pack extract", {"pack", "extract", "-C", "x", "data.pak"}, {"x/one.bin", "x/two.bin"}},
        {"picture convert", {"picture", "convert", "in.tga", "out.tga"}, {"out.tga"}},
        {"picture convert raw",
         {"picture", "convert", "in.tga", "out.raw", "--layout", "rgb565"},
         {"out.raw"}},
        {"picture bitmap", {"picture", "bitmap", "in.tga", "out.bmp"}, {"out.bmp"}},
    };
    constexpr int kTrialsPerSignal = 12;
    std::mt19937 random(20261220);
    for (const WriterKind& kind : kinds) {
        SCOPED_TRACE(kind.what);
        TempFolder folder;
        prepareInputs(folder.path());
        fs::create_directory(folder.file("x"));
        const std::string oldIni = readFile(folder.file("big.ini"));
        // The new outputs, and how long a whole write takes.
        const auto begun = std::chrono::steady_clock::now();
        RunResult whole = run(tool(kind.arguments), "", folder.path());
        const auto took = std::chrono::steady_clock::now() - begun;
        ASSERT_EQ(whole.exitCode, 0) << whole.err;
        std::vector<std::string> newBytes;
        for (const std::string& output : kind.outputs)
            newBytes.push_back(readFile(folder.file(output)));
        // Whatever else appears is left over by a writer, whatever its name.
        const std::set<std::string> expected = everythingUnder(folder.path());
        auto resetOutputs = [&] {
            for (const std::string& output : kind.outputs) {
                writeFile(folder.file(output), output == "big.ini" ? oldIni : "old " + output);
            }
        };
        const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        for (int signalNumber : {SIGKILL, SIGTERM}) {
            for (int trial = 0; trial < kTrialsPerSignal; ++trial) {
                SCOPED_TRACE((signalNumber == SIGKILL ? "SIGKILL, trial " : "SIGTERM, trial ") +
                             std::to_string(trial));
                resetOutputs();
                pid_t writer = start(tool(kind.arguments), folder.path());
                const auto at = std::uniform_int_distribution<long>(0, span + span / 4)(random);
                std::this_thread::sleep_for(std::chrono::microseconds(at));
                kill(writer, signalNumber);
                const int ended = waitFor(writer);
                EXPECT_TRUE(ended == 0 || ended == 128 + signalNumber) << ended;
                for (std::size_t i = 0; i < kind.outputs.size(); ++i) {
                    const std::string now = readFile(folder.file(kind.outputs[i]));
                    const std::string old =
                        kind.outputs[i] == "big.ini" ? oldIni : "old " + kind.outputs[i];
                    EXPECT_TRUE(now == old || now == newBytes[i])
                        << kind.outputs[i] << ": " << now.size() << " bytes, torn";
                }
                if (signalNumber == SIGTERM) {
                    EXPECT_EQ(everythingUnder(folder.path()), expected) << "after SIGTERM";
                } else if (everythingUnder(folder.path()) != expected) {
                    // The next complete write removes what the killed one left.
                    RunResult next = run(tool(kind.arguments), "", folder.path());
                    EXPECT_EQ(next.exitCode, 0) << next.err;
                    EXPECT_EQ(everythingUnder(folder.path()), expected) << "after the next write";
                }
            }
        }
    }
}

}  // namespace
}  // namespace gamekit::testing
