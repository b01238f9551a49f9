// gamekit pack used as a user would: create, list, cat and extract round trips, inputs that
// create refuses, and extraction that refuses names and links leading out of its folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built tool's pack commands in temporary folders and compares exit codes, messages, pack
// bytes and files on disk with what is expected. Packs come either from the tool itself or from
// rawPack, which writes the records directly and so can hold names and damage that create would
// refuse. Listings go through parseList into Listed records, whose offsets let a test look into
// the pack's bytes; extracted trees are read back with filesUnder, and namesIn shows whether
// anything was left beside them. Exit code 2 means a wrong call, 1 that at least part of the work
// failed. Tests share no state, as each makes its own TempFolder.
RunResult gamekit(const std::vector<std::string>& args, const std::string& folder) {
    std::vector<std::string> argv{GAMEKIT_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, "", folder);
}

// Lowest byte first whatever the machine's own order: 258 gives the bytes 2, 1, 0, 0.
std::string le32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return bytes;
}

// A format 0 pack of the records given, written without the tool.
std::string rawPack(const std::vector<std::pair<std::string, std::string>>& records) {
    // Built from a count and a character, since a literal "\0" would give an empty string. This
    // byte is the format, 0.
    std::string pack(1, '\0');
    for (const auto& [name, data] : records) {
        // A record is the size in four bytes, the name, a NUL and the data, with no padding in
        // this format: {"a", "abc"} takes 4 + 2 + 3 = 9 bytes. Names go in unchecked, which lets
        // tests store "../up.txt" or control characters; a name must not hold a NUL, since that
        // would end it early.
        pack += le32(static_cast<std::uint32_t>(data.size())) + name + std::string(1, '\0') + data;
    }
    return pack;
}

// One line of pack list, as printed: the name has slashes for the stored backslashes, and control
// characters escaped, so it can differ from the bytes in the pack.
struct Listed {
    std::string name;
    std::size_t size;
    // Counted from the start of the pack file to the entry's data, past its header and any pad. In
    // a format 0 pack whose first entry is "shared", that is 1 + 4 + 7 = 12.
    std::size_t offset;
    std::string pack;
};

// Splits each line at its tabs. This relies on the tool escaping tabs and line breaks inside
// names; a name printed raw would show up here as a wrong number of fields. Empty output gives no
// entries.
std::vector<Listed> parseList(const std::string& out) {
    std::vector<Listed> entries;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            fields.push_back(line.substr(start, tab - start));
        }
        // What follows the last tab is a field too, so three tabs make four fields.
        fields.push_back(line.substr(start));
        EXPECT_EQ(fields.size(), 4u) << line;
        // EXPECT_EQ records the failure but goes on, and ASSERT_EQ cannot be used in a function
        // that returns a value. The line has to be skipped by hand, or the indexing below would
        // run past the fields.
        if (fields.size() != 4) continue;
        entries.push_back({fields[0], std::stoul(fields[1]), std::stoul(fields[2]), fields[3]});
    }
    return entries;
}

// Every regular file under the folder, by its path inside it, with its bytes.
std::vector<std::pair<std::string, std::string>> filesUnder(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    // Throws when the folder does not exist, which fails the test that asked. Folders without
    // files leave no trace in the result.
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file()) {
            files.emplace_back(fs::relative(item.path(), folder).string(),
                               readFile(item.path().string()));
        }
    }
    // Directory order is unspecified; sorting makes the result comparable with a fixed list, so
    // callers must give theirs in sorted order.
    std::sort(files.begin(), files.end());
    return files;
}

// Looks at the top level only, folders and hidden files included. Tests compare the whole set to
// prove that no temporary or stray output stays behind.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        names.insert(item.path().filename().string());
    }
    return names;
}

std::string everyByte() {
    std::string bytes;
    // 7 and 256 share no factor, so the first 256 steps reach each byte value once, NUL and line
    // breaks among them, and 300 steps cover them all. At i = 37 the value 259 wraps to 3.
    for (int i = 0; i < 300; ++i) bytes.push_back(static_cast<char>(i * 7));
    return bytes;
}

TEST(GamekitPack, CreateThenListCatAndExtractRoundTripEveryFormat) {
    // Name order inside each folder, depth first; the file given alone (by its absolute path,
    // so by its own name) comes last.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"a.txt", "alpha"},
        {"empty", ""},
        {"odd name.bin", everyByte()},
        {"sub/b.dat", std::string("\0\0\xFF", 3)},
        {"sub/deeper/c", "c"},
        {"single.txt", "alone\n"},
    };
    // The empty list leaves the format to the tool, whose default must turn out to be 2.
    const std::vector<std::vector<std::string>> formats = {
        {}, {"--format", "0"}, {"--format", "1"}, {"--format", "3"}};
    for (const auto& formatArgs : formats) {
        int format = formatArgs.empty() ? 2 : std::stoi(formatArgs[1]);
        SCOPED_TRACE(format);
        TempFolder temp;
        fs::create_directories(temp.file("src/sub/deeper"));
        fs::create_directories(temp.file("other"));
        for (const auto& [name, data] : expected) {
            // single.txt lies outside src, so that it can be given to create as a file of its own.
            writeFile(
                name == "single.txt" ? temp.file("other/single.txt") : temp.file("src/" + name),
                data);
        }
        std::vector<std::string> create{"pack", "create", "out.pak"};
        create.insert(create.end(), formatArgs.begin(), formatArgs.end());
        create.insert(create.end(), {"src/", temp.file("other/single.txt")});
        RunResult created = gamekit(create, temp.path());
        ASSERT_EQ(created.exitCode, 0) << created.err;
        EXPECT_EQ(created.out, "");
        std::string pack = readFile(temp.file("out.pak"));
        ASSERT_FALSE(pack.empty());
        EXPECT_EQ(static_cast<unsigned char>(pack[0]), format);
        // The finished pack is the only new name in the folder: a temporary file used while
        // writing would be seen here.
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"out.pak", "src", "other"}));

        RunResult listed = gamekit({"pack", "list", "out.pak"}, temp.path());
        ASSERT_EQ(listed.exitCode, 0) << listed.err;
        std::vector<Listed> entries = parseList(listed.out);
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(entries.size(), expected.size()) << listed.out;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& [name, data] = expected[i];
            EXPECT_EQ(entries[i].name, name);
            EXPECT_EQ(entries[i].size, data.size()) << name;
            EXPECT_EQ(entries[i].pack, "out.pak");
            // Also fatal: substr throws when its start lies past the end of the pack.
            ASSERT_LE(entries[i].offset + entries[i].size, pack.size()) << name;
            EXPECT_EQ(pack.substr(entries[i].offset, entries[i].size), data) << name;
            if (format >= 2) {
                // From format 2 on, data begins at an even offset. The first entry, a.txt, shows
                // the pad: 1 format byte, 4 of size and 6 of name make 11, so one NUL is added and
                // the data starts at 12.
                EXPECT_EQ(entries[i].offset % 2, 0u) << name;
            }
            // Each record's name, stored with backslashes, ends right before its data or pad.
            std::string stored = name + std::string(1, '\0');
            // The listing shows "sub/b.dat" where the pack holds "sub\b.dat", so the name is
            // turned back before it is looked for in the bytes.
            for (char& c : stored) c = c == '/' ? '\\' : c;
            std::size_t at = entries[i].offset;
            // The size test comes first to keep at - stored.size() from wrapping below zero.
            bool beforeData =
                at >= stored.size() && pack.compare(at - stored.size(), stored.size(), stored) == 0;
            // The same comparison one byte earlier, for a record whose data is preceded by a pad.
            // Which of the two holds depends on the length of what comes before, so either is
            // accepted.
            bool beforePad = format >= 2 && at > stored.size() && pack[at - 1] == '\0' &&
                             pack.compare(at - 1 - stored.size(), stored.size(), stored) == 0;
            EXPECT_TRUE(beforeData || beforePad) << name;

            RunResult cat = gamekit({"pack", "cat", "out.pak", name}, temp.path());
            EXPECT_EQ(cat.exitCode, 0) << cat.err;
            // Compared to the byte: cat may add no line break, and the entry of no bytes must
            // print nothing.
            EXPECT_EQ(cat.out, data) << name;
        }

        RunResult extracted = gamekit({"pack", "extract", "-C", "copy", "out.pak"}, temp.path());
        ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
        // The expected list is in pack order, with single.txt last, while filesUnder sorts by name
        // and puts it before "sub/b.dat".
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(filesUnder(temp.file("copy")), sorted);

        // Operands before -- are packs, those after it entry names. SUB/B.DAT finds its entry in
        // another letter case, and the file written takes the stored spelling, not the one asked
        // for.
        RunResult some =
            gamekit({"pack", "extract", "-C", "some", "out.pak", "--", "SUB/B.DAT", "single.txt"},
                    temp.path());
        ASSERT_EQ(some.exitCode, 0) << some.err;
        EXPECT_EQ(filesUnder(temp.file("some")),
                  (std::vector<std::pair<std::string, std::string>>{
                      {"single.txt", "alone\n"}, {"sub/b.dat", std::string("\0\0\xFF", 3)}}));
    }
}

TEST(GamekitPack, SeveralPacksAnswerFromTheFirstHoldingAName) {
    TempFolder temp;
    writeFile(temp.file("one.pak"), rawPack({{"shared", "from one"}, {"first", "1"}}));
    writeFile(temp.file("two.pak"), rawPack({{"SHARED", "from two"}, {"second", "22"}}));
    // The format byte alone makes a pack without entries, which is valid and adds no lines to the
    // listing.
    writeFile(temp.file("three.pak"), rawPack({}));

    RunResult listed = gamekit({"pack", "list", "one.pak", "two.pak", "three.pak"}, temp.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<Listed> entries = parseList(listed.out);
    // Three, not four: SHARED of two.pak is hidden by the entry of the same name, in another case,
    // in one.pak.
    ASSERT_EQ(entries.size(), 3u) << listed.out;
    EXPECT_EQ(entries[0].name, "shared");
    EXPECT_EQ(entries[0].pack, "one.pak");
    EXPECT_EQ(entries[1].name, "first");
    EXPECT_EQ(entries[2].name, "second");
    EXPECT_EQ(entries[2].pack, "two.pak");
    EXPECT_EQ(entries[2].size, 2u);

    EXPECT_EQ(gamekit({"pack", "cat", "one.pak", "two.pak", "Shared"}, temp.path()).out,
              "from one");
    // With the packs swapped the other entry wins, so it is the order on the command line that
    // decides.
    EXPECT_EQ(gamekit({"pack", "cat", "two.pak", "one.pak", "Shared"}, temp.path()).out,
              "from two");
    EXPECT_EQ(gamekit({"pack", "cat", "one.pak", "two.pak", "second"}, temp.path()).out, "22");

    // Three packs is the most a call takes. A fourth is a wrong call, and nothing is listed for
    // the first three.
    RunResult four =
        gamekit({"pack", "list", "one.pak", "two.pak", "three.pak", "one.pak"}, temp.path());
    EXPECT_EQ(four.exitCode, 2);
    EXPECT_EQ(four.out, "");
}

TEST(GamekitPack, CreateRefusesWhatAPackCannotHoldAndWritesNothing) {
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, std::uintmax_t>> files;  // under src, by size
        // Part of the error text that shows the refusal came from the limit under test and not
        // from some other failure.
        const char* message;
    };
    std::vector<std::pair<std::string, std::uintmax_t>> many;
    // One file above the limit of 400. Counting from 1000 keeps the names equally long, f1000 to
    // f1400.
    for (int i = 0; i < 401; ++i) many.emplace_back("f" + std::to_string(1000 + i), 1);
    // The name limit counts the folder part, so "dir/" and 40 letters make 44. The two halves of 8
    // MiB reach 16 MiB by their data alone, though each would fit. The last two cases are names
    // that differ on disk but clash as entries.
    const Case cases[] = {
        {"a name of 44 characters", {{std::string(44, 'n'), 1}}, "longer than 43"},
        {"a folder making a name of 44", {{"dir/" + std::string(40, 'n'), 1}}, "longer than 43"},
        {"401 entries", many, "more than 400"},
        {"a file of 16 MiB", {{"big", 16u << 20}}, "16 MiB"},
        {"a pack reaching 16 MiB", {{"half1", 8u << 20}, {"half2", 8u << 20}}, "16 MiB"},
        {"names differing in case", {{"Title.tga", 1}, {"title.TGA", 1}}, "same entry name"},
        {"a name and its .zz form", {{"music", 1}, {"music.zz", 1}}, "same entry name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder temp;
        for (const auto& [name, size] : c.files) {
            // A name such as "dir/nnn" needs its folder before the file can be written.
            fs::create_directories(fs::path(temp.file("src/" + name)).parent_path());
            writeFile(temp.file("src/" + name), "");
            fs::resize_file(temp.file("src/" + name), size);  // sparse: cheap to make
        }
        // A pack already at the output name must survive a failed create unchanged, so the checks
        // below read it back and look for leftovers.
        writeFile(temp.file("out.pak"), "the old pack");
        RunResult created = gamekit({"pack", "create", "out.pak", "src"}, temp.path());
        EXPECT_EQ(created.exitCode, 1);
        EXPECT_NE(created.err.find(c.message), std::string::npos) << created.err;
        EXPECT_EQ(readFile(temp.file("out.pak")), "the old pack");
        EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"out.pak", "src"}));
    }

    // The limits themselves are accepted.
    TempFolder temp;
    fs::create_directories(temp.file("src"));
    // 399 files here and one more below with a name of 43 characters make exactly 400 entries, so
    // both limits are met in one pack.
    for (int i = 0; i < 399; ++i) writeFile(temp.file("src/f" + std::to_string(1000 + i)), "x");
    writeFile(temp.file("src/" + std::string(43, 'n')), "y");
    RunResult created = gamekit({"pack", "create", "out.pak", "src"}, temp.path());
    ASSERT_EQ(created.exitCode, 0) << created.err;
    std::vector<Listed> entries = parseList(gamekit({"pack", "list", "out.pak"}, temp.path()).out);
    ASSERT_EQ(entries.size(), 400u);
    // Entries come in name order and 'n' sorts after 'f', so the long name is the last.
    EXPECT_EQ(entries.back().name, std::string(43, 'n'));
}

TEST(GamekitPack, CreateAndReadingRefuseBadArgumentsAndMissingFiles) {
    TempFolder temp;
    writeFile(temp.file("a.txt"), "a");
    writeFile(temp.file("p.pak"), rawPack({{"a.txt", "a"}}));
    struct Case {
        std::vector<std::string> args;
        // 2 where the call itself is wrong, such as a missing operand or a format of 256; 1 where
        // the call is well formed but a file or entry is missing or cannot be read as a pack.
        int exitCode;
    };
    const Case cases[] = {
        {{"pack"}, 2},
        {{"pack", "frobnicate"}, 2},
        {{"pack", "create", "out.pak"}, 2},
        {{"pack", "create", "out.pak", "--format", "256", "a.txt"}, 2},
        {{"pack", "create", "out.pak", "--format", "two", "a.txt"}, 2},
        {{"pack", "create", "out.pak", "--level", "a.txt"}, 2},
        {{"pack", "create", "out.pak", "missing.txt"}, 1},
        {{"pack", "list"}, 2},
        {{"pack", "list", "missing.pak"}, 1},
        {{"pack", "list", "."}, 1},
        {{"pack", "cat", "p.pak"}, 2},
        {{"pack", "cat", "p.pak", "missing"}, 1},
        {{"pack", "cat", "missing.pak", "a.txt"}, 1},
        {{"pack", "extract"}, 2},
        {{"pack", "extract", "-C"}, 2},
        {{"pack", "extract", "p.pak", "--", "missing"}, 1},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        RunResult result = gamekit(c.args, temp.path());
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Errors go to the error stream alone, so a script reading the output never takes a
        // message for data.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("gamekit: ", 0), 0u) << result.err;
    }
    // None of the calls may have made a pack or a folder, though several name out.pak.
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"a.txt", "p.pak"}));

    RunResult help = gamekit({"pack", "--help"}, temp.path());
    EXPECT_EQ(help.exitCode, 0);
    std::istringstream lines(help.out);
    std::string line;
    int count = 0;
    // A title, then the indented sub-commands and notes.
    std::getline(lines, line);
    // The title is read before the loop, since it is the one line with text, besides "usage:",
    // that may stand without indentation.
    EXPECT_EQ(line.rfind("gamekit pack: ", 0), 0u) << line;
    while (std::getline(lines, line)) {
        if (line.empty() || line == "usage:") continue;
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        ++count;
    }
    // A help of just its title would leave the loop nothing to check.
    EXPECT_GT(count, 0);
}

TEST(GamekitPack, DamagedPackListsWhatCanBeReadAndFails) {
    TempFolder temp;
    std::string pack = rawPack({{"whole", "12345"}, {"cut", "abcdef"}});
    // Two bytes are cut from the last record, which announces 6 bytes of data and now has 4. The
    // record before it stays whole.
    writeFile(temp.file("p.pak"), pack.substr(0, pack.size() - 2));
    RunResult listed = gamekit({"pack", "list", "p.pak"}, temp.path());
    // The readable entry is still listed, but the exit code must tell a script that the list is
    // not complete.
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;
    std::vector<Listed> entries = parseList(listed.out);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "whole");

    RunResult extracted = gamekit({"pack", "extract", "-C", "x", "p.pak"}, temp.path());
    EXPECT_EQ(extracted.exitCode, 1);
    // Extraction keeps the same rule: the whole entry is written, the cut one leaves no partial
    // file.
    EXPECT_EQ(filesUnder(temp.file("x")),
              (std::vector<std::pair<std::string, std::string>>{{"whole", "12345"}}));
}

// Names in pack order. The exit code of the listing is not looked at; a pack that cannot be listed
// gives no names, and the caller's comparison fails.
std::vector<std::string> entryNames(const std::string& pack, const std::string& folder) {
    std::vector<std::string> names;
    for (const Listed& entry : parseList(gamekit({"pack", "list", pack}, folder).out)) {
        names.push_back(entry.name);
    }
    return names;
}

// As tar names its members: a file by its relative path, -C for the PATHs after it, --exclude
// on the names. Files given through an absolute path or '..' keep their own names, and a
// folder's files are named from it, as before.
TEST(GamekitPack, CreateNamesEntriesAsTarDoes) {
    TempFolder temp;
    fs::create_directories(temp.file("assets/gfx/ui"));
    fs::create_directories(temp.file("assets/tmp"));
    fs::create_directories(temp.file("other"));
    for (const char* file : {"assets/gfx/ui/icon.dat", "assets/gfx/ui/skip.psd",
                             "assets/readme.txt", "assets/tmp/t.txt", "other/o.txt"}) {
        // Each file holds its own path; only the entry names are compared here.
        writeFile(temp.file(file), file);
    }
    using Names = std::vector<std::string>;
    const struct {
        // A second -C counts from the first: "assets" and then "gfx" leads to assets/gfx, while an
        // absolute one starts anew. It acts only on the PATHs after it, so "other/o.txt" before
        // "-C assets" is still taken from the working folder.
        std::vector<std::string> args;
        Names names;
    } cases[] = {
        {{"assets/gfx/ui/icon.dat"}, {"assets/gfx/ui/icon.dat"}},
        {{"./assets//readme.txt"}, {"assets/readme.txt"}},
        {{temp.file("other/o.txt")}, {"o.txt"}},
        {{"assets/../other/o.txt"}, {"o.txt"}},
        {{"assets/gfx"}, {"ui/icon.dat", "ui/skip.psd"}},
        {{"-C", "assets", "readme.txt", "-C", "gfx", "ui/icon.dat"}, {"readme.txt", "ui/icon.dat"}},
        {{"other/o.txt", "-C", "assets", "readme.txt"}, {"other/o.txt", "readme.txt"}},
        {{"-C", "assets", "readme.txt", "-C", temp.file("other"), "o.txt"},
         {"readme.txt", "o.txt"}},
        {{"--exclude", "*.psd", "assets"}, {"gfx/ui/icon.dat", "readme.txt", "tmp/t.txt"}},
        {{"assets", "--exclude=tmp", "--exclude", "readme.*"},
         {"gfx/ui/icon.dat", "gfx/ui/skip.psd"}},
        {{"--exclude", "gfx\\ui", "assets"}, {"readme.txt", "tmp/t.txt"}},
        {{"--exclude", "ui/*.psd", "-C", "assets", "."},
         {"gfx/ui/icon.dat", "readme.txt", "tmp/t.txt"}},
        {{"--exclude", "[rt]*", "assets"}, {"gfx/ui/icon.dat", "gfx/ui/skip.psd"}},
        {{"--exclude", "[!x]kip.psd", "assets/gfx"}, {"ui/icon.dat"}},
        {{"--exclude", "[!s]kip.psd", "assets/gfx"}, {"ui/icon.dat", "ui/skip.psd"}},
        {{"--exclude", "*.?at", "assets/gfx"}, {"ui/skip.psd"}},
        {{"--exclude", "assets/readme.txt", "assets/readme.txt", "other/o.txt"}, {"other/o.txt"}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> create = {"pack", "create", "out.pak"};
        create.insert(create.end(), c.args.begin(), c.args.end());
        const RunResult created = gamekit(create, temp.path());
        ASSERT_EQ(created.exitCode, 0) << created.err;
        // Leaving files out by a pattern is what was asked for, so it must cause no message.
        EXPECT_EQ(created.err, "");
        EXPECT_EQ(entryNames("out.pak", temp.path()), c.names);
        // Otherwise a create that wrote nothing could pass on the pack of the case before.
        fs::remove(temp.file("out.pak"));
    }
    // A -C that no PATH follows applies to nothing.
    const RunResult trailing =
        gamekit({"pack", "create", "out.pak", "other/o.txt", "-C", "assets"}, temp.path());
    EXPECT_EQ(trailing.exitCode, 2);
    EXPECT_NE(trailing.err.find("-C assets is followed by no PATH"), std::string::npos)
        << trailing.err;
    EXPECT_FALSE(fileExists(temp.file("out.pak")));
}

// Each entry that a game's picture layer would refuse is named, and packed all the same.
TEST(GamekitPack, CreateWarnsOfEveryPictureAGameCouldNotLoad) {
    TempFolder temp;
    fs::create_directories(temp.file("src"));
    // All the files go to src, which is packed as one folder; the warnings must then tell the
    // entries apart by name.
    const auto put = [&](const std::string& name, const Bytes& bytes) {
        writeFile(temp.file("src/" + name), std::string(bytes.begin(), bytes.end()));
    };
    const Bytes pixels = testPattern(2, 2, 3);
    put("plain.tga", simpleTga(24, 0x20, 2, 2, pixels));
    put("photo.jpg", encodeJpeg(pixels, 2, 2, 3));
    TgaFields rle;
    rle.width = 2;
    rle.height = 2;
    // Image type 10 is run-length coded true colour in the TGA format. The picture is sound, but
    // the warning must name its coding.
    rle.imageType = 10;
    put("packed.tga", tgaFile(rle, {}, runLengthEncoded(pixels, 3)));
    TgaFields huge;
    huge.width = 40000;
    huge.height = 1;
    // The 30 bytes are far too few for 40000 pixels, yet the reason expected below is the size of
    // the picture, not the missing data.
    put("huge.tga", tgaFile(huge, {}, Bytes(30, 0)));
    put("cut.tga", Bytes(10, 0));
    // The eight signature bytes alone are enough to be recognised as PNG. The same bytes return
    // below as shot.tga and png.txt, to show that the name decides whether an entry counts as a
    // picture and the content decides what kind it is.
    put("shot.png", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    put("photo.jpeg", encodeJpeg(pixels, 2, 2, 3));
    put("notes.txt", Bytes{'h', 'i'});
    put("shot.tga", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    // A valid JPEG under a TGA name, and the reverse in the next line: each would load under the
    // right name, so the reason has to speak of the mismatch.
    put("photo.tga", encodeJpeg(pixels, 2, 2, 3));
    put("title.jpg", simpleTga(24, 0x20, 2, 2, pixels));
    put("png.txt", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    const RunResult created = gamekit({"pack", "create", "out.pak", "src"}, temp.path());
    ASSERT_EQ(created.exitCode, 0) << created.err;
    // A warning does not leave an entry out: all 12 files are in the pack.
    EXPECT_EQ(entryNames("out.pak", temp.path()).size(), 12u);
    const struct {
        const char* name;
        const char* reason;  // empty: no warning
    } cases[] = {
        {"plain.tga", ""},
        {"photo.jpg", ""},
        {"notes.txt", ""},
        {"packed.tga", "run-length"},
        {"huge.tga", "40000 x 1 pixels"},
        {"cut.tga", "fewer than the 18 of a TGA header"},
        {"shot.png", "a PNG picture"},
        {"photo.jpeg", "\".tga\" or \".jpg\" in its name"},
        {"shot.tga", "a PNG picture"},
        {"photo.tga", "the game makes a TgaImage for this name, and it is a JPEG picture"},
        {"title.jpg", "JPEG"},
        {"png.txt", ""},  // no picture by its name: the game takes it for none
    };
    // Counts the cases that expect a warning, for the comparison with the number of lines after
    // the loop.
    std::size_t warnings = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = std::string("gamekit: pack create: ") + c.name +
                                 ": warning: a game's picture layer cannot load this entry (";
        const std::size_t at = created.err.find(line);
        if (c.reason[0] == '\0') {
            EXPECT_EQ(at, std::string::npos) << created.err;
            continue;
        }
        ++warnings;
        ASSERT_NE(at, std::string::npos) << created.err;
        // Cut down to this entry's own line, so that a reason given for another entry cannot
        // satisfy the check.
        const std::string rest = created.err.substr(at, created.err.find('\n', at) - at);
        EXPECT_NE(rest.find(c.reason), std::string::npos) << rest;
        // The suggested command names the file as it lies on disk, src/ included, not the entry,
        // so that a user can run it as printed.
        EXPECT_NE(rest.find("'gamekit picture convert src/" + std::string(c.name) + " OUT.tga'"),
                  std::string::npos)
            << rest;
    }
    // Each warning takes exactly one line, and the 8 expected ones must be all there is; a message
    // of any other kind would raise the count.
    EXPECT_EQ(static_cast<std::size_t>(std::count(created.err.begin(), created.err.end(), '\n')),
              warnings)
        << created.err;
}

// An entry is listed with slashes and stored with backslashes; every command takes the name in
// either spelling, in any letter case.
TEST(GamekitPack, NamesAreTakenWithSlashesOrBackslashes) {
    TempFolder temp;
    // Written with backslashes, as create stores names.
    writeFile(temp.file("p.pak"), rawPack({{"gfx\\ui\\icon.tga", "icon"}, {"top.txt", "top"}}));
    const RunResult listed = gamekit({"pack", "list", "p.pak"}, temp.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    ASSERT_EQ(parseList(listed.out).size(), 2u) << listed.out;
    EXPECT_EQ(parseList(listed.out)[0].name, "gfx/ui/icon.tga");
    for (const std::string spelling :
         {"gfx/ui/icon.tga", "gfx\\ui\\icon.tga", "gfx\\ui/icon.tga", "GFX\\UI\\ICON.TGA"}) {
        SCOPED_TRACE(spelling);
        const RunResult cat = gamekit({"pack", "cat", "p.pak", spelling}, temp.path());
        EXPECT_EQ(cat.exitCode, 0) << cat.err;
        EXPECT_EQ(cat.out, "icon");
        // Clears what the previous spelling extracted, or a later one that wrote nothing would
        // still pass. On the first round there is nothing to remove, which is no error.
        fs::remove_all(temp.file("out"));
        const RunResult extracted =
            gamekit({"pack", "extract", "-C", "out", "p.pak", "--", spelling}, temp.path());
        EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
        // On disk the stored backslashes must become real folders, whichever spelling was asked
        // for.
        EXPECT_EQ(filesUnder(temp.file("out")),
                  (std::vector<std::pair<std::string, std::string>>{{"gfx/ui/icon.tga", "icon"}}));
    }
}

// A file whose records do not begin as a pack's is no pack, and is said to be one; a pack of
// the format byte alone is an empty pack, and one whose later records fail a damaged one.
TEST(GamekitPack, AFileThatIsNoPackIsSaidToBeNone) {
    TempFolder temp;
    TgaFields fields;
    fields.width = 2;
    fields.height = 2;
    const Bytes tga = tgaFile(fields, {}, Bytes(12, 0x40));
    const struct {
        const char* label;
        // Read as a pack, the settings give '[' as the format and "scre" as the size, and then no
        // NUL follows to end the name. The program's "ELF" and 2 make a size of some 38 million
        // bytes in a file of 16. The cut record has its 7 bytes of header and none of its 3 bytes
        // of data.
        std::string bytes;
        const char* reason;  // empty for a pack
    } cases[] = {
        {"an empty file", "", "without the format byte"},
        {"settings", "[screen]\r\nred=5\r\n", "name does not end within the file"},
        {"a TGA picture", std::string(tga.begin(), tga.end()), "has an empty name"},
        {"a program",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0",
                     16),
         "would pass its end"},
        {"a header cut short", std::string("\x02\x05\0", 3), "header is cut short"},
        {"a first record longer than the file", rawPack({{"a", "abc"}}).substr(0, 7),
         "would pass its end"},
        {"the format byte alone", std::string(1, '\2'), ""},
        {"one empty record of format 2", std::string("\x02\0\0\0\0a\0\0", 8), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(temp.file("f"), c.bytes);
        // Both commands must give the same verdict, each under its own name.
        for (const std::vector<std::string>& call :
             {std::vector<std::string>{"pack", "list", "f"},
              std::vector<std::string>{"pack", "cat", "f", "a"}}) {
            const RunResult result = gamekit(call, temp.path());
            if (c.reason[0] == '\0') {
                // Only the verdict is checked for real packs: cat of "a" may still fail where the
                // pack holds no such entry.
                EXPECT_EQ(result.err.find("not a pack"), std::string::npos) << result.err;
                continue;
            }
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind("gamekit: pack " + call[1] + ": f: not a pack file", 0), 0u)
                << result.err;
            EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
        }
    }
    writeFile(temp.file("f"), std::string(1, '\2'));
    const RunResult empty = gamekit({"pack", "list", "f"}, temp.path());
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    // Both streams together must be empty: a pack without entries calls for no note.
    EXPECT_EQ(empty.out + empty.err, "");
}

// Names that hold line breaks or tabs cannot forge lines or fields of the listing.
TEST(GamekitPack, ListEscapesNamesSoTheyCannotForgeLines) {
    TempFolder temp;
    // Printed raw, the third name would complete a false line with size 9, offset 9 and pack
    // p.pak, and start another. The length given for the last name counts its three letters and
    // three control characters.
    writeFile(temp.file("p.pak"), rawPack({{"two\nlines", "a"},
                                           {"tab\there", "b"},
                                           {"forged\t9\t9\tp.pak\nx", "c"},
                                           {std::string("ctl\x01\x7f\r", 6), "d"}}));
    RunResult listed = gamekit({"pack", "list", "p.pak"}, temp.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    std::vector<Listed> entries = parseList(listed.out);
    ASSERT_EQ(entries.size(), 4u) << listed.out;
    // A backslash and the letter n, two characters, stand for the line break.
    EXPECT_EQ(entries[0].name, "two\\nlines");
    EXPECT_EQ(entries[1].name, "tab\\there");
    EXPECT_EQ(entries[2].name, "forged\\t9\\t9\\tp.pak\\nx");
    // Line break, tab and carriage return have short forms; other control characters appear as \x
    // and two lower-case hex digits.
    EXPECT_EQ(entries[3].name, "ctl\\x01\\x7f\\r");
}

TEST(GamekitPack, ExtractRefusesNamesLeadingOutsideAndWritesTheRest) {
    TempFolder temp;
    std::string absolute = temp.file("absolute.txt");
    // The absolute path is itself used as an entry name below, and 43 characters is the longest
    // name that create accepts.
    ASSERT_LE(absolute.size(), 43u) << "the temporary folder's path is too long for this test";
    // The first three names climb out by a plain "..", by one after a folder, and by one written
    // with backslashes. "..b" and "c.." only look alike: they are ordinary names and must be
    // extracted.
    writeFile(temp.file("p.pak"), rawPack({
                                      {"../up.txt", "x"},
                                      {"a/../../up2.txt", "x"},
                                      {"dir\\..\\..\\up3.txt", "x"},
                                      {"..", "x"},
                                      {absolute, "x"},
                                      {"ok/fine.txt", "fine"},
                                      {"a/..b/c..", "dots"},
                                  }));
    // Extraction goes one level deeper than the folder checked afterwards. Each climbing name
    // leads one level above inner, so a file that got out would land in target, where filesUnder
    // would find it.
    fs::create_directories(temp.file("target/inner"));
    RunResult extracted =
        gamekit({"pack", "extract", "-C", temp.file("target/inner"), "p.pak"}, temp.path());
    // Refused entries make the call fail although the others are written.
    EXPECT_EQ(extracted.exitCode, 1);
    // The name stored with backslashes is reported with slashes, as in the listing.
    for (const std::string& refused : {std::string("../up.txt"), std::string("a/../../up2.txt"),
                                       std::string("dir/../../up3.txt"), absolute}) {
        EXPECT_NE(extracted.err.find(refused + ": refused"), std::string::npos) << refused << "\n"
                                                                                << extracted.err;
    }
    EXPECT_EQ(filesUnder(temp.file("target")),
              (std::vector<std::pair<std::string, std::string>>{{"inner/a/..b/c..", "dots"},
                                                                {"inner/ok/fine.txt", "fine"}}));
    // absolute.txt is missing here too, which shows that the entry with the absolute name was not
    // written.
    EXPECT_EQ(namesIn(temp.path()), (std::set<std::string>{"p.pak", "target"}));
}

TEST(GamekitPack, ExtractDoesNotFollowSymbolicLinksInTheTarget) {
    TempFolder temp;
    fs::create_directories(temp.file("target"));
    fs::create_directories(temp.file("outside"));
    writeFile(temp.file("secret"), "secret");
    // Three traps: a link in place of a folder on an entry's path, a link at the entry's own name,
    // and a hard link, which is the same file as secret under a second name.
    fs::create_symlink(temp.file("outside"), temp.file("target/link"));
    fs::create_symlink(temp.file("secret"), temp.file("target/file.txt"));
    fs::create_hard_link(temp.file("secret"), temp.file("target/hard.txt"));
    writeFile(temp.file("p.pak"), rawPack({{"link/x.txt", "through the link"},
                                           {"file.txt", "new"},
                                           {"hard.txt", "new too"},
                                           {"plain.txt", "plain"}}));

    RunResult extracted = gamekit({"pack", "extract", "-C", "target", "p.pak"}, temp.path());
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.err.find("link/x.txt"), std::string::npos) << extracted.err;
    // The entry behind the linked folder is refused, not written through it, and the link itself
    // stays.
    EXPECT_TRUE(fs::is_empty(temp.file("outside")));
    EXPECT_EQ(readFile(temp.file("secret")), "secret");
    EXPECT_TRUE(fs::is_symlink(temp.file("target/link")));
    // A link at the entry's own name is replaced by a new file, so its target keeps its bytes.
    EXPECT_FALSE(fs::is_symlink(temp.file("target/file.txt")));
    EXPECT_EQ(readFile(temp.file("target/file.txt")), "new");
    // Writing into the existing file would have changed secret as well. New content here with
    // secret unchanged shows that the name was given a new file.
    EXPECT_EQ(readFile(temp.file("target/hard.txt")), "new too");
    EXPECT_EQ(readFile(temp.file("target/plain.txt")), "plain");
}

// Bytes that a terminal takes for commands: ESC, BEL, and the C1 control CSI as a byte alone
// and in UTF-8.
bool holdsTerminalCommands(const std::string& text) {
    // The UTF-8 form of CSI ends in the byte 0x9b, so one search covers both forms. A letter whose
    // encoding holds that byte would match as well, so names used with this check must avoid such
    // letters.
    return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos ||
           text.find('\x9b') != std::string::npos;
}

TEST(GamekitPack, NamesFromFilesAreShownEscapedInEveryMessageAndListing) {
    TempFolder temp;
    // Holds ESC and BEL, which must show as \x1b and \x07, between printable characters that must
    // stay as they are.
    const std::string title = "\x1b]0;OWNED\x07\x1b[2J";
    writeFile(temp.file("p.pak"), rawPack({{"..\\" + title, "x"},
                                           {title + "dir/f.txt", "y"},
                                           {"c1\xc2\x9bx", "z"},
                                           {"raw\x9b", "w"},
                                           {"kept\xc3\xa9\xc4\x87", "v"}}));
    fs::create_directories(temp.file("target"));
    // A plain file at the place of the folder that the second entry needs makes the extraction
    // fail with a message naming that folder.
    writeFile(temp.file("target/" + title + "dir"), "a file where a folder would go");

    const RunResult listed = gamekit({"pack", "list", "p.pak"}, temp.path());
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_FALSE(holdsTerminalCommands(listed.out)) << listed.out;
    const std::vector<Listed> entries = parseList(listed.out);
    ASSERT_EQ(entries.size(), 5u) << listed.out;
    // The stored backslash after ".." becomes a slash, while the backslashes that follow belong to
    // the escapes.
    EXPECT_EQ(entries[0].name, "../\\x1b]0;OWNED\\x07\\x1b[2J");
    EXPECT_EQ(entries[2].name, "c1\\xc2\\x9bx");
    EXPECT_EQ(entries[3].name, "raw\\x9b");
    // Letters of other scripts in UTF-8 stay as they are, though their bytes reach 0x87.
    EXPECT_EQ(entries[4].name, "kept\xc3\xa9\xc4\x87");

    const RunResult extracted = gamekit({"pack", "extract", "-C", "target", "p.pak"}, temp.path());
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_FALSE(holdsTerminalCommands(extracted.err)) << extracted.err;
    EXPECT_NE(extracted.err.find("../\\x1b]0;OWNED\\x07\\x1b[2J: refused"), std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("cannot enter the folder '\\x1b]0;OWNED\\x07\\x1b[2Jdir'"),
              std::string::npos)
        << extracted.err;
    // This name comes from the command line, not from a file, and is escaped in the message all
    // the same.
    const RunResult missing = gamekit({"pack", "cat", "p.pak", "no" + title}, temp.path());
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_FALSE(holdsTerminalCommands(missing.err)) << missing.err;

    // A folder's names, in create's messages; a settings file's, in its listing.
    fs::create_directories(temp.file("src"));
    // The title's 14 characters and 40 letters make 54, above the limit of 43, so create must
    // refuse the file and name it.
    writeFile(temp.file("src/" + title + std::string(40, 'n')), "too long a name");
    const RunResult created = gamekit({"pack", "create", "out.pak", "src"}, temp.path());
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_FALSE(holdsTerminalCommands(created.err)) << created.err;
    EXPECT_NE(created.err.find("\\x1b]0;OWNED"), std::string::npos) << created.err;
    // A settings file's comments begin with ';', so the title is cut there.
    writeFile(temp.file("a.ini"), "[\x1b[2J\x07]\nk=v\n[c1\xc2\x9b]\nk=v\n");
    const RunResult sections = gamekit({"ini", "sections", "a.ini"}, temp.path());
    EXPECT_EQ(sections.exitCode, 0) << sections.err;
    // The settings commands escape section names in the same way, with CSI in UTF-8 shown as its
    // two bytes.
    EXPECT_EQ(sections.out, "\\x1b[2J\\x07\nc1\\xc2\\x9b\n");
}

TEST(GamekitPack, ExtractRefusesSpecialFilesAtAnEntrysNameWithoutBlocking) {
    TempFolder temp;
    fs::create_directories(temp.file("target/folder.txt"));
    ASSERT_EQ(mkfifo(temp.file("target/fifo.txt").c_str(), 0600), 0);
    writeFile(temp.file("p.pak"), rawPack({{"fifo.txt", "into the pipe"},
                                           {"folder.txt", "onto a folder"},
                                           {"plain.txt", "plain"}}));
    // A reader holds the pipe open, so that a writer that took the pipe for a file would write
    // into it instead of waiting for ever: the test shows the fault without hanging.
    const int reader = open(temp.file("target/fifo.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const RunResult extracted = gamekit({"pack", "extract", "-C", "target", "p.pak"}, temp.path());
    char byte = 0;
    // 0 means that no writer has the pipe open, -1 that there is nothing to read; 1 would be a
    // byte of the entry.
    EXPECT_LE(read(reader, &byte, 1), 0) << "bytes went into the pipe";
    close(reader);
    EXPECT_EQ(extracted.exitCode, 1) << extracted.err;
    EXPECT_NE(extracted.err.find("fifo.txt: nothing written: a named pipe (FIFO) is at its name"),
              std::string::npos)
        << extracted.err;
    EXPECT_NE(extracted.err.find("folder.txt: nothing written: a folder is at its name"),
              std::string::npos)
        << extracted.err;
    // Unlike a symbolic link at an entry's name, a pipe or a folder is left in place and the entry
    // is given up.
    EXPECT_TRUE(fs::is_fifo(temp.file("target/fifo.txt")));
    EXPECT_TRUE(fs::is_directory(temp.file("target/folder.txt")));
    EXPECT_EQ(readFile(temp.file("target/plain.txt")), "plain");
}

TEST(GamekitPack, CreateFollowsSymbolicLinksOnlyWhenAsked) {
    TempFolder temp;
    fs::create_directories(temp.file("src/sub"));
    fs::create_directories(temp.file("elsewhere"));
    writeFile(temp.file("secret"), "another user's secret");
    writeFile(temp.file("elsewhere/far.txt"), "far");
    writeFile(temp.file("src/real.txt"), "real");
    // The three places where a link can turn up: a file inside a packed folder, a folder inside
    // it, and a PATH given directly.
    fs::create_symlink(temp.file("secret"), temp.file("src/innocent.txt"));
    fs::create_symlink(temp.file("elsewhere"), temp.file("src/sub/linked"));
    fs::create_symlink(temp.file("src/real.txt"), temp.file("alone.txt"));

    const RunResult plain =
        gamekit({"pack", "create", "plain.pak", "src", "alone.txt"}, temp.path());
    // Skipping a link is not a failure: each one gets a note, and the pack is still made from the
    // rest.
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    for (const char* skipped : {"src/innocent.txt", "src/sub/linked", "alone.txt"}) {
        EXPECT_NE(plain.err.find(std::string(skipped) + ": a symbolic link, not followed"),
                  std::string::npos)
            << skipped << "\n"
            << plain.err;
    }
    const RunResult plainList = gamekit({"pack", "list", "plain.pak"}, temp.path());
    ASSERT_EQ(plainList.exitCode, 0) << plainList.err;
    std::vector<Listed> entries = parseList(plainList.out);
    // Only the regular file is left, and the link alone.txt that points to it adds no second
    // entry.
    ASSERT_EQ(entries.size(), 1u) << plainList.out;
    EXPECT_EQ(entries[0].name, "real.txt");

    const RunResult followed = gamekit(
        {"pack", "create", "followed.pak", "--dereference", "src", "alone.txt"}, temp.path());
    EXPECT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_EQ(followed.err, "");
    const RunResult followedList = gamekit({"pack", "list", "followed.pak"}, temp.path());
    entries = parseList(followedList.out);
    std::vector<std::string> names;
    for (const Listed& entry : entries) names.push_back(entry.name);
    // Followed links keep their own names and places: far.txt appears under sub/linked, not
    // elsewhere. alone.txt comes last because it is the second PATH.
    EXPECT_EQ(names, (std::vector<std::string>{"innocent.txt", "real.txt", "sub/linked/far.txt",
                                               "alone.txt"}));
    // The bytes are those of the file the link points to.
    EXPECT_EQ(gamekit({"pack", "cat", "followed.pak", "innocent.txt"}, temp.path()).out,
              "another user's secret");

    // A link back into a folder being packed would never end.
    fs::create_symlink(temp.file("src"), temp.file("src/sub/loop"));
    const RunResult loop =
        gamekit({"pack", "create", "loop.pak", "--dereference", "src"}, temp.path());
    // Not skipped with a note as above: a loop makes the whole call fail, and no pack is written.
    EXPECT_EQ(loop.exitCode, 1);
    EXPECT_NE(loop.err.find("src/sub/loop: a symbolic link that leads back into a folder"),
              std::string::npos)
        << loop.err;
    EXPECT_FALSE(fileExists(temp.file("loop.pak")));
}

// The full paths that the tool syncs, as the preloaded sync_log notes them.
std::set<std::string> syncedBy(const std::vector<std::string>& args, const std::string& folder,
                               int* exitCode) {
    const std::string log = folder + "/synced.log";
    std::vector<std::string> argv{GAMEKIT_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    const RunResult result =
        run(argv, "", folder,
            {std::string("LD_PRELOAD=") + GAMEKIT_SYNC_LOG_PATH, "GAMEKIT_SYNC_LOG=" + log,
             // The sanitizers' runtime wants to come first; the log's library needs no order.
             "ASAN_OPTIONS=verify_asan_link_order=0"});
    *exitCode = result.exitCode;
    // A set keeps neither order nor repeats, so callers can ask only whether a path was synced at
    // all.
    std::set<std::string> synced;
    // When nothing was synced there may be no log file; that counts as an empty log.
    std::istringstream lines(fileExists(log) ? readFile(log) : "");
    for (std::string line; std::getline(lines, line);) synced.insert(line);
    return synced;
}

// On POSIX systems a new name is sure to outlast a crash only once the folder that holds it has
// been synced, so syncing the files alone would not be enough.
TEST(GamekitPack, ExtractSyncsEveryFolderItMakesInItsParent) {
    TempFolder temp;
    writeFile(temp.file("p.pak"), rawPack({{"a/b/c.txt", "deep"}, {"a/d.txt", "shallow"}}));
    fs::create_directories(temp.file("target"));
    // The log holds full paths, and the temporary folder may itself be reached through a link, so
    // the expected paths are resolved first.
    const std::string target = fs::canonical(temp.file("target")).string();
    int exitCode = -1;
    const std::set<std::string> synced =
        syncedBy({"pack", "extract", "-C", "target", "p.pak"}, temp.path(), &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(readFile(temp.file("target/a/b/c.txt")), "deep");
    // The parents of the new folders a and a/b, and the folders of the files.
    for (const std::string& folder : {target, target + "/a", target + "/a/b"}) {
        // target holds the new folder a, a holds b and d.txt, and a/b holds c.txt, so each of the
        // three has gained a name.
        EXPECT_EQ(synced.count(folder), 1u) << folder;
    }
}

}  // namespace
}  // namespace gamekit::testing
