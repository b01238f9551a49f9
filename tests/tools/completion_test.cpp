// The bash completion of gamekit, tools/gamekit.bash, run in bash and checked against the
// tool's own tables: every group, sub-command, option and picture layout that the tool takes
// is offered, and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tools/commands.h"

namespace gamekit::testing {
namespace {

using Words = std::set<std::string>;

// What the completion offers for the words typed, the last one being completed, in a folder
// that holds the files named (and folders, for names ending in '/').
Words offered(const std::vector<std::string>& words, const std::vector<std::string>& files = {}) {
    TempFolder folder;  // empty but for those: file names offered would be the folder's
    for (const std::string& file : files) {
        if (file.back() == '/') {
            std::filesystem::create_directories(folder.file(file));
        } else {
            writeFile(folder.file(file), "");
        }
    }
    std::vector<std::string> argv = {
        "/bin/bash", "-c",
        // _gamekit's own status is compgen's, 1 when nothing matches.
        std::string("source '") + GAMEKIT_COMPLETION_PATH +
            "' && COMP_WORDS=(\"$@\") && COMP_CWORD=$(($# - 1)); _gamekit; "
            "printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash"};
    argv.insert(argv.end(), words.begin(), words.end());
    const RunResult result = run(argv, "", folder.path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    Words out;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty()) out.insert(line);
    }
    return out;
}

TEST(Completion, OffersWhatTheToolsTablesHold) {
    Words groups;
    for (const cli::Group* group : cli::kGroups) groups.insert(group->name);
    Words first = groups;
    first.insert({"help", "--help", "--version"});
    EXPECT_EQ(offered({"gamekit", ""}), first);
    EXPECT_EQ(offered({"gamekit", "help", ""}), groups);

    for (const cli::Group* group : cli::kGroups) {
        SCOPED_TRACE(group->name);
        Words commands = {"--help"};
        for (const cli::SubCommand& command : group->commands) commands.insert(command.name);
        EXPECT_EQ(offered({"gamekit", group->name, ""}), commands);
        for (const cli::SubCommand& command : group->commands) {
            SCOPED_TRACE(command.name);
            Words options = {"--help", "--"};
            for (const cli::Option& option : command.options) options.insert(option.name);
            EXPECT_EQ(offered({"gamekit", group->name, command.name, "-"}), options);
            // An option's value is not one of the options.
            for (const cli::Option& option : command.options) {
                if (!option.takesValue) continue;
                const Words values =
                    offered({"gamekit", group->name, command.name, option.name, ""});
                for (const cli::Option& other : command.options) {
                    EXPECT_EQ(values.count(other.name), 0u) << option.name;
                }
            }
        }
    }

    const std::vector<std::string> layouts = cli::convertLayoutNames();
    EXPECT_EQ(offered({"gamekit", "picture", "convert", "in.tga", "out", "--layout", ""}),
              Words(layouts.begin(), layouts.end()));
    const std::vector<std::string> bitmapLayouts = cli::bitmapLayoutNames();
    EXPECT_EQ(offered({"gamekit", "picture", "bitmap", "in.tga", "out.bmp", "--layout", ""}),
              Words(bitmapLayouts.begin(), bitmapLayouts.end()));

    // After "help GROUP", the group's sub-commands.
    for (const cli::Group* group : cli::kGroups) {
        SCOPED_TRACE(group->name);
        Words commands;
        for (const cli::SubCommand& command : group->commands) commands.insert(command.name);
        EXPECT_EQ(offered({"gamekit", "help", group->name, ""}), commands);
    }
}

// A value given as --opt=value, whether bash splits the word at the '=' or not.
TEST(Completion, CompletesTheValueOfAnOptionGivenWithItsEqualsSign) {
    Words tga;
    Words tgaWithOption;
    for (const std::string& layout : cli::convertLayoutNames()) {
        if (layout.rfind("tga", 0) != 0) continue;
        tga.insert(layout);
        tgaWithOption.insert("--layout=" + layout);
    }
    const std::vector<std::string> convert = {"gamekit", "picture", "convert", "in.tga", "out"};
    const struct {
        std::vector<std::string> tail;
        Words expected;
    } cases[] = {
        {{"--layout", "=", "tg"}, tga},
        {{"--layout=tg"}, tgaWithOption},
        {{"--layout", "tg"}, tga},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = convert;
        words.insert(words.end(), c.tail.begin(), c.tail.end());
        SCOPED_TRACE(words.back());
        EXPECT_EQ(offered(words), c.expected);
    }
    const std::vector<std::string> layouts = cli::convertLayoutNames();
    std::vector<std::string> words = convert;
    words.insert(words.end(), {"--layout", "="});
    EXPECT_EQ(offered(words), Words(layouts.begin(), layouts.end()));
    EXPECT_EQ(offered({"gamekit", "pack", "create", "o.pak", "-C", "my"}, {"my assets/", "my.txt"}),
              Words{"my assets"});
}

// A file name with blanks is one word, not one a blank.
TEST(Completion, CompletesFileNamesWithBlanks) {
    const std::vector<std::string> files = {"title screen.tga", "title screen.jpg", "other.tga"};
    EXPECT_EQ(offered({"gamekit", "picture", "info", "ti"}, files),
              (Words{"title screen.tga", "title screen.jpg"}));
    EXPECT_EQ(offered({"gamekit", "pack", "create", "out.pak", "title s"}, files),
              (Words{"title screen.tga", "title screen.jpg"}));
}

}  // namespace
}  // namespace gamekit::testing
