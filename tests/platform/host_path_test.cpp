// The one mapping between handheld and host paths on a POSIX host: backslashes and slashes
// swapped, a relative host path taken in the current folder, and nothing else changed (the
// system follows "." and ".." parts as it would the host path).
#include "gamekit/platform/host_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

TEST(HostPaths, AHandheldPathIsTheHostPathWithSlashes) {
    struct Case {
        const char* handheld;
        std::string host;
    };
    const Case cases[] = {
        {"\\Storage Card\\Game\\game.ini", "/Storage Card/Game/game.ini"},
        {"\\home\\ann/game/options.ini", "/home/ann/game/options.ini"},
        {"relative\\name", "relative/name"},
        {"\\x\\\\.\\..\\a.ini", "/x//./../a.ini"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handheld);
        EXPECT_EQ(hostPathOf(c.handheld), c.host);
    }
    EXPECT_EQ(hostPathOf(nullptr), "");
}

TEST(HostPaths, AHostPathBecomesAHandheldAbsolutePathAsItIs) {
    TempFolder folder;
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);
    // As the system names the current folder, links in the temporary folder's path resolved.
    char current[4096];
    ASSERT_NE(getcwd(current, sizeof current), nullptr);
    const std::string here = handheld(current);
    struct Case {
        std::string host;
        std::string handheld;
    };
    const Case cases[] = {
        {"a.ini", here + "\\a.ini"},
        {"./a.ini", here + "\\.\\a.ini"},
        {"sub/../a.ini", here + "\\sub\\..\\a.ini"},
        {"", here + "\\"},
        {"/x//a.ini", "\\x\\\\a.ini"},
        {"/", "\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(handheldPathOf(c.host), c.handheld);
    }
    ASSERT_EQ(chdir(before), 0);
}

}  // namespace
}  // namespace gamekit::testing
