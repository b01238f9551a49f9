// Pictures from other programs through gamekit picture as a user runs it: CMYK and YCCK JPEG
// files made by ImageMagick and Pillow (small files kept beside this test with Pillow's own
// red, green, blue decode of each, made by fixtures/make_cmyk_fixtures.sh), files whose name
// says another kind than their content, and what the decoders say of damaged files.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/tools/picture_tool.h"

namespace gamekit::testing {
namespace {

std::string fixture(const std::string& name) {
    return std::string(GAMEKIT_PICTURE_FIXTURES) + "/" + name;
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

class PictureSources : public PictureToolTest {
  protected:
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

// A PNG file of red, green, blue (and alpha) rows through libpng's simplified writer.
Bytes pngOf(const Bytes& pixels, int width, int height, bool alpha) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    Bytes file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, nullptr);
    png_image_free(&image);
    file.resize(size);
    return file;
}

// Every line of standard error starts with the command's own prefix.
::testing::AssertionResult allPrefixed(const std::string& err, const std::string& command) {
    std::string::size_type at = 0;
    while (at < err.size()) {
        const std::string::size_type end = err.find('\n', at);
        const std::string line = err.substr(at, end - at);
        if (line.rfind("gamekit: picture " + command + ": ", 0) != 0) {
            return ::testing::AssertionFailure() << "a line of its own: \"" << line << "\"";
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return ::testing::AssertionSuccess();
}

TEST_F(PictureSources, TheKindComesFromTheContentAndInfoTellsTheGamesClass) {
    const Bytes rgb = {200, 10, 20, 30, 40, 50};
    writeBytes(folder_.file("png.jpg"), pngOf(rgb, 2, 1, false));
    writeBytes(folder_.file("png.dat"), pngOf(rgb, 2, 1, false));
    writeBytes(folder_.file("jpeg.tga.jpg"), encodeJpeg(testPattern(4, 2, 3), 4, 2, 3));
    writeBytes(folder_.file("jpeg.jpeg"), encodeJpeg(testPattern(4, 2, 3), 4, 2, 3));
    writeBytes(folder_.file("jpeg.png"), encodeJpeg(testPattern(4, 2, 3), 4, 2, 3));
    TgaFields fields;
    fields.width = 2;
    fields.height = 1;
    writeBytes(folder_.file("tga.tga.jpg"), tgaFile(fields, {}, {20, 10, 200, 50, 40, 30}));
    struct Case {
        const char* name;
        const char* line;
        const char* note;  // on standard error; empty: nothing there
    };
    const Case cases[] = {
        {"png.jpg", "png 2 1 24\n", "the picture layer reads TGA and JPEG, not PNG"},
        {"png.dat", "png 2 1 24\n", "the picture layer reads TGA and JPEG, not PNG"},
        // The game's rule takes ".tga" first: it reads this TGA file.
        {"tga.tga.jpg", "tga 2 1 24\n",
         "note: named as a JPEG file, but it is a TGA picture, and the game reads it as one: it "
         "makes a TgaImage"},
        {"jpeg.tga.jpg", "jpeg 4 2 24\n",
         "note: the game makes a TgaImage for this name (createImageForFile looks for \".tga\", "
         "then \".jpg\", anywhere in the name), which cannot read it: it is a JPEG picture"},
        {"jpeg.jpeg", "jpeg 4 2 24\n", "note: the game makes no picture of this name"},
        {"jpeg.png", "jpeg 4 2 24\n", "note: the game makes no picture of this name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult info = gamekit({"info", c.name});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out, c.line);
        EXPECT_TRUE(contains(info.err, c.note));
        EXPECT_TRUE(allPrefixed(info.err, "info"));
        // Converted by what it holds, without a word.
        const RunResult convert = gamekit({"convert", c.name, "out.raw", "--layout", "rgb888"});
        EXPECT_EQ(convert.exitCode, 0) << convert.err;
        EXPECT_EQ(convert.err, "");
        const RunResult bitmap = gamekit({"bitmap", c.name, "out.bmp"});
        EXPECT_EQ(bitmap.exitCode, 0) << bitmap.err;
        EXPECT_EQ(bitmap.err, "");
    }
    EXPECT_EQ(converted({"convert", "png.jpg", "png.raw", "--layout", "rgb888"}, "png.raw"), rgb);
    EXPECT_EQ(converted({"convert", "tga.tga.jpg", "tga.raw", "--layout", "rgb888"}, "tga.raw"),
              rgb);
    // Named as the game names it, a picture gets no note of its name.
    writeBytes(folder_.file("plain.jpg"), encodeJpeg(testPattern(4, 2, 3), 4, 2, 3));
    writeBytes(folder_.file("plain.tga"), tgaFile(fields, {}, {20, 10, 200, 50, 40, 30}));
    for (const char* name : {"plain.jpg", "plain.tga"}) {
        const RunResult info = gamekit({"info", name});
        EXPECT_EQ(info.exitCode, 0);
        EXPECT_EQ(info.err, "") << name;
    }
}

TEST_F(PictureSources, TheDecodersWordsComeInTheToolsOwnLines) {
    writeBytes(folder_.file("zeros.jpg"), Bytes(3000, 0));
    Bytes cut = encodeJpeg(testPattern(64, 64, 3), 64, 64, 3);
    cut.resize(cut.size() / 2);
    writeBytes(folder_.file("cut.jpg"), cut);
    Bytes shortPng = pngOf(Bytes(3 * 64 * 64, 7), 64, 64, false);
    shortPng.resize(60);
    writeBytes(folder_.file("short.png"), shortPng);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        const char* said;
    };
    const Case cases[] = {
        {{"info", "zeros.jpg"},
         1,
         "zeros.jpg: cannot be decoded as a JPEG picture: Not a JPEG file: starts with 0x00 0x00"},
        {{"convert", "zeros.jpg", "out.tga"},
         1,
         "zeros.jpg: cannot be decoded as a JPEG picture: Not a JPEG file: starts with 0x00 0x00"},
        {{"bitmap", "zeros.jpg", "out.bmp"},
         1,
         "zeros.jpg: cannot be decoded as a JPEG picture: Not a JPEG file: starts with 0x00 0x00"},
        // Decoded as far as it goes, with a warning: straight into the output, and scaled.
        {{"convert", "cut.jpg", "out.tga"}, 0, "cut.jpg: warning: Premature end of JPEG file"},
        {{"convert", "cut.jpg", "out.tga", "--size", "32x32"},
         0,
         "cut.jpg: warning: Premature end of JPEG file"},
        {{"bitmap", "cut.jpg", "out.bmp"}, 0, "cut.jpg: warning: Premature end of JPEG file"},
        // libpng's word for a file that ends early, not a made-up one.
        {{"convert", "short.png", "out.tga"},
         1,
         "short.png: not decoded as a PNG picture: Read Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0] + " " + c.arguments[1]);
        const RunResult result = gamekit(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(contains(result.err, "gamekit: picture " + c.arguments[0] + ": " + c.said));
        EXPECT_TRUE(allPrefixed(result.err, c.arguments[0]));
    }
}

}  // namespace
}  // namespace gamekit::testing
