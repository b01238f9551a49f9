// gamekit ini used as a user would: values set in a new file, read back and listed, the file's
// bytes on disk as the store's rules write them, and the arguments that the tool refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

// The tool run in folder, so that relative paths are the user's.
RunResult runTool(const std::vector<std::string>& args, const std::string& folder) {
    // The tool's path and the group go first, so a test lists only what follows "gamekit ini".
    std::vector<std::string> argv{GAMEKIT_TOOL_PATH, "ini"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, "", folder);
}

// Success means all three at once: exit code 0, exactly the given output and no error text.
// Commands that only write are checked with an empty out.
void expectDone(const RunResult& result, const std::string& out) {
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, out);
    EXPECT_EQ(result.err, "");
}

TEST(IniTool, ValuesSetInANewFileReadBackAndLandOnDiskAsWritten) {
    TempFolder folder;
    // The order counts: the last write names the same key as the first in other letter case, and
    // has to replace its value instead of adding a second one.
    const std::vector<std::vector<std::string>> writes = {
        {"set", "game.ini", "video", "width", "240"},
        {"set-int", "game.ini", "video", "height", "320"},
        {"set-float", "game.ini", "sound", "volume", "0.1"},
        {"set", "game.ini", "player", "name", "Ann Lee  "},
        {"set-int", "game.ini", "VIDEO", "Width", "-480"},
    };
    for (const auto& args : writes) {
        SCOPED_TRACE(args[0] + " " + args[3]);
        expectDone(runTool(args, folder.path()), "");
    }
    // The replaced width now stands after height but keeps the spelling of its first write, and no
    // [VIDEO] section appears. Sections stay in the order in which they were first written. The
    // blanks at the end of the name are part of the value.
    EXPECT_EQ(readFile(folder.file("game.ini")),
              "[video]\r\nheight=320\r\nwidth=-480\r\n[sound]\r\nvolume=0.100000\r\n"
              "[player]\r\nname=Ann Lee  \r\n");

    // The 0.1 comes back as 0.100000001 because that is the nearest 32-bit float shown with nine
    // significant digits. A whole number such as -480 can be read as a float too. A missing key
    // makes get-int print 0 and succeed, where get would fail.
    const struct {
        std::vector<std::string> args;
        std::string out;
    } reads[] = {
        {{"get", "game.ini", "player", "name"}, "Ann Lee  \n"},
        {{"get", "game.ini", "video", "width"}, "-480\n"},
        {{"get-int", "game.ini", "video", "height"}, "320\n"},
        {{"get-float", "game.ini", "sound", "volume"}, "0.100000001\n"},
        {{"get-float", "game.ini", "video", "width"}, "-480\n"},
        {{"get-int", "game.ini", "nothing", "here"}, "0\n"},
        {{"sections", "game.ini"}, "video\nsound\nplayer\n"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.args[0] + " " + r.args.back());
        expectDone(runTool(r.args, folder.path()), r.out);
    }
}

TEST(IniTool, GetOfAMissingKeyOrFileExitsOneAndPrintsNothing) {
    TempFolder folder;
    writeFile(folder.file("game.ini"), "[video]\r\nwidth=240\r\nempty=\r\n");
    // A key that is there with an empty value is found.
    expectDone(runTool({"get", "game.ini", "video", "empty"}, folder.path()), "\n");
    // The message tells a missing key from a missing file, and a missing section is reported as a
    // missing key in that section.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } missing[] = {
        {{"get", "game.ini", "video", "depth"}, "game.ini: no key 'depth' in section [video]"},
        {{"get", "game.ini", "sound", "width"}, "game.ini: no key 'width' in section [sound]"},
        {{"get", "missing.ini", "video", "width"}, "missing.ini: no such file"},
        {{"sections", "missing.ini"}, "missing.ini: no such file"},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.message);
        const RunResult result = runTool(m.args, folder.path());
        EXPECT_EQ(result.exitCode, 1);
        // Nothing on the output, not even an empty line, since that is what a key with an empty
        // value prints.
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(m.message), std::string::npos) << result.err;
    }
}

TEST(IniTool, SetFloatWritesWhatReadsBackAsTheSameNumber) {
    TempFolder folder;
    // Written is the text in the file, read the number printed from it. Six decimals are used
    // where they keep the float, as for 0.5. They would turn 1e-7 into 0.000000 and 3.14159265
    // into 3.141593, a different float, so those two get other forms. Floats near 123456789 lie 8
    // apart, and the nearest is 123456792.
    const struct {
        const char* given;
        const char* written;
        const char* read;
    } cases[] = {
        {"0.5", "0.500000", "0.5"},
        {"1e-7", "1e-07", "1.00000001e-07"},
        {"3.14159265", "3.1415927", "3.14159274"},
        {"-2.5e-5", "-0.000025", "-2.49999994e-05"},
        {"123456789", "123456792.000000", "123456792"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        // All cases overwrite the same key, so the two reads below must follow their own write.
        // The first read shows the stored text, the second the number it stands for.
        expectDone(runTool({"set-float", "f.ini", "s", "k", c.given}, folder.path()), "");
        expectDone(runTool({"get", "f.ini", "s", "k"}, folder.path()),
                   std::string(c.written) + "\n");
        expectDone(runTool({"get-float", "f.ini", "s", "k"}, folder.path()),
                   std::string(c.read) + "\n");
    }
}

TEST(IniTool, PathsAreTheUsersRelativeToTheCurrentFolderOrAbsolute) {
    TempFolder folder;
    // The folder has to be there first, since set does not make missing folders.
    std::filesystem::create_directory(folder.file("conf"));
    const std::string absolute = folder.file("absolute.ini");
    expectDone(runTool({"set", "conf/game.ini", "s", "k", "v"}, folder.path()), "");
    // Run from "/", so that only the absolute path can lead to the file.
    expectDone(runTool({"set", absolute, "s", "k", "w"}, "/"), "");
    expectDone(runTool({"set", "./conf/../dot.ini", "s", "k", "x"}, folder.path()), "");
    EXPECT_EQ(readFile(folder.file("conf/game.ini")), "[s]\r\nk=v\r\n");
    EXPECT_EQ(readFile(absolute), "[s]\r\nk=w\r\n");
    EXPECT_EQ(readFile(folder.file("dot.ini")), "[s]\r\nk=x\r\n");
    // The same file by its bare name from inside conf, then by its longer path from above: the
    // folder of the run decides what a relative path means.
    expectDone(runTool({"get", "game.ini", "s", "k"}, folder.file("conf")), "v\n");
    expectDone(runTool({"get", "conf/game.ini", "s", "k"}, folder.path()), "v\n");
    // Not the tool's own folder, where the framework would put a bare name.
    EXPECT_FALSE(fileExists(std::filesystem::path(GAMEKIT_TOOL_PATH).parent_path() / "dot.ini"));
}

TEST(IniTool, SectionsAreListedUpToTheFirstEmptyName) {
    // An empty name hides everything after it, so b is not listed. A lone \n or a lone \r ends a
    // line as well as the pair does. Duplicates are listed each time, in file order, and a header
    // without ']' gives the rest of its line as the name.
    const struct {
        const char* label;
        std::string text;
        std::string out;
    } cases[] = {
        {"no headers", "k=1\r\n", ""},
        {"empty name ends the list", "[a]\r\n[]\r\n[b]\r\n", "a\n"},
        {"names with blanks, duplicates", "[my game]\n[x]\r[my game]", "my game\nx\nmy game\n"},
        {"[ without ]", "[a]\r\n[open", "a\nopen\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        writeFile(folder.file("f.ini"), c.text);
        expectDone(runTool({"sections", "f.ini"}, folder.path()), c.out);
        // Listing only reads: the file keeps its bytes, odd line ends included.
        EXPECT_EQ(readFile(folder.file("f.ini")), c.text);
    }
    // A list larger than the tool's first buffer comes out whole.
    TempFolder folder;
    std::string text, out;
    for (int i = 0; i < 5000; ++i) {
        // Counting from 100000 gives every name six digits, so each output line has 22 characters
        // with its line break, and 5000 of them make 110000 bytes.
        std::string name = "section-number-" + std::to_string(100000 + i);
        text += "[" + name + "]\r\nk=" + std::to_string(i) + "\r\n";
        out += name + "\n";
    }
    // Guards the test itself: with fewer or shorter names the list could drop to 64 KiB or less
    // and no longer test a large one.
    ASSERT_GT(out.size(), 64u * 1024u);
    writeFile(folder.file("big.ini"), text);
    expectDone(runTool({"sections", "big.ini"}, folder.path()), out);
}

TEST(IniTool, EraseLeavesAnEmptyFile) {
    TempFolder folder;
    writeFile(folder.file("f.ini"), "[s]\r\nk=1\r\n");
    expectDone(runTool({"erase", "f.ini"}, folder.path()), "");
    EXPECT_TRUE(fileExists(folder.file("f.ini")));
    EXPECT_EQ(readFile(folder.file("f.ini")), "");
    // Erasing a file that does not exist succeeds and creates it empty.
    expectDone(runTool({"erase", "new.ini"}, folder.path()), "");
    EXPECT_TRUE(fileExists(folder.file("new.ini")));
    // An empty file has no sections and that is no error, unlike a missing file.
    expectDone(runTool({"sections", "f.ini"}, folder.path()), "");
}

TEST(IniTool, WhatCannotBeWrittenFailsWithAMessage) {
    TempFolder folder;
    writeFile(folder.file("f.ini"), "[s]\r\nk=1\r\n");
    // These calls are well formed and fail only at the work, hence exit code 1. The "." is a
    // folder, not a file. With "k=" in front, the long values would make lines of 1024 and 1022
    // characters before the line break, the second one in a section that is not there yet.
    const std::vector<std::vector<std::string>> failing = {
        {"set", "no-such-folder/f.ini", "s", "k", "v"},
        {"set-int", "no-such-folder/f.ini", "s", "k", "1"},
        {"set-float", "no-such-folder/f.ini", "s", "k", "1.5"},
        {"erase", "no-such-folder/f.ini"},
        {"erase", "."},
        {"set", "f.ini", "s", "k", std::string(1022, 'v')},
        {"set", "f.ini", "new", "k", std::string(1020, 'v')},
        {"get", folder.file(std::string(250, 'n')), "s", "k"},
    };
    for (const auto& args : failing) {
        // The path is cut to 40 characters to keep the trace short for the very long file name.
        SCOPED_TRACE(args[0] + " " + args[1].substr(0, 40));
        RunResult result = runTool(args, folder.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        // The message must begin with the sub-command that failed; the rest depends on the cause.
        EXPECT_EQ(result.err.rfind("gamekit: ini " + args[0] + ": ", 0), 0u) << result.err;
        EXPECT_EQ(result.err.find("usage"), std::string::npos);
    }
    // Checked after all the calls: the refused values left the old content whole, and the failed
    // writes made no folder.
    EXPECT_EQ(readFile(folder.file("f.ini")), "[s]\r\nk=1\r\n");
    EXPECT_FALSE(fileExists(folder.file("no-such-folder")));
}

TEST(IniTool, WrongArgumentsAreUsageErrorsAndWriteNothing) {
    // The integers are one past each end of the 32-bit range, 2147483647 and -2147483648. 1e39
    // would fit a double but is above the largest float, about 3.4e38. Names are limited by the
    // form of the file: key a=b with value v would give the line a=b=v, where nothing marks which
    // '=' ends the key.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "missing sub-command"},
        {{"frobnicate", "f.ini"}, "unknown sub-command 'frobnicate'"},
        {{"get", "f.ini", "s"}, "expected FILE SECTION KEY"},
        {{"get-int", "f.ini", "s", "k", "extra"}, "expected FILE SECTION KEY"},
        {{"set", "f.ini", "s", "k"}, "expected FILE SECTION KEY VALUE"},
        {{"set-int", "f.ini", "s", "k"}, "expected FILE SECTION KEY N"},
        {{"sections"}, "expected FILE"},
        {{"erase", "f.ini", "g.ini"}, "expected FILE"},
        {{"set-int", "f.ini", "s", "k", "abc"}, "'abc' is not a 32-bit integer"},
        {{"set-int", "f.ini", "s", "k", "12abc"}, "'12abc' is not a 32-bit integer"},
        {{"set-int", "f.ini", "s", "k", ""}, "'' is not a 32-bit integer"},
        {{"set-int", "f.ini", "s", "k", "2147483648"}, "is not a 32-bit integer"},
        {{"set-int", "f.ini", "s", "k", "-2147483649"}, "is not a 32-bit integer"},
        {{"set-float", "f.ini", "s", "k", "abc"}, "'abc' is not a finite number"},
        {{"set-float", "f.ini", "s", "k", "1e39"}, "is not a finite number"},
        {{"set-float", "f.ini", "s", "k", "nan"}, "is not a finite number"},
        {{"set", "f.ini", "s", "k", "two\nlines"}, "must not hold a line break"},
        {{"set", "f.ini", "s\r", "k", "v"}, "must not hold a line break"},
        {{"set-int", "f.ini", "s", "k\n", "1"}, "must not hold a line break"},
        {{"set", "f.ini", "", "k", "v"}, "SECTION must not be empty"},
        {{"set", "f.ini", "a]b", "k", "v"}, "SECTION must not hold ']'"},
        {{"set", "f.ini", "s", "", "v"}, "KEY must not be empty"},
        {{"set", "f.ini", "s", "a=b", "v"}, "KEY must not hold '='"},
        {{"set", "f.ini", "s", "[k", "v"}, "KEY must not begin with '['"},
        {{"set", "f.ini", "s", " k", "v"}, "neither begin nor end with a blank"},
        {{"set", "f.ini", "s", "k\t", "v"}, "neither begin nor end with a blank"},
        {{"set", "f.ini", "s", "k", "=v"}, "VALUE must not begin with '=' or a blank"},
        {{"set", "f.ini", "s", "k", " v"}, "VALUE must not begin with '=' or a blank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new folder for each case, so the last check really speaks of this call.
        TempFolder folder;
        RunResult result = runTool(c.args, folder.path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // One line, pointing at the help.
        EXPECT_NE(result.err.find("; see 'gamekit ini --help'\n"), std::string::npos);
        // This holds for the arguments with a line break too, so the message may not repeat such a
        // text as it was given.
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        // The arguments are refused before anything is written: not even an empty f.ini is left.
        EXPECT_FALSE(fileExists(folder.file("f.ini")));
    }
}

TEST(IniTool, HelpListsEverySubCommand) {
    TempFolder folder;
    // Directly after the group, the bare word "help" works like the options; further on it is an
    // ordinary operand, as the end of this test shows.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"help"}}) {
        RunResult result = runTool(args, folder.path());
        EXPECT_EQ(result.exitCode, 0);
        // The blank after each name keeps "get " from being satisfied by the line of get-int.
        for (const char* line : {"get ", "get-int ", "get-float ", "set ", "set-int ", "set-float ",
                                 "sections ", "erase "}) {
            EXPECT_NE(result.out.find(std::string("  gamekit ini ") + line), std::string::npos)
                << line;
        }
    }
    // A sub-command's help is its own, wherever --help stands.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"erase", "-h"}, {"erase", "f.ini", "--help"}}) {
        RunResult result = runTool(args, folder.path());
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.out.find("  gamekit ini erase FILE"), std::string::npos);
        // The line of another sub-command would mean that the help of the whole group was printed.
        EXPECT_EQ(result.out.find("  gamekit ini get "), std::string::npos);
    }
    // "help" in the place of FILE is a file name.
    writeFile(folder.file("help"), "[a]\r\n");
    expectDone(runTool({"sections", "help"}, folder.path()), "a\n");
}

}  // namespace
}  // namespace gamekit::testing
