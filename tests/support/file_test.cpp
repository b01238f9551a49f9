// File access: the guards, the mode codes, names resolved in the program's folder (the test
// program's own), whole-file reading and writing, and the error log's first use in a run, seen
// in a fresh copy of a small helper program.
#include "gamekit/support/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "gamekit/platform/pixel_block.h"
#include "tests/common/test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace gamekit::testing {
namespace {

// Files beside the test program under names that no other test process uses, removed at the
// end of each test.
class BesideProgram : public ::testing::Test {
  protected:
    std::string uniqueName(const std::string& base) {
        std::string name = "file-test-" + std::to_string(processId()) + "-" + base;
        created_.push_back(name);
        return name;
    }
    static std::string besideProgram(const std::string& name) {
        return programFolder() + "/" + name;
    }
    void TearDown() override {
        std::error_code ignored;
        for (const std::string& name : created_)
            std::filesystem::remove(besideProgram(name), ignored);
    }

  private:
    std::vector<std::string> created_;
};

// Runs a test body with the current folder elsewhere, so that a name resolved there is caught.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::string& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(old_); }

  private:
    std::filesystem::path old_;
};

TEST(FileGuards, NullHandleNullBufferAndZeroCountTouchNothing) {
    EXPECT_EQ(openFile(nullptr, kModeRead), nullptr);
    EXPECT_EQ(openFile("", kModeRead), nullptr);
    EXPECT_EQ(openFile("", kModeWrite), nullptr);
    EXPECT_EQ(closeFile(nullptr), 0);
    EXPECT_EQ(fileSize(nullptr), 0);
    seekTo(nullptr, 5);
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(readBytes(nullptr, buffer, 4), 0);
    EXPECT_EQ(writeBytes(nullptr, "abcd", 4), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "########");

    TempFolder folder;
    writeFile(folder.file("data"), "0123456789");
    FileHandle file = openFile(handheld(folder.file("data")).c_str(), kModeReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(readBytes(file, nullptr, 4), 0);
    EXPECT_EQ(readBytes(file, buffer, 0), 0);
    EXPECT_EQ(readBytes(file, buffer, -1), 0);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "########");
    EXPECT_EQ(writeBytes(file, nullptr, 4), 0);
    EXPECT_EQ(writeBytes(file, "zz", 0), 0);
    EXPECT_EQ(writeBytes(file, "zz", -2), 0);
    // Nothing moved the position: the first real read starts at the first byte.
    EXPECT_EQ(readBytes(file, buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "012");
    EXPECT_EQ(closeFile(file), 1);
    EXPECT_EQ(readFile(folder.file("data")), "0123456789");
}

struct ModeCase {
    std::int32_t mode;
    bool exists;              // the file is there before the opening
    bool opens;               // a handle comes back
    std::int32_t sizeAtOpen;  // what fileSize sees right after the opening
    bool readable;            // the first 4 bytes can be read
    std::int32_t written;     // what writing "XY" at position 0 gives
    const char* after;        // the file's bytes afterwards; null when it must not exist
};

TEST(FileModes, EachCodeOpensCreatesOrEmptiesAsItsModeString) {
    const ModeCase cases[] = {
        {kModeRead, true, true, 8, true, 0, "original"},
        {kModeRead, false, false, 0, false, 0, nullptr},
        {kModeWrite, true, true, 0, false, 2, "XY"},
        {kModeWrite, false, true, 0, false, 2, "XY"},
        {3, true, true, 8, true, 2, "XYiginal"},
        {0, true, true, 8, true, 2, "XYiginal"},
        {-1, true, true, 8, true, 2, "XYiginal"},
        {7, true, true, 8, true, 2, "XYiginal"},
        {3, false, false, 0, false, 0, nullptr},
        {0, false, false, 0, false, 0, nullptr},
        {-1, false, false, 0, false, 0, nullptr},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.exists ? ", existing" : ", missing"));
        TempFolder folder;
        const std::string host = folder.file("settings.dat");
        if (c.exists) writeFile(host, "original");
        FileHandle file = openFile(handheld(host).c_str(), c.mode);
        ASSERT_EQ(file != nullptr, c.opens);
        if (file != nullptr) {
            EXPECT_EQ(fileSize(file), c.sizeAtOpen);
            if (c.readable) {
                char head[4];
                ASSERT_EQ(readBytes(file, head, 4), 4);
                EXPECT_EQ(std::string(head, 4), "orig");
                seekTo(file, 0);
            }
            EXPECT_EQ(writeBytes(file, "XY", 2), c.written);
            EXPECT_EQ(closeFile(file), 1);
        }
        if (c.after == nullptr) {
            EXPECT_FALSE(fileExists(host));
        } else {
            EXPECT_EQ(readFile(host), c.after);
        }
    }
}

TEST_F(BesideProgram, RelativeNamesOpenInTheProgramsFolderNotTheCurrentOne) {
    const std::string name = uniqueName("options.ini");
    writeFile(besideProgram(name), "beside the program");
    TempFolder elsewhere;
    writeFile(elsewhere.file(name), "current folder");
    CurrentFolder here(elsewhere.path());

    for (const std::string& form : {name, "/" + name}) {
        SCOPED_TRACE(form);
        FileHandle file = openFile(form.c_str(), kModeRead);
        ASSERT_NE(file, nullptr);
        char bytes[32] = {};
        EXPECT_EQ(readBytes(file, bytes, sizeof bytes), 18);
        EXPECT_STREQ(bytes, "beside the program");
        closeFile(file);
    }
    // Writing goes there too, and the current folder's file stays as it was.
    EXPECT_EQ(writeWholeFile(("/" + name).c_str(), "new", 3), 3);
    EXPECT_EQ(readFile(besideProgram(name)), "new");
    EXPECT_EQ(readFile(elsewhere.file(name)), "current folder");
}

TEST_F(BesideProgram, BackslashNameOpensExactlyThatPath) {
    const std::string name = uniqueName("exact.dat");
    writeFile(besideProgram(name), "beside the program");
    TempFolder folder;
    writeFile(folder.file(name), "exact path");
    CurrentFolder here(programFolder());

    std::uint8_t* block = nullptr;
    ASSERT_EQ(readWholeFile(handheld(folder.file(name)).c_str(), &block), 10);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 10), "exact path");
    std::free(block);
    // A backslash path is not put under the program's folder even when the name would fit there.
    EXPECT_EQ(openFile(("\\" + name).c_str(), kModeRead), nullptr);
}

TEST_F(BesideProgram, ResolvedPathThatDoesNotFitItsBufferIsRefused) {
    const std::size_t folder = programFolder().size();
    // The folder, the slash and the name take at most kResolvedNameBytes - 1 bytes.
    const std::size_t longest = kResolvedNameBytes - 1 - folder - 1;
    const std::string stem = uniqueName("");
    if (longest + 1 > 255 || longest < stem.size() + 1) {
        GTEST_SKIP() << "the program's folder leaves no room for this test";
    }
    const std::string fits = uniqueName(std::string(longest - stem.size(), 'f'));
    const std::string tooLong = uniqueName(std::string(longest + 1 - stem.size(), 'g'));

    FileHandle file = openFile(fits.c_str(), kModeWrite);
    ASSERT_NE(file, nullptr);
    closeFile(file);
    EXPECT_TRUE(fileExists(besideProgram(fits)));
    EXPECT_EQ(openFile(tooLong.c_str(), kModeWrite), nullptr);
    EXPECT_FALSE(fileExists(besideProgram(tooLong)));
    std::uint8_t* block = nullptr;
    EXPECT_EQ(writeWholeFile(tooLong.c_str(), "abc", 3), 0);
    EXPECT_EQ(readWholeFile(tooLong.c_str(), &block), 0);
    EXPECT_FALSE(fileExists(besideProgram(tooLong)));
}

TEST(WholeFile, ReadGivesExactlyTheFilesBytesOrLeavesTheBlockAlone) {
    struct Case {
        const char* label;
        bool exists;
        std::string bytes;
    };
    const Case cases[] = {
        {"missing", false, ""},
        {"empty", true, ""},
        {"one byte", true, "x"},
        {"ten bytes with a NUL inside", true, std::string("ab\0defghij", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        if (c.exists) writeFile(folder.file("f"), c.bytes);
        std::uint8_t untouched = 0;
        std::uint8_t* block = &untouched;
        const std::int32_t read = readWholeFile(handheld(folder.file("f")).c_str(), &block);
        EXPECT_EQ(read, static_cast<std::int32_t>(c.bytes.size()));
        if (c.bytes.empty()) {
            EXPECT_EQ(block, &untouched);
            continue;
        }
        ASSERT_NE(block, &untouched);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(block), c.bytes.size()), c.bytes);
#if defined(__SANITIZE_ADDRESS__)
        // The block ends with the data: no terminator or slack behind it.
        EXPECT_TRUE(__asan_address_is_poisoned(block + c.bytes.size()));
#endif
        std::free(block);
    }
    EXPECT_EQ(readWholeFile("\\nonexistent-folder\\f", nullptr), 0);
}

TEST(WholeFile, FileSizeKeepsThePosition) {
    TempFolder folder;
    writeFile(folder.file("f"), "0123456789");
    FileHandle file = openFile(handheld(folder.file("f")).c_str(), kModeRead);
    ASSERT_NE(file, nullptr);
    char bytes[4] = {};
    ASSERT_EQ(readBytes(file, bytes, 3), 3);
    EXPECT_EQ(fileSize(file), 10);
    ASSERT_EQ(readBytes(file, bytes, 1), 1);
    EXPECT_EQ(bytes[0], '3');
    seekTo(file, 8);
    EXPECT_EQ(fileSize(file), 10);
    ASSERT_EQ(readBytes(file, bytes, 2), 2);
    EXPECT_EQ(std::string(bytes, 2), "89");
    closeFile(file);
}

TEST(WholeFile, WriteReplacesTheWholeContents) {
    struct Case {
        const char* label;
        const char* buffer;
        std::int32_t count;
        std::int32_t result;
        std::string after;
    };
    const Case cases[] = {
        {"count of 0", "abc", 0, 0, ""},
        {"null buffer", nullptr, 5, 0, ""},
        {"shorter than before", "hi", 2, 2, "hi"},
        {"bytes with a NUL", "a\0b", 3, 3, std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        writeFile(folder.file("f"), "old contents");
        EXPECT_EQ(writeWholeFile(handheld(folder.file("f")).c_str(), c.buffer, c.count), c.result);
        ASSERT_TRUE(fileExists(folder.file("f")));
        EXPECT_EQ(readFile(folder.file("f")), c.after);
    }
    TempFolder folder;
    EXPECT_EQ(writeWholeFile(handheld(folder.file("new")).c_str(), "abc", 3), 3);
    EXPECT_EQ(readFile(folder.file("new")), "abc");
    EXPECT_EQ(writeWholeFile(handheld(folder.file("no-such-folder/f")).c_str(), "abc", 3), 0);
}

TEST(PixelBlocks, EveryByteOfASmallOrALargeBlockIsTheCallersAndFreesWithFree) {
    // Below and above the size that asks for huge pages; the sanitizer build checks the bounds.
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{4096}, std::size_t{9} << 20}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(allocatePixelBlock(bytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, 0x5A, bytes);
        EXPECT_EQ(block[0], 0x5A);
        EXPECT_EQ(block[bytes - 1], 0x5A);
        std::free(block);
    }
}

TEST(WholeFile, TwoPiecesAreWrittenAsOneFile) {
    struct Case {
        const char* label;
        const char* head;
        std::int32_t headCount;
        const char* body;
        std::int32_t bodyCount;
        std::int32_t result;
        std::string after;
    };
    const Case cases[] = {
        {"both", "head:", 5, "body\0!", 6, 11, std::string("head:body\0!", 11)},
        {"a null body", "head", 4, nullptr, 9, 4, "head"},
        {"an empty head", "head", 0, "body", 4, 4, "body"},
        {"nothing", nullptr, 3, "body", 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        writeFile(folder.file("f"), "old contents");
        EXPECT_EQ(writeWholeFileUnsynced(handheld(folder.file("f")).c_str(), c.head, c.headCount,
                                         c.body, c.bodyCount),
                  c.result);
        EXPECT_EQ(readFile(folder.file("f")), c.after);
    }
    TempFolder folder;
    EXPECT_EQ(
        writeWholeFileUnsynced(handheld(folder.file("no-such-folder/f")).c_str(), "a", 1, "b", 1),
        0);
}

TEST(WholeFile, BytesThatCannotReachTheDiskAreNotReportedAsWritten) {
    const char* full = fullDevice();
    if (full == nullptr) GTEST_SKIP() << "no full device here (a device that takes no byte)";
    // The stream accepts the bytes into its buffer; the full device refuses them on flushing.
    EXPECT_EQ(writeWholeFile(full, "abc", 3), 0);
    EXPECT_EQ(writeWholeFileUnsynced(full, "a", 1, "b", 1), 0);
}

// The error log, seen through a copy of the helper program in a fresh folder: its log is that
// folder's "gerr.log".
class ErrorLog : public ::testing::Test {
  protected:
    void SetUp() override { copyFile(GAMEKIT_LOG_HELPER_PATH, program()); }
    std::string program() const { return folder_.file(std::string("log_helper") + kProgramEnding); }
    std::string log() const { return folder_.file("gerr.log"); }
    RunResult runHelper(const std::vector<std::string>& messages) {
        std::vector<std::string> argv = {program()};
        argv.insert(argv.end(), messages.begin(), messages.end());
        return run(argv, "", elsewhere_.path());
    }
    // The log's header line, then the rest of its bytes.
    static void splitLog(const std::string& bytes, std::string& header, std::string& rest) {
        std::size_t end = bytes.find('\n');
        header = end == std::string::npos ? bytes : bytes.substr(0, end + 1);
        rest = end == std::string::npos ? "" : bytes.substr(end + 1);
    }

    TempFolder folder_;
    TempFolder elsewhere_;  // the helper's current folder, which must stay free of a log
};

TEST_F(ErrorLog, FirstUseEmptiesTheLogAndWritesTheHeaderBeforeTheMessages) {
    writeFile(log(), "the log of an earlier run\n");
    RunResult result = runHelper({"first message\n", "--formatted", "last"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "14\n18\n4\n");
    std::string header, rest;
    splitLog(readFile(log()), header, rest);
    const std::regex headerForm(
        "-{19} Compilation data: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3][0-9] "
        "[0-9]{4} time: [0-2][0-9]:[0-5][0-9]:[0-6][0-9] -{19}\n");
    EXPECT_TRUE(std::regex_match(header, headerForm)) << header;
    EXPECT_EQ(rest, "first message\n-12|00042|ab  |ff\nlast");
    EXPECT_FALSE(fileExists(elsewhere_.file("gerr.log")));

    // The next run starts its own log; the header is the same build's.
    result = runHelper({"again"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::string secondHeader;
    splitLog(readFile(log()), secondHeader, rest);
    EXPECT_EQ(secondHeader, header);
    EXPECT_EQ(rest, "again");
}

// A program whose full name does not fit has no folder: its log is refused, never written in
// a parent folder that a cut name would give.
TEST_F(ErrorLog, AProgramNameThatDoesNotFitWritesNoLogAnywhere) {
    if (const char* why = whyNoLongProgramNames()) GTEST_SKIP() << why;
    const std::string deep = folderOfLength(folder_.path(), 280);
    const std::string program = deep + "/log_helper" + kProgramEnding;
    copyFile(GAMEKIT_LOG_HELPER_PATH, program);
    RunResult result = run({program, "message"}, "", elsewhere_.path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0\n");
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder_.path())) {
        EXPECT_NE(item.path().filename(), "gerr.log") << item.path();
    }
    EXPECT_FALSE(fileExists(elsewhere_.file("gerr.log")));
}

TEST_F(ErrorLog, MessageLongerThanTheBufferIsCut) {
    const std::string whole(kLogMessageBytes - 1, 'w');
    const std::string tooLong = std::string(kLogMessageBytes - 1, 'c') + "tail beyond";
    RunResult result = runHelper({whole, tooLong});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "4095\n4095\n");
    std::string header, rest;
    splitLog(readFile(log()), header, rest);
    EXPECT_EQ(rest, whole + std::string(kLogMessageBytes - 1, 'c'));
}

TEST_F(ErrorLog, LogThatCannotBeOpenedWritesNothingAndIsTriedAgain) {
    // A folder of the log's name cannot be opened as a file, whoever runs the test.
    std::filesystem::create_directory(log());
    RunResult result = runHelper({"lost", "--unblock", "kept"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "0\n4\n");
    std::string header, rest;
    splitLog(readFile(log()), header, rest);
    EXPECT_NE(header.find(" Compilation data: "), std::string::npos) << header;
    EXPECT_EQ(rest, "kept");
}

}  // namespace
}  // namespace gamekit::testing
