// What the picture commands' tests share: runs of `gamekit picture` in a folder of their own,
// with a desktop of their own for the bitmap's window, and the files those runs write.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {

class PictureToolTest : public ::testing::Test {
  protected:
    RunResult gamekit(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {GAMEKIT_TOOL_PATH, "picture"});
        return run(arguments, "", folder_.path(),
                   {"GAMEKIT_DESKTOP=" + desktop_.path() + "/desktop"});
    }

    // The file that a run wrote, which must succeed with nothing on standard output and only
    // the line expected (none by default) on standard error.
    Bytes converted(const std::vector<std::string>& arguments, const std::string& out,
                    const std::string& expectedErr = "") {
        const RunResult result = gamekit(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, expectedErr);
        return readBytes(folder_.file(out));
    }

    TempFolder folder_;
    TempFolder desktop_;  // the bitmap's window, away from every other test's
};

// The header of a TGA file as the tool writes it: uncompressed true colour, top row first.
inline Bytes writtenTgaHeader(int width, int height, int bits) {
    TgaFields fields;
    fields.width = static_cast<std::uint16_t>(width);
    fields.height = static_cast<std::uint16_t>(height);
    fields.bits = static_cast<std::uint8_t>(bits);
    fields.descriptor = 0x20;
    return tgaHeader(fields);
}

// Whether the text holds the part, saying which is missing where it does not.
inline ::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

}  // namespace gamekit::testing
