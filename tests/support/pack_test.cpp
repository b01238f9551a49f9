// The pack-file directory: name rules, mounting packs of each format, shared names across
// packs, full tables, long names, malformed packs, and loading and giving back entry bytes.
// Packs are written as byte strings; the tables are global, so every test starts them empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "gamekit/support/file.h"
#include "gamekit/support/pack.h"
#include "gamekit/support/pack_records.h"
#include "tests/common/test_support.h"

namespace gamekit {
namespace {

using testing::handheld;
using testing::readFile;
using testing::writeFile;

// Shifting the value out byte by byte puts the low byte first whatever the host's byte order:
// 0x01020304 becomes 04 03 02 01. The unsigned parameter lets the malformed packs pass lengths
// such as 0x80000000.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// One record as written: the length, the name and its NUL, the pad when asked for, the data.
std::string record(std::uint32_t length, const std::string& name, const std::string& data,
                   bool pad = false) {
    // The length is written as given and is not checked against data, so a test can make a record
    // that promises more bytes than follow it. The NUL is built as std::string(1, '\0') because
    // appending the literal "\0" would add nothing: it reads as an empty C string.
    return le32(length) + name + std::string(1, '\0') + (pad ? std::string(1, '\0') : "") + data;
}

// The int is narrowed to one byte, so fmt(255) writes 0xFF.
std::string fmt(int format) {
    return std::string(1, static_cast<char>(format));
}

// The streams are closed through openPacks alone. The entries of a pack hold the same FILE pointer
// as the pack's own record, so closing them as well would close a stream twice. This must run
// before the records are cleared, since the pointers are lost then. A stream that a test gave to
// addPackEntry by hand is not closed here and stays that test's to close.
void resetTables() {
    for (std::int32_t i = 0; i < openPackCount; ++i) closeFile(openPacks[i].file);
    for (PackRecord& entry : packEntries) entry = PackRecord{};
    for (PackRecord& pack : openPacks) pack = PackRecord{};
    packEntryCount = 0;
    openPackCount = 0;
}

// Names come out in table order, so comparing the result with a list checks the order and the
// count of the entries as well as their names.
std::vector<std::string> entryNames() {
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < packEntryCount; ++i) names.emplace_back(packEntries[i].name);
    return names;
}

// The comparison covers the whole record, so characters left behind a shortened name or a stale
// pointer count as not empty. It is used for slots that a removal has vacated.
bool isEmpty(const PackRecord& record) {
    PackRecord empty{};
    return std::memcmp(&record, &empty, sizeof record) == 0;
}

// A negative size means that readPackEntry gave no block, so there is nothing to free on that
// path. Otherwise the block belongs to the caller and is freed once copied. The string is built
// with an explicit size because entry data may hold NUL bytes.
std::string entryBytes(const PackRecord* entry) {
    std::uint8_t* block = nullptr;
    std::int32_t size = readPackEntry(entry, &block);
    if (size < 0) return "<unreadable>";
    std::string bytes(reinterpret_cast<char*>(block), static_cast<std::size_t>(size));
    std::free(block);
    return bytes;
}

// Pack names hold 43 characters, so the packs live in a folder of a short, fixed path.
class PackDirectory : public ::testing::Test {
  protected:
    // The tables are emptied before the test as well as after it, so records left by code outside
    // this fixture cannot shift the counts the tests expect.
    void SetUp() override {
        resetTables();
        folder_ = testing::makeShortFolder();
    }
    // The tables are reset first because that closes the packs' streams, and Windows does not
    // delete a file that is still open. The error_code overload keeps a failed delete from
    // throwing out of the teardown.
    void TearDown() override {
        resetTables();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // One file has two spellings here: hostPath is for fopen and writeFile, and packName is the
    // handheld form that mountPack takes and stores in the pack's record.
    std::string hostPath(const std::string& file) const { return folder_ + "/" + file; }
    std::string packName(const std::string& file) const { return handheld(hostPath(file)); }

    // Writes the pack and returns its name for mountPack.
    std::string writePack(const std::string& file, const std::string& bytes) const {
        writeFile(hostPath(file), bytes);
        return packName(file);
    }

    std::string folder_;
};

// This needs no fixture because packNamesMatch is given both names and no table is involved. One
// ".zz" ending may be missing on either side: "title.tga" matches "title.tga.zz" but not
// "title.tga.zz.zz". The dot is part of the ending, so "title.tgazz" does not match, and ""
// matches ".zz" because nothing remains once the ending is off.
TEST(PackNames, MatchIgnoringAsciiCaseOrOneLowerCaseZzEnding) {
    struct Case {
        const char* first;
        const char* second;
        bool match;
    };
    const Case cases[] = {
        {"title.tga", "title.tga", true},
        {"Title.TGA", "tITLE.tga", true},
        {"dir/a.txt", "DIR/A.TXT", true},
        {"title.tga", "title.tgb", false},
        {"title", "title.tga", false},
        {"", "", true},
        {"title.tga", "title.tga.zz", true},
        {"title.tga.zz", "title.tga", true},
        {"TITLE.TGA", "title.tga.zz", true},
        {"title.tga", "title.tga.ZZ", false},
        {"title.tga", "title.tga.Zz", false},
        {"title.tga", "title.tga.z", false},
        {"title.tga", "title.tga.zzz", false},
        {"title.tga", "title.tga.zz.zz", false},
        {"title.tga", "title.tgazz", false},
        {"", ".zz", true},
        // Only a to z fold: the bytes 0x20 apart outside the letters stay different.
        {"a[", "a{", false},
        {"a@", "a`", false},
        {"a^", "a~", false},
        {"\xE9t\xE9", "\xC9T\xC9", false},
        {"dir/a", "dir\\a", false},
    };
    for (const Case& c : cases) {
        // Each pair is tried both ways round, since the ending may be on the wanted name or on the
        // stored one.
        EXPECT_EQ(packNamesMatch(c.first, c.second), c.match) << c.first << " / " << c.second;
        EXPECT_EQ(packNamesMatch(c.second, c.first), c.match) << c.second << " / " << c.first;
    }
    // A null name matches nothing, not even another null or the empty string, so a lookup of null
    // cannot hit a record with an empty name.
    EXPECT_FALSE(packNamesMatch(nullptr, "a"));
    EXPECT_FALSE(packNamesMatch("a", nullptr));
    EXPECT_FALSE(packNamesMatch(nullptr, nullptr));
    EXPECT_FALSE(packNamesMatch("", nullptr));
}

// The offset counts from the start of the pack to the first data byte. The data is a std::string
// rather than a C string so that it can hold NUL bytes.
struct Expected {
    const char* name;
    std::int32_t offset;
    std::string data;
};

// Traced for "even then odd": "ab" has its data at 1 + 4 + 3 = 8, and its 3 bytes end at 11. "abc"
// then reaches 11 + 4 + 4 = 19, which is odd, so a pad byte moves its data to 20. In format 0 the
// same records stay at 8 and 19. The pad depends on the offset in the pack, not on the length of
// the name, so changing one record can change the pads of those after it.
TEST_F(PackDirectory, MountEntersEveryRecordAtTheOffsetOfItsFormat) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<Expected> entries;
    };
    // The data offsets: 1 format byte, then per record 4 length bytes and the name with its NUL,
    // and from format 2 on a pad byte where that ends at an odd offset.
    const Case cases[] = {
        {"format 0",
         fmt(0) + record(3, "ab", "xyz") + record(2, "abc", "pq"),
         {{"ab", 8, "xyz"}, {"abc", 19, "pq"}}},
        {"format 1",
         fmt(1) + record(1, "a", "q") + record(4, "abcd", "wxyz"),
         {{"a", 7, "q"}, {"abcd", 17, "wxyz"}}},
        {"format 2, even then odd",
         fmt(2) + record(3, "ab", "xyz") + record(2, "abc", "pq", true),
         {{"ab", 8, "xyz"}, {"abc", 20, "pq"}}},
        {"format 2, odd then even",
         fmt(2) + record(3, "a", "xyz", true) + record(2, "abcd", "pq") + record(0, "ef", "", true),
         {{"a", 8, "xyz"}, {"abcd", 20, "pq"}, {"ef", 30, ""}}},
        {"format 3",
         fmt(3) + record(5, "odd", "12345", true) + record(1, "x", "!", true),
         {{"odd", 10, "12345"}, {"x", 22, "!"}}},
        {"format 255", fmt(255) + record(2, "a", "hi", true), {{"a", 8, "hi"}}},
        {"backslashes",
         fmt(2) + record(2, "dir\\sub\\f", "ok", true) + record(1, "g", "!"),
         {{"dir/sub/f", 16, "ok"}, {"g", 24, "!"}}},
        {"binary data",
         fmt(0) + record(4, "b", std::string("\0\xFF\0\x80", 4)),
         {{"b", 7, std::string("\0\xFF\0\x80", 4)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one test and one file name, so the tables are emptied here and not just
        // in SetUp. This also closes a stream that a failed case may have left open before the
        // file is written again.
        resetTables();
        std::string name = writePack("p.pak", c.bytes);
        mountPack(name.c_str());
        ASSERT_EQ(openPackCount, 1);
        EXPECT_STREQ(openPacks[0].name, name.c_str());
        ASSERT_NE(openPacks[0].file, nullptr);
        // Size and use count share this field. Comparing it with the plain file size therefore
        // also says that the pack's record has a use count of 0.
        EXPECT_EQ(openPacks[0].sizeAndUses, c.bytes.size());
        ASSERT_EQ(packEntryCount, static_cast<std::int32_t>(c.entries.size()));
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const PackRecord& entry = packEntries[i];
            EXPECT_STREQ(entry.name, c.entries[i].name);
            EXPECT_EQ(entry.offset, c.entries[i].offset) << entry.name;
            EXPECT_EQ(entry.sizeAndUses, c.entries[i].data.size()) << entry.name;  // no uses
            EXPECT_EQ(entry.file, openPacks[0].file);
            // Mounting reads names and offsets but no data. The bytes are fetched from the shared
            // stream when readPackEntry or loadPackEntry asks for them.
            EXPECT_EQ(entry.data, nullptr);
            EXPECT_EQ(entryBytes(&entry), c.entries[i].data) << entry.name;
        }
        unmountPack(name.c_str());
        EXPECT_EQ(packEntryCount, 0);
        EXPECT_EQ(openPackCount, 0);
        EXPECT_TRUE(isEmpty(openPacks[0]));
    }
}

// Backslashes are turned into slashes when a record is entered, not when a name is looked up, so
// the spelling written in the pack is itself not found. An ending of ".zz" stays in the stored
// name and is bridged by the match.
TEST_F(PackDirectory, EntriesAreFoundUnderSlashesAnyCaseAndTheZzEnding) {
    // Both records need the pad: the first name ends at 1 + 4 + 14 = 19, so its data is at 20 to
    // 21. The second ends at 22 + 4 + 13 = 39, so its data is at 40.
    std::string name = writePack("p.pak", fmt(2) + record(2, "Gfx\\Title.tga", "TT", true) +
                                              record(1, "music.ogg.zz", "M", true));
    mountPack(name.c_str());
    ASSERT_EQ(packEntryCount, 2);
    for (const char* wanted : {"Gfx/Title.tga", "gfx/title.tga", "GFX/TITLE.TGA.zz"}) {
        EXPECT_EQ(findPackEntry(wanted), &packEntries[0]) << wanted;
    }
    for (const char* missing : {"Gfx\\Title.tga", "Gfx/Title", "Gfx/Title.tga.ZZ", "Title.tga"}) {
        EXPECT_EQ(findPackEntry(missing), nullptr) << missing;
    }
    EXPECT_EQ(findPackEntry("MUSIC.OGG"), &packEntries[1]);
    EXPECT_EQ(findPackEntry(nullptr), nullptr);
}

// The open packs are searched with the same name rule as the entries, so another case or an added
// ".zz" names the pack that is already mounted. Entering it twice would use up a second slot and
// open a second stream.
TEST_F(PackDirectory, MountingAMountedPackAgainChangesNothing) {
    std::string name = writePack("p.pak", fmt(0) + record(1, "a", "1") + record(1, "b", "2"));
    mountPack(name.c_str());
    ASSERT_EQ(packEntryCount, 2);
    PackRecord entriesBefore[kMaxPackEntries];
    PackRecord packsBefore[kMaxOpenPacks];
    // Whole tables are compared byte for byte, including the slots beyond the counts, so a write
    // to a slot not in use is noticed too.
    std::memcpy(entriesBefore, packEntries, sizeof packEntries);
    std::memcpy(packsBefore, openPacks, sizeof openPacks);

    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which plain char can give for bytes above 0x7F.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& again : {name, upper, name + ".zz"}) {
        mountPack(again.c_str());
        EXPECT_EQ(openPackCount, 1) << again;
        EXPECT_EQ(packEntryCount, 2) << again;
        EXPECT_EQ(std::memcmp(entriesBefore, packEntries, sizeof packEntries), 0) << again;
        EXPECT_EQ(std::memcmp(packsBefore, openPacks, sizeof openPacks), 0) << again;
    }
}

// Entries are removed by the names found in the pack being unmounted. "SHARED.zz" in the second
// pack was not entered, as "shared" was taken, yet unmounting the second pack still takes out the
// first pack's "shared". The first pack stays mounted without it.
TEST_F(PackDirectory, FirstMountedPackKeepsASharedNameAndTheOtherUnmountRemovesIt) {
    std::string first =
        writePack("first.pak", fmt(0) + record(3, "shared", "AAA") + record(1, "onlyFirst", "1"));
    std::string second = writePack(
        "second.pak", fmt(0) + record(2, "onlySecond", "22") + record(4, "SHARED.zz", "BBBB"));
    mountPack(first.c_str());
    mountPack(second.c_str());
    ASSERT_EQ(openPackCount, 2);
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"shared", "onlyFirst", "onlySecond"}));
    PackRecord* shared = findPackEntry("Shared");
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->file, openPacks[0].file);
    EXPECT_EQ(entryBytes(shared), "AAA");

    unmountPack(second.c_str());
    EXPECT_EQ(openPackCount, 1);
    EXPECT_STREQ(openPacks[0].name, first.c_str());
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"onlyFirst"}));
    EXPECT_EQ(entryBytes(findPackEntry("onlyFirst")), "1");

    unmountPack(second.c_str());  // no longer mounted: nothing happens
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"onlyFirst"}));
    unmountPack(first.c_str());
    EXPECT_EQ(packEntryCount, 0);
    EXPECT_EQ(openPackCount, 0);
}

// A failed open still takes one of the pack slots, with a null file and size 0. Mounting the name
// again finds that record and returns without trying the disk, so the pack must be unmounted
// before a file that has appeared since can be read.
TEST_F(PackDirectory, PackThatCannotBeOpenedStaysWithoutFileUntilUnmounted) {
    std::string missing = packName("missing.pak");
    mountPack(missing.c_str());
    ASSERT_EQ(openPackCount, 1);
    EXPECT_STREQ(openPacks[0].name, missing.c_str());
    EXPECT_EQ(openPacks[0].file, nullptr);
    EXPECT_EQ(openPacks[0].sizeAndUses, 0u);
    EXPECT_EQ(packEntryCount, 0);

    // Written afterwards, it is still not read: the record stays as it was.
    writePack("missing.pak", fmt(0) + record(1, "a", "1"));
    mountPack(missing.c_str());
    EXPECT_EQ(openPackCount, 1);
    EXPECT_EQ(packEntryCount, 0);
    unmountPack(missing.c_str());
    EXPECT_EQ(openPackCount, 0);
    mountPack(missing.c_str());
    EXPECT_EQ(packEntryCount, 1);
}

// A pack with no bytes and one with just its format byte are both mounted with an open stream. The
// walk simply finds no record to start on.
TEST_F(PackDirectory, EmptyAndOneBytePacksHaveNoEntries) {
    for (const std::string& bytes : {std::string(), fmt(2)}) {
        resetTables();
        std::string name = writePack("p.pak", bytes);
        mountPack(name.c_str());
        ASSERT_EQ(openPackCount, 1);
        EXPECT_NE(openPacks[0].file, nullptr);
        EXPECT_EQ(openPacks[0].sizeAndUses, bytes.size());
        EXPECT_EQ(packEntryCount, 0);
    }
}

// One pack more than the table holds is mounted. The names e0 to e2 are entered and the fourth
// pack leaves neither an entry nor a pack record, so a refused pack must not be walked first.
TEST_F(PackDirectory, FullTablesTakeNothingMoreAndWriteNothingBeyond) {
    std::vector<std::string> names;
    for (int i = 0; i < kMaxOpenPacks + 1; ++i) {
        std::string entry = "e" + std::to_string(i);
        names.push_back(
            writePack("p" + std::to_string(i) + ".pak",
                      fmt(0) + record(1, entry, std::string(1, static_cast<char>('a' + i)))));
        mountPack(names.back().c_str());
    }
    EXPECT_EQ(openPackCount, kMaxOpenPacks);
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"e0", "e1", "e2"}));
    EXPECT_EQ(findRecord(openPacks, openPackCount, names.back().c_str()), nullptr);
    unmountPack(names.back().c_str());  // never mounted: nothing happens
    EXPECT_EQ(openPackCount, kMaxOpenPacks);
    resetTables();

    std::string bytes = fmt(0);
    // The names are the plain numbers, so the last one kept is kMaxPackEntries - 1 and the first
    // one lost is kMaxPackEntries.
    for (int i = 0; i < kMaxPackEntries + 5; ++i) bytes += record(1, std::to_string(i), "x");
    std::string big = writePack("big.pak", bytes);
    mountPack(big.c_str());
    ASSERT_EQ(packEntryCount, kMaxPackEntries);
    EXPECT_STREQ(packEntries[kMaxPackEntries - 1].name,
                 std::to_string(kMaxPackEntries - 1).c_str());
    EXPECT_EQ(findPackEntry(std::to_string(kMaxPackEntries).c_str()), nullptr);
    EXPECT_EQ(addPackEntry("one more", nullptr, 1, nullptr, 0), nullptr);
    EXPECT_EQ(packEntryCount, kMaxPackEntries);
    // A capacity of 0 makes the first add find the table full. The count must stay at 0, since a
    // count raised before the check would let later loops run past the table.
    std::int32_t count = 0;
    EXPECT_EQ(addRecord(packEntries, &count, 0, "x"), nullptr);
    EXPECT_EQ(count, 0);

    unmountPack(big.c_str());
    EXPECT_EQ(packEntryCount, 0);

    // Records lost to a full table make the pack damaged; names already taken do not.
    EXPECT_EQ(mountOpenPack("big", std::fopen(hostPath("big.pak").c_str(), "rb")), kPackDamaged);
    resetTables();
    // The name "0" is already taken by the big pack, so nothing of the small one is lost and it
    // counts as mounted even though it adds no entry to the full table.
    std::string small = writePack("small.pak", fmt(0) + record(1, "0", "y"));
    mountPack(big.c_str());
    EXPECT_EQ(mountOpenPack("small", std::fopen(hostPath("small.pak").c_str(), "rb")),
              kPackMounted);
}

// Once a record is lost to a full table nothing later can change the directory: the walk
// ends there, and a pack of 100,000 records is read no further than its 401st.
TEST_F(PackDirectory, AFullTableEndsTheWalkOfAHugePack) {
    std::string bytes = fmt(0);
    // Each record takes 4 length bytes, the name and a NUL. The first 401 take 10 * 7 + 90 * 8 +
    // 301 * 9 = 3,499 bytes, and the format byte makes it 3,500.
    for (int i = 0; i < 100000; ++i) bytes += record(0, "n" + std::to_string(i), "");
    testing::CountedStream source(bytes);
    ASSERT_NE(source.file(), nullptr);
    EXPECT_EQ(mountOpenPack("huge", source.file()), kPackDamaged);
    EXPECT_EQ(packEntryCount, kMaxPackEntries);
    EXPECT_STREQ(packEntries[kMaxPackEntries - 1].name, "n399");
    // The walk read its first 401 records (3,500 bytes with the format byte), and not much more.
    EXPECT_GE(source.reached(), 3500u);
    // The upper limit leaves room for the stream's read-ahead, which fetches whole buffers past
    // the last record used. The whole pack is over a million bytes, so a walk that ran on to the
    // end would go far beyond it.
    EXPECT_LT(source.reached(), 64u * 1024) << "of " << bytes.size();
}

// A full table still tells names it holds (in any case, with or without ".zz") from names it
// would lose.
TEST_F(PackDirectory, AFullTableTellsTakenNamesFromLostOnes) {
    // The table is filled exactly, with n0 to n399, so no record of this pack is lost and the next
    // new name is the first that cannot be entered.
    std::string bytes = fmt(0);
    for (int i = 0; i < kMaxPackEntries; ++i) bytes += record(0, "n" + std::to_string(i), "");
    mountPack(writePack("full.pak", bytes).c_str());
    ASSERT_EQ(packEntryCount, kMaxPackEntries);
    struct Case {
        std::vector<std::string> names;
        std::int32_t result;
    };
    const Case cases[] = {
        {{"N5", "n7.zz", "n9", "N399"}, kPackMounted},
        {{"n5", "N7.ZZ"}, kPackDamaged},  // only a lower-case ".zz" ending matches
        {{"n5", "n400"}, kPackDamaged},
    };
    int packs = 0;
    for (const Case& c : cases) {
        std::string pack = fmt(0);
        for (const std::string& name : c.names) pack += record(1, name, "x");
        const std::string file = "p" + std::to_string(++packs) + ".pak";
        writePack(file, pack);
        EXPECT_EQ(mountOpenPack(file.c_str(), std::fopen(hostPath(file).c_str(), "rb")), c.result)
            << c.names.back();
        // The reset comes before full.pak is written again, because its stream from the last round
        // is still open. Mounting it afresh gives the next case the same full table, with a pack
        // slot free for its own pack.
        resetTables();
        mountPack(writePack("full.pak", bytes).c_str());
    }
}

TEST_F(PackDirectory, NamesLongerThan43CharactersAreRefusedWhole) {
    // The folder's handheld name is 19 characters; the file names fill it to 43 and 44.
    std::string prefix = packName("");
    ASSERT_EQ(prefix.size(), 19u);
    // The names are chosen on both sides of the limit: 19 + 24 = 43 characters fit a record, and
    // 19 + 25 = 44 do not.
    std::string fits = writePack(std::string(24, 'f'), fmt(0) + record(1, "a", "1"));
    std::string tooLong = writePack(std::string(25, 'l'), fmt(0) + record(1, "b", "2"));
    ASSERT_EQ(fits.size(), 43u);
    mountPack(tooLong.c_str());
    EXPECT_EQ(openPackCount, 0);
    EXPECT_EQ(packEntryCount, 0);
    // Ownership of the stream depends on the result. With kPackRefused it stays with the caller,
    // who must close it. With kPackMounted or kPackDamaged it is kept in the pack's record, and
    // resetTables or unmountPack deals with it.
    std::FILE* refused = std::fopen(hostPath(std::string(25, 'l')).c_str(), "rb");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(mountOpenPack(tooLong.c_str(), refused), kPackRefused);
    EXPECT_EQ(openPackCount, 0);
    std::fclose(refused);  // still the caller's
    mountPack(fits.c_str());
    ASSERT_EQ(openPackCount, 1);
    EXPECT_STREQ(openPacks[0].name, fits.c_str());
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"a"}));
    resetTables();

    // A record of a name too long for an entry is passed over whole, also when unmounting:
    // cut, or matched by its ".zz" ending, it would stand for another entry.
    std::string name43(43, 'n');
    std::string first = writePack("first.pak", fmt(0) + record(1, name43, "1"));
    // Format 2 makes the pads depend on the long names. The first record's data is at 1 + 4 + 45 =
    // 50 and the second's at 51 + 4 + 47 = 102, both even. "after" reaches 103 + 4 + 6 = 113, so
    // it has the pad. If a name that is too long were not passed over by its full length, the walk
    // would lose "after".
    std::string second =
        writePack("second.pak", fmt(2) + record(1, name43 + "x", "2") +
                                    record(1, name43 + ".zz", "3") + record(1, "after", "4", true));
    mountPack(first.c_str());
    EXPECT_EQ(mountOpenPack("second", std::fopen(hostPath("second.pak").c_str(), "rb")),
              kPackDamaged);
    EXPECT_EQ(entryNames(), (std::vector<std::string>{name43, "after"}));
    EXPECT_EQ(entryBytes(findPackEntry("after")), "4");
    // The pack goes by the name given to mountOpenPack, not by its path. Its record of the 43
    // characters plus ".zz" would match the first pack's entry, so the removing walk has to pass
    // it over just as the adding walk did.
    unmountPack("second");
    EXPECT_EQ(entryNames(), (std::vector<std::string>{name43}));

    // The same limit holds for entries added by hand: 44 characters are refused and 43 go in,
    // which leaves room for the NUL.
    EXPECT_EQ(addPackEntry(std::string(44, 'x').c_str(), nullptr, 1, nullptr, 0), nullptr);
    EXPECT_NE(addPackEntry(std::string(43, 'x').c_str(), nullptr, 1, nullptr, 0), nullptr);
}

// Damage ends the walk but does not undo it: entries read before the bad record stay and can be
// used, and the result tells the caller that something was lost.
TEST_F(PackDirectory, MalformedPacksEndCleanlyWithOnlyWholeEntries) {
    struct Case {
        const char* label;
        std::string bytes;
        std::vector<std::string> entered;
        bool complete;
    };
    const std::string good = record(2, "good", "ok");
    // "good" ends at 1 + 4 + 5 + 2 = 12. The length 0xFFFFFFF0 is -16 as a signed number, so from
    // "back", whose data starts at 21, a careless sum would go back to 5 and walk the same bytes
    // again. For the missing pad, "ab" ends at 12 + 4 + 3 = 19, which is both odd and the size of
    // the pack. A name of 1023 characters and its NUL still fits the 1024 bytes, so the walk goes
    // on after it to "good", while a longer one ends it.
    const Case cases[] = {
        {"records end exactly", fmt(0) + good + record(3, "end", "xyz"), {"good", "end"}, true},
        {"empty record at the end", fmt(0) + good + record(0, "z", ""), {"good", "z"}, true},
        {"same name twice", fmt(0) + good + record(1, "GOOD", "x"), {"good"}, true},
        {"ends inside a length", fmt(0) + good + le32(7).substr(0, 3), {"good"}, false},
        {"ends right after a length", fmt(0) + good + le32(0), {"good"}, false},
        {"ends inside a name", fmt(0) + good + le32(0) + "unterminated", {"good"}, false},
        {"no NUL within 1024 bytes",
         fmt(0) + good + le32(0) + std::string(1024, 'n') + record(2, "late", "ok"),
         {"good"},
         false},
        {"1023 characters and a NUL: passed over",
         fmt(0) + record(1, std::string(1023, 'n'), "d") + good,
         {"good"},
         false},
        {"length past the end",
         fmt(0) + good + record(100, "short", "0123456789"),
         {"good"},
         false},
        {"length one past the end", fmt(0) + good + record(4, "short", "abc"), {"good"}, false},
        {"length 2^31 - 1", fmt(0) + good + record(0x7FFFFFFF, "huge", "xx"), {"good"}, false},
        {"length 2^31", fmt(0) + good + record(0x80000000u, "huge", "xx"), {"good"}, false},
        {"length 2^32 - 1",
         fmt(0) + good + record(0xFFFFFFFFu, "huge", "xx") + good,
         {"good"},
         false},
        {"length leading back to the start",
         fmt(0) + good + record(0xFFFFFFF0u, "back", "xx"),
         {"good"},
         false},
        {"pad byte past the end",
         fmt(2) + record(2, "good", "ok") + record(0, "ab", ""),
         {"good"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        resetTables();
        writePack("p.pak", c.bytes);
        std::FILE* file = std::fopen(hostPath("p.pak").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(mountOpenPack("p", file), c.complete ? kPackMounted : kPackDamaged);
        EXPECT_EQ(entryNames(), c.entered);
        for (std::int32_t i = 0; i < packEntryCount; ++i) {
            // An entry's data must lie wholly inside the pack, so a record whose length runs past
            // the end may not be entered, not even with its size cut down.
            EXPECT_LE(packEntries[i].offset + packRecordSize(packEntries[i]), c.bytes.size());
        }
        EXPECT_EQ(entryBytes(findPackEntry("good")), "ok");
        // Unmounting walks the same damaged bytes again, so that walk has to cope with them too
        // and still leave both tables empty.
        unmountPack("p");
        EXPECT_EQ(packEntryCount, 0);
        EXPECT_EQ(openPackCount, 0);
    }
}

// The size given to scanPack is the limit, not the end of the file, which is 19 bytes long in
// every case. A limit that falls between two records counts as complete: 9 is the end of the first
// record, so it gives true, while 11 is inside the next length and gives false.
TEST_F(PackDirectory, ScanReadsNothingAtOrBeyondTheSizeItIsGiven) {
    // a's data ends at 9; b's length runs 9-12, its name 13-15, its data 16-18.
    const std::string bytes = fmt(0) + record(2, "a", "AA") + record(3, "bb", "BBB");
    ASSERT_EQ(bytes.size(), 19u);
    writePack("p.pak", bytes);
    struct Case {
        std::int32_t size;
        std::vector<std::string> entered;
        bool complete;
    };
    const Case cases[] = {
        {19, {"a", "bb"}, true}, {18, {"a"}, false}, {16, {"a"}, false}, {15, {"a"}, false},
        {13, {"a"}, false},      {11, {"a"}, false}, {9, {"a"}, true},   {8, {}, false},
        {1, {}, true},           {0, {}, true},
    };
    std::FILE* file = std::fopen(hostPath("p.pak").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        resetTables();
        // One stream serves all the cases and the walk before has left it somewhere further on, so
        // scanPack must go to the start of the pack by itself.
        EXPECT_EQ(scanPack(file, c.size, PackScanAction::add), c.complete);
        EXPECT_LE(std::ftell(file), c.size);
        EXPECT_EQ(entryNames(), c.entered);
        // A removing walk with the same limit sees the same records as the adding one and so takes
        // out just what was entered.
        scanPack(file, c.size, PackScanAction::remove);
        EXPECT_EQ(packEntryCount, 0);
    }
    // The stream was handed to scanPack directly and has no record in openPacks, so resetTables
    // would not close it.
    std::fclose(file);
}

TEST_F(PackDirectory, UnmountingAPackChangedOnDiskLeavesNoEntryHoldingItsFile) {
    std::string other = writePack("other.pak", fmt(0) + record(1, "kept", "k"));
    // Larger than the stream's buffer, so that the second walk reads the new bytes.
    std::string changed = writePack(
        "changed.pak", fmt(0) + record(20000, "a", std::string(20000, 'a')) + record(1, "b", "2"));
    mountPack(other.c_str());
    mountPack(changed.c_str());
    ASSERT_EQ(entryNames(), (std::vector<std::string>{"kept", "a", "b"}));
    // The second walk now finds the name "c" and neither "a" nor "b". Removal by name alone would
    // leave those two in the table with a pointer to a closed stream, so entries that hold the
    // pack's file have to go as well.
    writeFile(hostPath("changed.pak"), fmt(0) + record(1, "c", "3"));  // in place: same file
    unmountPack(changed.c_str());
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"kept"}));
    EXPECT_EQ(packEntries[0].file, openPacks[0].file);
}

// The use count lies above the 24 size bits, so a wider size has to be masked or it would show up
// as uses: 0x01234567 keeps 0x234567, and -1, with all its bits set, keeps 0xFFFFFF.
TEST_F(PackDirectory, AddedEntriesKeep24BitsOfTheSizeAndUniqueNames) {
    std::FILE* file = std::tmpfile();
    std::uint8_t bytes[4] = {};
    struct Case {
        const char* name;
        std::int32_t size;
        std::uint32_t stored;
    };
    const Case cases[] = {
        {"small", 5, 5},
        {"largest", 0xFFFFFF, 0xFFFFFF},
        {"wide", 0x01234567, 0x234567},
        {"negative", -1, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        PackRecord* entry = addPackEntry(c.name, bytes, c.size, file, 77);
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_STREQ(entry->name, c.name);
        EXPECT_EQ(entry->sizeAndUses, c.stored) << c.name;  // and a use count of 0
        EXPECT_EQ(entry->data, bytes);
        EXPECT_EQ(entry->file, file);
        EXPECT_EQ(entry->offset, 77);
    }
    PackRecord before[kMaxPackEntries];
    std::memcpy(before, packEntries, sizeof packEntries);
    for (const char* taken : {"SMALL", "wide.zz", "largest"}) {
        // A refused add must leave the whole table as it was, also when the name is taken under
        // another case or with the ".zz" ending.
        EXPECT_EQ(addPackEntry(taken, nullptr, 1, nullptr, 0), nullptr) << taken;
    }
    EXPECT_EQ(addPackEntry(nullptr, nullptr, 1, nullptr, 0), nullptr);
    EXPECT_EQ(packEntryCount, 4);
    EXPECT_EQ(std::memcmp(before, packEntries, sizeof packEntries), 0);
    // The entries still point to this stream, but TearDown clears them without touching it, since
    // it closes the files of openPacks and there are none here.
    std::fclose(file);
}

TEST_F(PackDirectory, RemovingAnEntryMovesTheLaterOnesUpInOrder) {
    for (const char* name : {"a", "b", "c", "d"}) {
        // The first letter serves as the offset, which marks each record: after a removal the
        // offsets show that whole records moved and not just their names.
        ASSERT_NE(addPackEntry(name, nullptr, 1, nullptr, name[0]), nullptr);
    }
    PackRecord before[kMaxPackEntries];
    std::memcpy(before, packEntries, sizeof packEntries);
    removePackEntry("missing");
    removePackEntry(nullptr);
    EXPECT_EQ(std::memcmp(before, packEntries, sizeof packEntries), 0);

    removePackEntry("B");
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(packEntries[1].offset, 'c');
    EXPECT_EQ(packEntries[2].offset, 'd');
    // The slot left over at the end is cleared, so no second copy of "d" stays beyond the count.
    EXPECT_TRUE(isEmpty(packEntries[3]));
    removePackEntry("d.zz");
    removePackEntry("a");
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(isEmpty(packEntries[1]));
}

// A loaded entry of 10 bytes inside a larger buffer, with a file and two holders.
class LoadedEntry : public PackDirectory {
  protected:
    // The base SetUp must come first, because it empties the tables and would wipe entries added
    // before it.
    void SetUp() override {
        PackDirectory::SetUp();
        file_ = std::tmpfile();
        ASSERT_NE(file_, nullptr);
        // An entry that is not loaded comes first: its null address and size must not count,
        // whatever its use count says.
        PackRecord* unloaded = addPackEntry("unloaded", nullptr, 64, file_, 0);
        ASSERT_NE(unloaded, nullptr);
        unloaded->sizeAndUses |= 2u << kPackUseShift;
        // The data starts 8 bytes into the buffer, so it takes up bytes 8 to 17. Addresses just
        // before and after it still belong to the same array and can be formed without leaving it.
        entry_ = addPackEntry("loaded", buffer_ + 8, 10, file_, 0);
        ASSERT_NE(entry_, nullptr);
        entry_->sizeAndUses |= 2u << kPackUseShift;
    }
    // The fixture closes file_ itself, as no pack record holds it.
    void TearDown() override {
        std::fclose(file_);
        PackDirectory::TearDown();
    }

    std::uint8_t buffer_[32] = {};
    std::FILE* file_ = nullptr;
    PackRecord* entry_ = nullptr;
};

// The result is the number of holders left. It is also 0 when no entry holds the address, so a
// caller cannot tell the last release from a miss by the result alone. The address one past the
// last byte counts as inside, which also gives an entry of size 0 one address that it answers to.
TEST_F(LoadedEntry, ReleaseTakesAddressesFromTheFirstByteToOnePastTheLast) {
    struct Case {
        int delta;
        bool inside;
    };
    const Case cases[] = {{-8, false}, {-1, false}, {0, true},   {1, true},
                          {9, true},   {10, true},  {11, false}, {20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        // Both fields are set anew because a case that hits the entry ends with a null address and
        // no uses, and the next case would then find nothing.
        entry_->data = buffer_ + 8;
        entry_->sizeAndUses = 10u | (2u << kPackUseShift);
        const std::uint8_t* address = buffer_ + 8 + c.delta;
        if (c.inside) {
            EXPECT_EQ(releasePackEntry(address), 1);
            EXPECT_EQ(packRecordUses(*entry_), 1u);
            EXPECT_EQ(entry_->data, buffer_ + 8);
            EXPECT_EQ(releasePackEntry(address), 0);
            EXPECT_EQ(packRecordUses(*entry_), 0u);
            EXPECT_EQ(entry_->data, nullptr);
        } else {
            EXPECT_EQ(releasePackEntry(address), 0);
            EXPECT_EQ(packRecordUses(*entry_), 2u);
            EXPECT_EQ(entry_->data, buffer_ + 8);
        }
        // Releasing changes the use bits and the address but keeps the size, which is needed to
        // load the entry again.
        EXPECT_EQ(packRecordSize(*entry_), 10u);
        EXPECT_EQ(packEntries[0].data, nullptr);
        EXPECT_EQ(packEntries[0].sizeAndUses, 64u | (2u << kPackUseShift));
    }
    EXPECT_EQ(releasePackEntry(nullptr), 0);
    // The entry that is not loaded has a null address and 64 bytes, so a range check without a
    // test for null would take address 5 as inside it.
    EXPECT_EQ(releasePackEntry(reinterpret_cast<void*>(std::uintptr_t{5})), 0);
    EXPECT_EQ(packEntries[0].sizeAndUses, 64u | (2u << kPackUseShift));
}

// Two entries cover the same bytes. Both releases go to the one earlier in the table, and the
// second clears its address, so a third would be the first to reach "later".
TEST_F(LoadedEntry, ReleaseGoesToTheFirstEntryHoldingTheAddress) {
    PackRecord* later = addPackEntry("later", buffer_ + 8, 10, file_, 0);
    ASSERT_NE(later, nullptr);
    later->sizeAndUses |= 1u << kPackUseShift;
    EXPECT_EQ(releasePackEntry(buffer_ + 12), 1);
    EXPECT_EQ(releasePackEntry(buffer_ + 12), 0);
    EXPECT_EQ(entry_->data, nullptr);
    EXPECT_EQ(later->data, buffer_ + 8);
    EXPECT_EQ(packRecordUses(*later), 1u);
}

// The address is cleared in both cases although no holder was counted down. Without a file the use
// count is left at 2, and with a count of 0 the size bits must come through unchanged.
TEST_F(LoadedEntry, ReleaseWithoutAFileOrAHolderClearsTheAddress) {
    entry_->file = nullptr;
    EXPECT_EQ(releasePackEntry(buffer_ + 8), 0);
    EXPECT_EQ(entry_->data, nullptr);
    EXPECT_EQ(packRecordUses(*entry_), 2u);  // not counted without a file

    entry_->file = file_;
    entry_->data = buffer_ + 8;
    entry_->sizeAndUses = 10;  // loaded, but no holder left: the count must not wrap
    EXPECT_EQ(releasePackEntry(buffer_ + 8), 0);
    EXPECT_EQ(entry_->data, nullptr);
    EXPECT_EQ(entry_->sizeAndUses, 10u);
}

TEST_F(PackDirectory, LoadedBytesAreSharedByTheirHoldersAndGivenBack) {
    std::string name =
        writePack("p.pak", fmt(2) + record(5, "pic", "hello", true) + record(0, "none", ""));
    mountPack(name.c_str());
    PackRecord* entry = findPackEntry("pic");
    ASSERT_NE(entry, nullptr);
    std::uint8_t* first = loadPackEntry(entry);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(first), 5), "hello");
    EXPECT_EQ(entry->data, first);
    EXPECT_EQ(packRecordUses(*entry), 1u);
    EXPECT_EQ(loadPackEntry(entry), first);
    EXPECT_EQ(packRecordUses(*entry), 2u);
    EXPECT_EQ(packRecordSize(*entry), 5u);

    // Releasing does not free the block. The bytes are freed by the holder once the result is 0,
    // and freeing them at 1 would leave the other holder and the entry with a dead address. The
    // first release uses the address one past the five bytes, which still belongs to the entry.
    EXPECT_EQ(releasePackEntry(first + 5), 1);
    EXPECT_EQ(releasePackEntry(first), 0);
    EXPECT_EQ(entry->data, nullptr);
    std::free(first);

    // The count is set by hand to the most its bits can hold. One more load must fail and leave
    // the count alone, or the sum would overflow the field.
    entry->sizeAndUses = 5u | (kMaxPackUses << kPackUseShift);
    EXPECT_EQ(loadPackEntry(entry), nullptr);
    EXPECT_EQ(packRecordUses(*entry), kMaxPackUses);
    entry->sizeAndUses = 5;

    PackRecord* none = findPackEntry("none");
    ASSERT_NE(none, nullptr);
    // An entry of no bytes still loads to a block that is not null, so null can stand for failure
    // alone. Its one address is enough to release it.
    std::uint8_t* empty = loadPackEntry(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(releasePackEntry(empty), 0);
    std::free(empty);

    // An entry added by hand with no file and no data has nowhere to read from, so loading it
    // fails as it does for a null entry.
    PackRecord* byHand = addPackEntry("by hand", nullptr, 3, nullptr, 0);
    EXPECT_EQ(loadPackEntry(byHand), nullptr);
    EXPECT_EQ(loadPackEntry(nullptr), nullptr);
}

TEST_F(PackDirectory, ReadingAnEntryFailsWhenThePackNoLongerHoldsItsBytes) {
    // b is larger than the stream's buffer, so that its end is read from the file itself.
    std::string bytes = fmt(0) + record(1, "a", "1") + record(20000, "b", std::string(20000, 'b'));
    std::string name = writePack("p.pak", bytes);
    mountPack(name.c_str());
    ASSERT_EQ(packEntryCount, 2);
    // Just the last byte is cut off, so nearly all of "b" can still be read. A short read must
    // fail as a whole and not hand out a block with its end missing.
    writeFile(hostPath("p.pak"), bytes.substr(0, bytes.size() - 1));
    // This pointer is a marker that is compared and not read through. Any address that is not null
    // would do, as it shows that a failed read leaves the caller's block pointer untouched.
    std::uint8_t* block = reinterpret_cast<std::uint8_t*>(&bytes);
    EXPECT_EQ(readPackEntry(findPackEntry("b"), &block), -1);
    EXPECT_EQ(block, reinterpret_cast<std::uint8_t*>(&bytes));
    EXPECT_EQ(loadPackEntry(findPackEntry("b")), nullptr);
    // A failed load leaves the entry as not loaded, so a later call cannot take a half-read block
    // for shared bytes.
    EXPECT_EQ(findPackEntry("b")->data, nullptr);
    // The failed read ended at the end of the file, yet "a" can still be read from the same
    // stream, so each read has to set its own position.
    EXPECT_EQ(entryBytes(findPackEntry("a")), "1");

    PackRecord* byHand = addPackEntry("by hand", nullptr, 3, nullptr, 0);
    EXPECT_EQ(readPackEntry(byHand, &block), -1);
    EXPECT_EQ(readPackEntry(nullptr, &block), -1);
}

}  // namespace
}  // namespace gamekit
