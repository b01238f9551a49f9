// replace.h and runtime.h on Windows: the replacing write over an existing file (where a plain
// rename fails), a read-only file left as it was, no new file left behind, a dead writer's new
// files removed by the next writer, and names compared as the file system compares them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "gamekit/platform/replace.h"
#include "gamekit/platform/runtime.h"
#include "tests/common/test_support.h"

namespace gamekit {
namespace {

using testing::TempFolder;

// What the folder holds besides the given file: the writer's new files, if any were left.
int otherEntries(const TempFolder& folder, const std::string& kept) {
    int others = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        if (entry.path().filename().string() != kept) ++others;
    }
    return others;
}

TEST(Win32Replace, AnExistingFileIsReplacedWholeAndNothingIsLeftBeside) {
    TempFolder folder;
    testing::writeFile(folder.file("data.bin"), "old contents, longer than the new");
    const std::string path = testing::handheld(folder.file("data.bin"));
    for (ReplaceSync sync : {ReplaceSync::full, ReplaceSync::none}) {
        const ReplaceResult result = replaceFile(path.c_str(), "new", 3, sync);
        EXPECT_EQ(result.status, ReplaceStatus::replaced);
        EXPECT_EQ(result.error, 0);
        EXPECT_EQ(testing::readFile(folder.file("data.bin")), "new");
    }
    const ByteSpan pieces[] = {{"head", 4}, {"", 0}, {"-tail", 5}};
    EXPECT_EQ(replaceFileGathered(path.c_str(), pieces, 3, ReplaceSync::full).status,
              ReplaceStatus::replaced);
    EXPECT_EQ(testing::readFile(folder.file("data.bin")), "head-tail");
    EXPECT_EQ(otherEntries(folder, "data.bin"), 0);
}

TEST(Win32Replace, AMissingFileIsMadeAndAReadOnlyOneIsLeftAlone) {
    TempFolder folder;
    const std::string made = testing::handheld(folder.file("made.ini"));
    EXPECT_EQ(replaceFile(made.c_str(), "a=1\r\n", 5, ReplaceSync::full).status,
              ReplaceStatus::replaced);
    EXPECT_EQ(testing::readFile(folder.file("made.ini")), "a=1\r\n");

    testing::writeFile(folder.file("locked.ini"), "kept");
    std::wstring locked;
    for (char c : folder.file("locked.ini")) locked += static_cast<wchar_t>(c);
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string path = testing::handheld(folder.file("locked.ini"));
    const ReplaceResult refused = replaceFile(path.c_str(), "lost", 4, ReplaceSync::full);
    EXPECT_EQ(refused.status, ReplaceStatus::nothingWritten);
    EXPECT_EQ(refused.error, EACCES);
    EXPECT_EQ(testing::readFile(folder.file("locked.ini")), "kept");
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(otherEntries(folder, "locked.ini"), 1) << "made.ini alone beside it";
}

std::wstring wide(const std::string& text) {
    std::wstring out;
    for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return out;
}

// A dead writer's new file (nobody holds it) goes with the next write in its folder; one that
// is still open, as a live writer holds its own, stays; so do names of another form.
TEST(Win32Replace, TheNextWriterRemovesADeadWritersNewFilesAndNoLiveOnes) {
    TempFolder folder;
    testing::writeFile(folder.file(".gknew-dead01"), "left by a writer that died");
    testing::writeFile(folder.file(".gknew-long-name"), "not the writer's form");
    testing::writeFile(folder.file("data.ini"), "old");
    HANDLE live =
        CreateFileW(wide(folder.file(".gknew-live01")).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(live, INVALID_HANDLE_VALUE);
    const std::string path = testing::handheld(folder.file("data.ini"));
    EXPECT_EQ(replaceFile(path.c_str(), "new", 3, ReplaceSync::full).status,
              ReplaceStatus::replaced);
    CloseHandle(live);
    EXPECT_EQ(testing::readFile(folder.file("data.ini")), "new");
    EXPECT_FALSE(std::filesystem::exists(folder.file(".gknew-dead01")));
    EXPECT_TRUE(std::filesystem::exists(folder.file(".gknew-live01")));
    EXPECT_TRUE(std::filesystem::exists(folder.file(".gknew-long-name")));
    EXPECT_EQ(otherEntries(folder, "data.ini"), 2) << "the live one and the other form alone";
}

TEST(Win32Replace, AFolderInPlaceOfTheFileIsRefused) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("folder"));
    const std::string path = testing::handheld(folder.file("folder"));
    EXPECT_EQ(replaceFile(path.c_str(), "x", 1, ReplaceSync::none).status,
              ReplaceStatus::nothingWritten);
}

TEST(Win32Names, CompareWithoutCaseAndWithEitherSlash) {
    EXPECT_TRUE(sameFileName("\\Game\\GAME.INI", "/game/game.ini"));
    EXPECT_FALSE(sameFileName("\\game\\game.ini", "\\game\\game.in"));
    EXPECT_FALSE(sameFileName(nullptr, "x"));
    EXPECT_TRUE(isReplacementName(".gknew-abc123"));
    EXPECT_FALSE(isReplacementName(".gknew-abc12"));
}

TEST(Win32Streams, OpenByEitherSeparator) {
    TempFolder folder;
    testing::writeFile(folder.file("read.txt"), "read me");
    std::string slashes = testing::handheld(folder.file("read.txt"));
    for (char& c : slashes) {
        if (c == '\\') c = '/';
    }
    std::FILE* stream = openStream(slashes.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, 7, stream), 7u);
    std::fclose(stream);
    EXPECT_STREQ(text, "read me");
}

}  // namespace
}  // namespace gamekit
