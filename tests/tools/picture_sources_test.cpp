// Pictures from other programs through gamekit picture as a user runs it: CMYK and YCCK JPEG
// files made by ImageMagick and Pillow (small files kept beside this test with Pillow's own
// red, green, blue decode of each, made by fixtures/make_cmyk_fixtures.sh).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

Bytes readBytes(const std::string& path) {
    const std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

std::string fixture(const std::string& name) {
    return std::string(GAMEKIT_PICTURE_FIXTURES) + "/" + name;
}

::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

// Where two pictures of red, green, blue bytes differ by more than 1 in a channel.
::testing::AssertionResult withinOne(const Bytes& got, const Bytes& expected, int width) {
    if (got.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << got.size() << " bytes, not the " << expected.size() << " expected";
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (std::abs(got[k] - expected[k]) > 1) {
            const std::size_t pixel = k / 3;
            return ::testing::AssertionFailure()
                   << "pixel (" << pixel % width << ", " << pixel / width << ") channel " << k % 3
                   << ": " << int{got[k]} << ", not " << int{expected[k]};
        }
    }
    return ::testing::AssertionSuccess();
}

class PictureSources : public ::testing::Test {
  protected:
    RunResult gamekit(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {GAMEKIT_TOOL_PATH, "picture"});
        return run(arguments, "", folder_.path(),
                   {"GAMEKIT_DESKTOP=" + folder_.path() + "/desktop"});
    }

    // The file the tool wrote, after a run that must succeed silently.
    Bytes converted(const std::vector<std::string>& arguments, const std::string& out) {
        const RunResult result = gamekit(arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        return readBytes(folder_.file(out));
    }

    TempFolder folder_;
};

struct InkFile {
    const char* name;
    const char* model;
};
const InkFile kInkFiles[] = {
    {"cmyk-pillow", "CMYK"},
    {"ycck-imagemagick", "YCCK"},
    {"ycck-imagemagick-progressive", "YCCK"},
};

TEST_F(PictureSources, CmykAndYcckJpegsComeOutAsPillowDecodesThem) {
    for (const InkFile& f : kInkFiles) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = fixture(std::string(f.name) + ".jpg");
        const Bytes expected = readBytes(fixture(std::string(f.name) + ".rgb"));
        ASSERT_EQ(expected.size(), 16u * 8 * 3);
        // At its own size (the way that decodes straight into the output), scaled to the same
        // size, and dithered to 8 bits (no change): each takes the four components as ink.
        EXPECT_TRUE(withinOne(converted({"convert", jpeg, "a.raw", "--layout", "rgb888"}, "a.raw"),
                              expected, 16));
        EXPECT_TRUE(withinOne(
            converted({"convert", jpeg, "b.raw", "--layout", "rgb888", "--size", "16x8"}, "b.raw"),
            expected, 16));
        Bytes tga = converted({"convert", jpeg, "c.tga"}, "c.tga");
        ASSERT_EQ(tga.size(), 18u + expected.size());
        Bytes rgb(tga.begin() + 18, tga.end());
        for (std::size_t p = 0; p < rgb.size(); p += 3) std::swap(rgb[p], rgb[p + 2]);
        EXPECT_TRUE(withinOne(rgb, expected, 16));
        // The screen bitmap: 54 bytes of headers, rows of 48 bytes, blue first.
        const Bytes bmp = converted({"bitmap", jpeg, "d.bmp"}, "d.bmp");
        ASSERT_EQ(bmp.size(), 54u + expected.size());
        Bytes screen(bmp.begin() + 54, bmp.end());
        for (std::size_t p = 0; p < screen.size(); p += 3) std::swap(screen[p], screen[p + 2]);
        EXPECT_TRUE(withinOne(screen, expected, 16));
    }
}

TEST_F(PictureSources, InfoNotesThatTheGameSeesFourRawComponents) {
    for (const InkFile& f : kInkFiles) {
        SCOPED_TRACE(f.name);
        const std::string jpeg = fixture(std::string(f.name) + ".jpg");
        const RunResult result = gamekit({"info", jpeg});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "jpeg 16 8 32\n");
        EXPECT_TRUE(contains(result.err,
                             "gamekit: picture info: " + jpeg + ": note: a " + f.model + " JPEG"));
        EXPECT_TRUE(contains(result.err, "hands the four components through as they are"));
    }
}

}  // namespace
}  // namespace gamekit::testing
