// gamekit used as a user would: help and usage errors.
#include <gtest/gtest.h>

#include "tests/common/test_support.h"

namespace gamekit::testing {
namespace {

TEST(Gamekit, HelpListsEveryGroupAndUsageErrorsExitTwo) {
    RunResult help = run({GAMEKIT_TOOL_PATH, "help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* group : {"gamekit ini", "gamekit pack", "gamekit picture", "gamekit window"}) {
        EXPECT_NE(help.out.find(group), std::string::npos) << group;
    }
    EXPECT_EQ(run({GAMEKIT_TOOL_PATH}).exitCode, 2);
    RunResult unknown = run({GAMEKIT_TOOL_PATH, "frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command"), std::string::npos);
}

}  // namespace
}  // namespace gamekit::testing
