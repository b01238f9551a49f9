// The man pages that the build makes of the tool's help: the sections a man page has, every
// option of the group's tables, and lines that fit 80 columns as man shows them.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tools/commands.h"

namespace gamekit::testing {
namespace {

#ifdef GAMEKIT_MAN_FOLDER

// roff's escapes as man shows them.
std::string shown(std::string text) {
    for (const auto& [escape, plain] : std::vector<std::pair<std::string, std::string>>{
             {"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}}) {
        for (std::size_t at = text.find(escape); at != std::string::npos;
             at = text.find(escape, at + plain.size())) {
            text.replace(at, escape.size(), plain);
        }
    }
    return text;
}

TEST(ManPages, HaveTheSectionsOfAManPageAndFitEightyColumns) {
    const std::vector<std::string> sections = {"NAME",     "SYNOPSIS",    "DESCRIPTION",
                                               "OPTIONS",  "EXIT STATUS", "ENVIRONMENT",
                                               "EXAMPLES", "SEE ALSO"};
    std::vector<const cli::Group*> pages = {nullptr};
    pages.insert(pages.end(), cli::kGroups.begin(), cli::kGroups.end());
    for (const cli::Group* group : pages) {
        const std::string name =
            group == nullptr ? "gamekit" : std::string("gamekit-") + group->name;
        SCOPED_TRACE(name);
        const std::string path = std::string(GAMEKIT_MAN_FOLDER) + "/" + name + ".1";
        ASSERT_TRUE(fileExists(path));
        const std::string page = readFile(path);
        std::vector<std::string> found;
        std::string options;  // the text of the OPTIONS section, as shown
        bool inOptions = false;
        bool unfilled = false;
        std::istringstream lines(page);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(".SH ", 0) == 0) {
                found.push_back(line.substr(4));
                inOptions = found.back() == "OPTIONS";
                continue;
            }
            if (line == ".nf" || line == ".fi") unfilled = line == ".nf";
            if (line.rfind(".", 0) == 0) continue;  // a request, no text
            // Lines that man shows as they stand (the rest it fills), indented by 7 columns.
            if (unfilled) {
                EXPECT_LE(7 + shown(line).size(), 80u) << line;
            }
            if (inOptions) options += shown(line) + "\n";
        }
        EXPECT_EQ(found, sections);
        if (group == nullptr) continue;
        for (const cli::SubCommand& command : group->commands) {
            for (const cli::Option& option : command.options) {
                EXPECT_NE(options.find("\n  " + std::string(option.name)), std::string::npos)
                    << command.name << " " << option.name << "\n"
                    << options;
            }
        }
    }
}

#else

TEST(ManPages, HaveTheSectionsOfAManPageAndFitEightyColumns) {
    GTEST_SKIP() << "this build makes no man pages (a cross build cannot run its tool)";
}

#endif

}  // namespace
}  // namespace gamekit::testing
