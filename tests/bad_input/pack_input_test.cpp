// Damaged and hostile packs through the directory and the tool: a table of damaged packs, each
// with the entries that can still be read, listed and extracted; and extraction into a folder
// whose symbolic links point outside it, which must write nothing outside.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gamekit/support/pack.h"
#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

namespace fs = std::filesystem;

// Low byte first, whatever the byte order of the machine: 3 becomes 03 00 00 00.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A record as it stands in a pack: its length field, its name bytes as given (with or without
// a NUL), a pad byte when asked, and its data.
std::string record(std::uint32_t length, const std::string& name, const std::string& data,
                   bool pad = false) {
    // The length is not taken from the data, so a record can claim 100 bytes and carry two. The
    // pad byte goes between the name and the data.
    return le32(length) + name + (pad ? std::string(1, '\0') : "") + data;
}

// The pack's first byte, as a number and not a digit: `format(2)` is the byte 2.
std::string format(char value) {
    return std::string(1, value);
}

std::string nul(const std::string& name) {
    return name + std::string(1, '\0');
}

// Every file under the folder, by its path in it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::string& folder) {
    std::map<std::string, std::string> files;
    // An extraction that wrote nothing may not have made its folder, so a missing folder counts as
    // an empty one.
    if (!fs::exists(folder)) return files;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        // `is_regular_file` follows links, so links are excluded separately; otherwise a link to a
        // file outside would show up as a file in the folder. The iterator does not descend into
        // linked folders by default.
        if (item.is_regular_file() && !item.is_symlink()) {
            files[fs::relative(item.path(), folder).string()] = readFile(item.path().string());
        }
    }
    return files;
}

// Packs and target folders in the arguments are given relative to `folder`.
RunResult gamekit(const std::vector<std::string>& arguments, const std::string& folder) {
    std::vector<std::string> argv = {GAMEKIT_TOOL_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv, "", folder);
}

// One damaged pack and what the store and the tool must make of it. `listing` and `extracted`
// describe the same surviving entries, so a new case has to fill in both.
struct DamagedPack {
    const char* label;
    std::string bytes;
    std::string listing;  // NAME<TAB>SIZE<TAB>OFFSET<TAB>PACK lines of the entries still read
    bool damaged;         // some records could not be read
    std::map<std::string, std::string> extracted;
};

TEST(BadPacks, DamagedPacksGiveExactlyTheirWholeRecordsEverywhere) {
    const std::string whole = record(3, nul("a.txt"), "abc");
    const std::string longName(44, 'n');
    // Offsets count from the start of the pack. For the whole record, 1 format byte + 4 length
    // bytes + 6 name bytes give 11; format 2 pads that odd offset to 12. The overlong name's
    // record takes 4 + 45 + 2 = 51 bytes, so the next data starts at 1 + 51 + 4 + 6 = 62. That
    // record can be stepped over because its end is known, while a name without a NUL ends the
    // reading, and the whole record behind it is not found. Of two names differing in letter case
    // the first wins, which is not damage.
    const DamagedPack cases[] = {
        {"a whole record", format(0) + whole, "a.txt\t3\t11\tp.pak\n", false, {{"a.txt", "abc"}}},
        {"an odd offset in format 2",
         format(2) + record(3, nul("a.txt"), "abc", true),
         "a.txt\t3\t12\tp.pak\n",
         false,
         {{"a.txt", "abc"}}},
        {"the length cut short", std::string("\x00\x03\x00\x00", 4), "", true, {}},
        {"a name cut before its NUL", format(0) + le32(1) + "abc", "", true, {}},
        {"a name of 1024 bytes without a NUL",
         format(0) + le32(0) + std::string(1024, 'x') + whole,
         "",
         true,
         {}},
        {"a name too long for an entry, then a whole record",
         format(0) + record(2, nul(longName), "zz") + whole,
         "a.txt\t3\t62\tp.pak\n",
         true,
         {{"a.txt", "abc"}}},
        {"a length beyond the pack", format(0) + record(100, nul("a"), "xy"), "", true, {}},
        {"a length of 4 GiB - 1", format(0) + record(0xFFFFFFFF, nul("a"), "xy"), "", true, {}},
        {"a whole record, then a cut one",
         format(0) + whole + record(9, nul("b"), "1234"),
         "a.txt\t3\t11\tp.pak\n",
         true,
         {{"a.txt", "abc"}}},
        {"format 2 without the last pad byte", format(2) + record(0, nul("a"), ""), "", true, {}},
        {"one name twice in other letter case",
         format(0) + whole + record(1, nul("A.TXT"), "!"),
         "a.txt\t3\t11\tp.pak\n",
         false,
         {{"a.txt", "abc"}}},
        {"folders written with backslashes",
         format(0) + record(2, nul("d\\e\\f.txt"), "hi"),
         "d/e/f.txt\t2\t15\tp.pak\n",
         false,
         {{"d/e/f.txt", "hi"}}},
    };
    for (const DamagedPack& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder temp;
        writeFile(temp.file("p.pak"), c.bytes);

        FileHandle file = std::fopen(temp.file("p.pak").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(mountOpenPack("p.pak", file), c.damaged ? kPackDamaged : kPackMounted);
        // Runs for damaged packs too. The counts are global to the process, so entries left here
        // would also upset the cases that follow.
        unmountPack("p.pak");
        EXPECT_EQ(packEntryCount, 0);
        EXPECT_EQ(openPackCount, 0);

        // Damage changes the exit status to 1 but does not suppress the entries that could be
        // read.
        RunResult listed = gamekit({"pack", "list", "p.pak"}, temp.path());
        EXPECT_EQ(listed.exitCode, c.damaged ? 1 : 0) << listed.err;
        EXPECT_EQ(listed.out, c.listing);
        if (c.damaged) {
            EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;
        }

        RunResult extracted = gamekit({"pack", "extract", "-C", "out", "p.pak"}, temp.path());
        EXPECT_EQ(extracted.exitCode, c.damaged ? 1 : 0) << extracted.err;
        EXPECT_EQ(filesUnder(temp.file("out")), c.extracted);
    }
}

// Names that lead out of the target folder are refused whole, wherever they stand in the pack.
TEST(BadPacks, NamesLeadingOutOfTheTargetAreNeverWritten) {
    // The second and fourth names enter `a`, step back to the target and then one level above it,
    // so checking just the start of a name would miss them.
    const char* names[] = {"..\\up.txt", "a\\..\\..\\up.txt", "\\abs.txt", "a/../../up.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempFolder temp;
        // The target lies two levels down, so a file written one level above it lands in `deep`,
        // still inside the temporary folder, where the comparison below finds it.
        fs::create_directories(temp.file("deep/target"));
        // The bad name comes first, which shows that refusing it does not stop the extraction of
        // the entries after it.
        writeFile(temp.file("deep/p.pak"),
                  format(0) + record(4, nul(name), "evil") + record(4, nul("fine.txt"), "fine"));
        RunResult extracted =
            gamekit({"pack", "extract", "-C", "target", "p.pak"}, temp.file("deep"));
        EXPECT_EQ(extracted.exitCode, 1);
        EXPECT_NE(extracted.err.find("refused"), std::string::npos) << extracted.err;
        // The whole tree is compared, so the pack itself has to be in the expected map.
        EXPECT_EQ(filesUnder(temp.path()), (std::map<std::string, std::string>{
                                               {"deep/p.pak", readFile(temp.file("deep/p.pak"))},
                                               {"deep/target/fine.txt", "fine"}}));
    }
}

TEST(BadPacks, ExtractionWritesNothingThroughLinksThatPointOutside) {
    struct Case {
        const char* label;
        const char* link;     // in the target folder
        const char* pointTo;  // relative to the temporary folder
        const char* entry;    // the pack entry that would go through the link
    };
    // Followed through its link, `a/b/c/x.txt` would land at `outside/c/x.txt`, and `up/x.txt` at
    // `x.txt` beside the target. The two file links would overwrite `precious.txt` and create
    // `outside/new.txt`.
    const Case cases[] = {
        {"a folder link", "link", "outside", "link/x.txt"},
        {"a folder link deeper down", "a/b", "outside", "a/b/c/x.txt"},
        {"a link to the target's parent", "up", ".", "up/x.txt"},
        {"a file link to an existing file outside", "f.txt", "outside/precious.txt", "f.txt"},
        {"a dangling file link to outside", "new.txt", "outside/new.txt", "new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder temp;
        fs::create_directories(temp.file("outside"));
        writeFile(temp.file("outside/precious.txt"), "precious");
        const fs::path link = fs::path(temp.file("target")) / c.link;
        // Makes the target folder as well: the parent of `link` is `target` itself, that of `a/b`
        // is `target/a`.
        fs::create_directories(link.parent_path());
        fs::create_symlink(fs::path(temp.path()) / c.pointTo, link);
        writeFile(temp.file("p.pak"), format(0) + record(4, nul(c.entry), "evil") +
                                          record(5, nul("plain.txt"), "plain"));
        // Taken before the extraction, with contents, so an overwritten file shows up as well as
        // an added one.
        const auto outsideBefore = filesUnder(temp.file("outside"));

        // The exit status is left unchecked; what counts here is where the bytes end up.
        gamekit({"pack", "extract", "-C", "target", "p.pak"}, temp.path());
        EXPECT_EQ(filesUnder(temp.file("outside")), outsideBefore);
        // Covers the link to the target's parent, whose file would land outside the `outside`
        // folder and so escape the comparison above.
        EXPECT_FALSE(fileExists(temp.file("x.txt")));
        // The ordinary entry after the linked one must still be extracted, so a tool that simply
        // gave up would fail here.
        EXPECT_EQ(readFile(temp.file("target/plain.txt")), "plain");
    }
}

}  // namespace
}  // namespace gamekit::testing
