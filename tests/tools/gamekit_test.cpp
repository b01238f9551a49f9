// gamekit used as a user would: help, the version, and the conventions every group keeps
// (options anywhere, --opt=value, --, one-line usage errors).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tools/commands.h"

namespace gamekit::testing {
namespace {

// Runs the built tool as a child process and judges it by exit code, output and error text, for
// the conventions that its command groups share. gamekit() puts the tool's path before the
// arguments and hands them to run(); the one test that must set environment variables calls run()
// itself. Tests that touch files make a TempFolder and pass it as the working folder, so relative
// names in a call land there. Expected names come partly from kCommands, kept by hand, and partly
// from cli::kGroups, the tables of tools/commands.h. Exit code 2 stands for a wrong call, 1 for
// work that was refused or failed.
RunResult gamekit(std::vector<std::string> arguments, const std::string& folder = "") {
    arguments.insert(arguments.begin(), GAMEKIT_TOOL_PATH);
    return run(arguments, "", folder);
}

TEST(Gamekit, HelpListsEveryGroupAndUsageErrorsExitTwo) {
    RunResult help = gamekit({"help"});
    EXPECT_EQ(help.exitCode, 0);
    // The groups are spelled out instead of read from cli::kGroups, so a group that vanished from
    // both the tables and the help would still fail here.
    for (const char* group : {"gamekit ini", "gamekit pack", "gamekit picture", "gamekit window"}) {
        EXPECT_NE(help.out.find(group), std::string::npos) << group;
    }
    // A call without arguments is a usage error, not a request for help, so it must not exit 0.
    EXPECT_EQ(gamekit({}).exitCode, 2);
    RunResult unknown = gamekit({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);
}

TEST(Gamekit, VersionIsOneLine) {
    for (const char* option : {"--version", "version"}) {
        const RunResult version = gamekit({option});
        EXPECT_EQ(version.exitCode, 0);
        // rfind with position 0 can match only at the very start, which makes it a prefix test: it
        // gives 0 or npos. The other tests use the same form.
        EXPECT_EQ(version.out.rfind("gamekit ", 0), 0u) << version.out;
        // The first line break must also be the last character. Empty output would satisfy this
        // too, since 0 - 1 wraps round to npos, so the prefix check above has to stay.
        EXPECT_EQ(version.out.find('\n'), version.out.size() - 1);
        EXPECT_EQ(version.err, "");
    }
}

// Kept by hand: the next test covers a new sub-command only once it is added here. The order
// inside a group does not matter.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCommands = {
    {"ini", {"get", "get-int", "get-float", "set", "set-int", "set-float", "sections", "erase"}},
    {"pack", {"create", "list", "cat", "extract"}},
    {"picture", {"info", "convert", "bitmap"}},
    {"window", {"hold", "list"}},
};

TEST(Gamekit, EveryHelpExitsZeroWithJustThatHelp) {
    for (const auto& [group, commands] : kCommands) {
        SCOPED_TRACE(group);
        const RunResult groupHelp = gamekit({group, "--help"});
        EXPECT_EQ(groupHelp.exitCode, 0);
        EXPECT_EQ(groupHelp.err, "");
        // Whole outputs are compared, so the three ways to ask for a group's help must agree to
        // the byte.
        EXPECT_EQ(gamekit({"help", group}).out, groupHelp.out);
        EXPECT_EQ(gamekit({group, "-h"}).out, groupHelp.out);
        for (const std::string& command : commands) {
            SCOPED_TRACE(command);
            // The two leading spaces match the indent of the synopsis lines. In the group's help
            // this is only a prefix search: the line for "ini get" is also found in "ini get-int".
            // The check on the character after it, further down, is the strict one.
            const std::string line = "  gamekit " + group + " " + command;
            EXPECT_NE(groupHelp.out.find(line), std::string::npos);
            // The sub-command's help names it and no other, whatever stands around --help.
            for (const std::vector<std::string>& call :
                 {std::vector<std::string>{group, command, "--help"},
                  {group, command, "some", "operands", "-h"},
                  {group, command, "--no-such-option", "--help"},
                  {"help", group, command}}) {
                const RunResult help = gamekit(call);
                EXPECT_EQ(help.exitCode, 0);
                EXPECT_EQ(help.err, "");
                const std::string::size_type at = help.out.find(line);
                ASSERT_NE(at, std::string::npos) << help.out;
                // Tells "get" from "get-int": after the name must come a space or the end of the
                // line, not a dash. Should the text end right there, indexing at size() gives a
                // NUL and the check fails without reading past the end.
                EXPECT_TRUE(help.out[at + line.size()] == ' ' ||
                            help.out[at + line.size()] == '\n');
                for (const std::string& other : commands) {
                    if (other == command) continue;
                    // The trailing space keeps a shorter name from matching a longer one: while
                    // the help of get-int is tested, the search for "get " must not hit "get-int
                    // ".
                    EXPECT_EQ(help.out.find("  gamekit " + group + " " + other + " "),
                              std::string::npos)
                        << other;
                }
            }
        }
        // Help texts speak to users, not to printf.
        for (const char* jargon : {"%d", "%f", "%.9g", "%s"}) {
            EXPECT_EQ(groupHelp.out.find(jargon), std::string::npos) << jargon;
        }
    }
}

TEST(Gamekit, UsageErrorsAreOneLineNamingTheFaultAndTheHelp) {
    const struct {
        std::vector<std::string> call;
        // Looked for anywhere in the message, so a case may leave out the command's name, as
        // "--format takes 0 to 255" does.
        const char* fault;
        const char* group;  // of the hint
    } cases[] = {
        {{}, "missing GROUP", ""},
        {{"frobnicate"}, "unknown command 'frobnicate'", ""},
        {{"help", "frobnicate"}, "unknown group 'frobnicate'", ""},
        {{"ini"}, "ini: missing sub-command", "ini "},
        {{"ini", "get", "f.ini", "s"},
         "ini get: missing operands: expected FILE SECTION KEY",
         "ini "},
        {{"ini", "set", "f.ini", "s", "k", "v", "w"}, "ini set: unexpected operand 'w'", "ini "},
        {{"ini", "get", "--key=k", "f.ini", "s", "k"}, "ini get: unknown option '--key'", "ini "},
        {{"pack", "create", "out.pak", "a", "--format"},
         "pack create: --format needs a value",
         "pack "},
        {{"pack", "create", "out.pak", "a", "--format=300"}, "--format takes 0 to 255", "pack "},
        {{"pack", "list", "-C", "x"}, "pack list: unknown option '-C'", "pack "},
        {{"pack", "frobnicate"}, "pack: unknown sub-command 'frobnicate'", "pack "},
        {{"picture", "convert", "a.tga", "b.tga", "--size=0x0"},
         "picture convert: bad value '0x0' for --size",
         "picture "},
        {{"picture", "info", "a.tga", "--layout", "png"},
         "picture info: unknown option '--layout'",
         "picture "},
        {{"window", "hold", "game"}, "window hold: missing operands", "window "},
        {{"window", "list", "--all"}, "window list: unknown option '--all'", "window "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // None of the files named in the calls is created. Exit code 2 instead of 1 therefore
        // shows that a wrong call is reported as such even when its files are missing too.
        TempFolder folder;
        const RunResult result = gamekit(c.call, folder.path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.rfind("gamekit: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find(c.fault), std::string::npos) << result.err;
        // The group carries its own trailing space: "ini " gives "see 'gamekit ini --help'", and
        // the empty group gives "see 'gamekit --help'" without a double space.
        const std::string hint = std::string("; see 'gamekit ") + c.group + "--help'\n";
        // The distance from the last occurrence of the hint to the end equals the hint's length
        // only when the hint closes the message, line break included.
        EXPECT_EQ(result.err.size() - result.err.rfind(hint), hint.size()) << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
}

// Splitting at white space drops line breaks and indentation, so texts wrapped at different
// columns compare equal as long as their words do.
std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Every help fits 80 columns, and is broken only between words: each command's synopsis and
// description and each group's notes come out whole, word for word.
TEST(Gamekit, HelpFitsEightyColumnsAndKeepsEveryWord) {
    // Counts bytes without the line break: a line of 80 passes, one of 81 fails.
    const auto fits = [](const std::string& text) {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << line;
        }
    };
    // The words of the part must appear in the text as one unbroken run. A line break between two
    // words is harmless; a word lost, split by a hyphen or moved breaks the run. A part without
    // words is found in any text that has some.
    const auto holds = [](const std::string& text, const std::string& part) {
        const std::vector<std::string> all = wordsOf(text);
        const std::vector<std::string> wanted = wordsOf(part);
        EXPECT_NE(std::search(all.begin(), all.end(), wanted.begin(), wanted.end()), all.end())
            << part << "\n---\n"
            << text;
    };
    fits(gamekit({"help"}).out);
    // Walks the tool's own tables, so new groups and sub-commands are covered without a change
    // here.
    for (const cli::Group* group : cli::kGroups) {
        SCOPED_TRACE(group->name);
        const std::string groupHelp = gamekit({"help", group->name}).out;
        fits(groupHelp);
        holds(groupHelp, group->notes);
        for (const cli::SubCommand& command : group->commands) {
            SCOPED_TRACE(command.name);
            const std::string help = gamekit({"help", group->name, command.name}).out;
            fits(help);
            // Name, synopsis and description are joined before the search, so the help must print
            // them in this order with no other word between them.
            holds(help, std::string("gamekit ") + group->name + " " + command.name + " " +
                            command.synopsis + " " + command.description);
        }
    }
}

// A mistyped group, sub-command or option is answered with the nearest names; a word near
// none of them gets no guess.
TEST(Gamekit, MistypedNamesAreAnsweredWithTheNearest) {
    const struct {
        std::vector<std::string> call;
        const char* hint;  // empty: no guess
    } cases[] = {
        {{"pictrue"}, " (did you mean 'picture'?)"},
        {{"--verison"}, " (did you mean '--version'?)"},
        {{"help", "pakc"}, " (did you mean 'pack'?)"},
        {{"help", "pack", "lsit"}, " (did you mean 'list'?)"},
        {{"pack", "lsit", "p.pak"}, " (did you mean 'list'?)"},
        {{"ini", "get-flaot", "f.ini", "s", "k"}, " (did you mean 'get-float'?)"},
        {{"ini", "se", "f.ini", "s", "k", "v"}, " (did you mean 'set'?)"},
        {{"picture", "convert", "a.tga", "b.tga", "--szie", "2x2"}, " (did you mean '--size'?)"},
        {{"pack", "create", "o.pak", "a", "--fromat=1"}, " (did you mean '--format'?)"},
        {{"pack", "list", "--hlep"}, " (did you mean '--help'?)"},
        {{"frobnicate"}, ""},
        {{"pack", "frobnicate"}, ""},
        {{"picture", "convert", "a.tga", "b.tga", "--colour"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call.back());
        TempFolder folder;
        const RunResult result = gamekit(c.call, folder.path());
        EXPECT_EQ(result.exitCode, 2);
        // For a word near no name the message must not hold the phrase at all, not even with a
        // far-fetched guess.
        if (c.hint[0] == '\0') {
            EXPECT_EQ(result.err.find("did you mean"), std::string::npos) << result.err;
        } else {
            // Checking the hint together with the text that follows pins the guess to its place,
            // directly before the pointer to the help.
            EXPECT_NE(result.err.find(std::string(c.hint) + "; see 'gamekit "), std::string::npos)
                << result.err;
        }
    }
}

TEST(Gamekit, ABadSizeListsTheFormsItTakes) {
    // One size for each way to be wrong: both sides zero, no x, letters for numbers, no side
    // given, a side above 32767, and a side below -1. The last also begins with a dash and must
    // still be read as the value of --size.
    for (const char* size : {"0x0", "120", "axb", "x", "40000x1", "-2x5"}) {
        SCOPED_TRACE(size);
        TempFolder folder;
        const RunResult result =
            gamekit({"picture", "convert", "a.tga", "b.tga", "--size", size}, folder.path());
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(std::string("bad value '") + size +
                                  "' for --size: WxH, Wx or xH, each side 1 to 32767 or -1"),
                  std::string::npos)
            << result.err;
    }
}

// Every message of a sub-command, failures and notes alike, begins with its name.
TEST(Gamekit, EveryMessageBeginsWithItsCommand) {
    TempFolder folder;
    // A format 0 pack with one entry: the format byte, the size 1 in four bytes, the name "a" with
    // its NUL, and the data "x", 1 + 4 + 2 + 1 = 8 bytes. The length is passed because the text
    // would otherwise end at its first NUL.
    writeFile(folder.file("p.pak"), std::string("\0\1\0\0\0a\0x", 8));
    writeFile(folder.file("a.ini"), "[s]\r\nk=v\r\n");
    std::filesystem::create_directories(folder.file("open"));
    // Set in a step of its own, since the umask may take permissions away from a folder as it is
    // created. The two window cases name this folder through GAMEKIT_DESKTOP and must fail.
    std::filesystem::permissions(folder.file("open"), std::filesystem::perms::all);
    const std::string openDesktop = "GAMEKIT_DESKTOP=" + folder.file("open");
    const struct {
        std::vector<std::string> call;
        const char* command;
        std::vector<std::string> environment;
    } cases[] = {
        {{"pack", "list", "missing.pak"}, "pack list", {}},
        {{"pack", "list", "a.ini"}, "pack list", {}},
        {{"pack", "list", "p.pak", "p.pak", "p.pak", "p.pak"}, "pack list", {}},
        {{"pack", "cat", "p.pak", "missing"}, "pack cat", {}},
        {{"pack", "cat", "missing.pak", "a"}, "pack cat", {}},
        {{"pack", "extract", "-C", "out", "p.pak", "--", "missing"}, "pack extract", {}},
        {{"pack", "create", "new.pak", "missing"}, "pack create", {}},
        {{"ini", "get", "a.ini", "s", "missing"}, "ini get", {}},
        {{"ini", "sections", "missing.ini"}, "ini sections", {}},
        {{"window", "list"}, "window list", {openDesktop}},
        {{"window", "hold", "c", "t"}, "window hold", {openDesktop}},
        {{"picture", "info", "missing.tga"}, "picture info", {}},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& word : c.call) joined += word + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> argv = c.call;
        argv.insert(argv.begin(), GAMEKIT_TOOL_PATH);
        const RunResult result = run(argv, "", folder.path(), c.environment);
        // Only "not 0" is asked, because the cases mix wrong calls (four packs exit 2) with failed
        // work (a missing pack exits 1).
        EXPECT_NE(result.exitCode, 0);
        // Without any error text the loop below would check no line and pass.
        ASSERT_FALSE(result.err.empty());
        std::istringstream lines(result.err);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_EQ(line.rfind("gamekit: " + std::string(c.command) + ": ", 0), 0u) << line;
        }
    }
}

// The same work written with the options in every place and form gives the same result.
TEST(Gamekit, OptionsGoAnywhereAndInEitherForm) {
    TempFolder folder;
    writeFile(folder.file("a.txt"), "alpha");
    TgaFields fields;
    fields.width = 4;
    fields.height = 2;
    const Bytes tga = tgaFile(fields, {}, testPattern(4, 2, 3));
    writeFile(folder.file("in.tga"), std::string(tga.begin(), tga.end()));
    const struct {
        // Each inner list is one job spelled several ways. For the 4 x 2 picture, "2x" leaves the
        // height to the proportions, 2 * 2 / 4 = 1, so it equals "2x1"; and raw:2 with 5 bits at
        // 11, 6 at 5 and 5 at 0 describes rgb565.
        std::vector<std::vector<std::string>> calls;
        const char* output;
    } cases[] = {
        {{{"pack", "create", "--format", "1", "p.pak", "a.txt"},
          {"pack", "create", "p.pak", "--format=1", "a.txt"},
          {"pack", "create", "p.pak", "a.txt", "--format", "1"}},
         "p.pak"},
        {{{"picture", "convert", "--size", "2x1", "--layout", "raw:2", "--fields", "5@11,6@5,5@0",
           "in.tga", "out.raw"},
          {"picture", "convert", "in.tga", "--size=2x1", "out.raw", "--layout=rgb565"},
          {"picture", "convert", "in.tga", "out.raw", "--layout", "rgb565", "--size", "2x"}},
         "out.raw"},
    };
    for (const auto& c : cases) {
        std::string first;
        for (const auto& call : c.calls) {
            SCOPED_TRACE(call[0] + " " + call[1] + " " + call[2]);
            const RunResult result = gamekit(call, folder.path());
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const std::string out = readFile(folder.file(c.output));
            // The first spelling's output becomes the reference for the others of its case.
            if (first.empty()) first = out;
            EXPECT_EQ(out, first);
            // Removed so that a later call which wrote nothing could not pass on the file of the
            // one before. This also takes p.pak away, which is why it is created again after the
            // loop.
            std::remove(folder.file(c.output).c_str());
        }
    }
    // pack extract takes -C after its operands as well.
    ASSERT_EQ(gamekit({"pack", "create", "p.pak", "a.txt"}, folder.path()).exitCode, 0);
    ASSERT_EQ(gamekit({"pack", "extract", "p.pak", "-C", "out"}, folder.path()).exitCode, 0);
    EXPECT_EQ(readFile(folder.file("out/a.txt")), "alpha");
}

TEST(Gamekit, DoubleDashEndsTheOptions) {
    TempFolder folder;
    // A value and a key that begin with a dash are operands after --.
    ASSERT_EQ(gamekit({"ini", "set", "f.ini", "s", "--", "-k", "--not-an-option"}, folder.path())
                  .exitCode,
              0);
    // The key begins with a dash, so reading it back needs the -- as well.
    const RunResult got = gamekit({"ini", "get", "f.ini", "s", "--", "-k"}, folder.path());
    EXPECT_EQ(got.exitCode, 0) << got.err;
    EXPECT_EQ(got.out, "--not-an-option\n");
    // Negative numbers are never options.
    EXPECT_EQ(gamekit({"ini", "set-int", "f.ini", "s", "n", "-5"}, folder.path()).exitCode, 0);
    EXPECT_EQ(gamekit({"ini", "get-int", "f.ini", "s", "n"}, folder.path()).out, "-5\n");
    // A file named like an option, after --.
    writeFile(folder.file("--help"), "[a]\r\n");
    const RunResult sections = gamekit({"ini", "sections", "--", "--help"}, folder.path());
    EXPECT_EQ(sections.exitCode, 0);
    // The section's name, not a help text, proves that --help was taken as the file.
    EXPECT_EQ(sections.out, "a\n");
}

TEST(Gamekit, PackCreateTakesItsPathsFromTheFolderOfDashC) {
    TempFolder folder;
    std::filesystem::create_directories(folder.file("assets/gfx"));
    writeFile(folder.file("assets/gfx/title.tga"), "tga");
    writeFile(folder.file("assets/readme.txt"), "read me");
    ASSERT_EQ(
        gamekit({"pack", "create", "-C", "assets", "data.pak", "gfx/title.tga", "./readme.txt"},
                folder.path())
            .exitCode,
        0);
    RunResult listed = gamekit({"pack", "list", "data.pak"}, folder.path());
    EXPECT_EQ(listed.exitCode, 0);
    // Position 0 makes this the first entry: entries follow the order of the operands. 3 is the
    // size of "tga"; the offset after it is left open.
    EXPECT_EQ(listed.out.find("gfx/title.tga\t3\t"), 0u) << listed.out;
    // The line break in front ties the match to the start of a line, so the "./" of the operand
    // must be gone from the name.
    EXPECT_NE(listed.out.find("\nreadme.txt\t7\t"), std::string::npos) << listed.out;
    // The whole folder by ".", named from it.
    ASSERT_EQ(gamekit({"pack", "create", "all.pak", "-C", "assets", "."}, folder.path()).exitCode,
              0);
    EXPECT_EQ(gamekit({"pack", "cat", "all.pak", "gfx/title.tga"}, folder.path()).out, "tga");
    // Paths that would leave the folder are refused, and nothing is written.
    for (const char* outside : {"../assets/readme.txt", "/etc/hostname"}) {
        const RunResult refused =
            gamekit({"pack", "create", "-C", "assets", "bad.pak", outside}, folder.path());
        EXPECT_EQ(refused.exitCode, 1) << outside;
        EXPECT_NE(refused.err.find("must be relative and stay inside assets"), std::string::npos)
            << refused.err;
        // A refusal must come before the pack appears under its name, so no partial file may be
        // left.
        EXPECT_FALSE(fileExists(folder.file("bad.pak")));
    }
}

}  // namespace
}  // namespace gamekit::testing
