// gamekit picture convert and bitmap, run as a user would on TGA and JPEG files written here:
// the bytes of the TGA, raw and BMP files they write, their usage errors, and their failures,
// which leave no file behind and an existing output as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/tools/picture_tool.h"

namespace gamekit::testing {
namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

Bytes little(std::uint32_t value, int bytes) {
    Bytes out;
    for (int k = 0; k < bytes; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    return out;
}

// The 3 x 2 input picture, stored bottom row first: its top row is the second stored row.
const Bytes kStored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
const Bytes kUpright = {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9};

class PictureConvert : public PictureToolTest {
  protected:
    void SetUp() override {
        TgaFields fields;
        fields.width = 3;
        fields.height = 2;
        writeBytes(folder_.file("in.tga"), tgaFile(fields, {}, kStored));
    }
};

// Blue, green, red of each pixel as a 5-5-5 word.
Bytes toTga16(const Bytes& bgr) {
    Bytes out;
    for (std::size_t p = 0; p < bgr.size(); p += 3) {
        const int word = (bgr[p + 2] >> 3) << 10 | (bgr[p + 1] >> 3) << 5 | bgr[p] >> 3;
        out.push_back(static_cast<std::uint8_t>(word & 0xFF));
        out.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return out;
}

TEST_F(PictureConvert, WritesEachTgaLayoutTopRowFirst) {
    Bytes opaque;
    for (std::size_t p = 0; p < kUpright.size(); p += 3) {
        opaque.insert(opaque.end(), {kUpright[p], kUpright[p + 1], kUpright[p + 2], 0xFF});
    }
    Bytes bright(18);
    for (int k = 0; k < 18; ++k) bright[k] = static_cast<std::uint8_t>(kUpright[k] * 12);
    Bytes brightStored(18);
    for (int k = 0; k < 18; ++k) brightStored[k] = static_cast<std::uint8_t>(kStored[k] * 12);
    TgaFields fields;
    fields.width = 3;
    fields.height = 2;
    writeBytes(folder_.file("bright.tga"), tgaFile(fields, {}, brightStored));
    struct Case {
        std::vector<std::string> arguments;
        Bytes expected;
    };
    const Case cases[] = {
        {{"convert", "in.tga", "out.tga"}, concat(writtenTgaHeader(3, 2, 24), kUpright)},
        {{"convert", "in.tga", "out.tga", "--layout", "tga24"},
         concat(writtenTgaHeader(3, 2, 24), kUpright)},
        // The fourth byte is not a field: it keeps the fill.
        {{"convert", "in.tga", "out.tga", "--layout", "tga32", "--fill", "255"},
         concat(writtenTgaHeader(3, 2, 32), opaque)},
        {{"convert", "bright.tga", "out.tga", "--layout=tga16"},
         concat(writtenTgaHeader(3, 2, 16), toTga16(bright))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converted(c.arguments, "out.tga"), c.expected) << c.arguments.back();
    }
}

TEST_F(PictureConvert, WritesRawBuffersByFieldsOrOneChannel) {
    struct Case {
        std::vector<std::string> arguments;
        Bytes expected;
    };
    const Case cases[] = {
        // Red at 0, so each pixel's bytes turn round; the fourth byte and the 4 bytes behind
        // each row keep the fill.
        {{"--layout", "raw:4:16", "--fields", "8@0,8@8,8@16", "--fill", "0xAB"},
         {12, 11, 10, 0xAB, 15, 14, 13, 0xAB, 18, 17, 16, 0xAB, 0xAB, 0xAB, 0xAB, 0xAB,
          3,  2,  1,  0xAB, 6,  5,  4,  0xAB, 9,  8,  7,  0xAB, 0xAB, 0xAB, 0xAB, 0xAB}},
        {{"--layout", "raw:3"}, kUpright},
        // One field of a 24-bit TGA picture comes from the first byte, blue.
        {{"--layout", "raw:1", "--channel", "8@0"}, {10, 13, 16, 1, 4, 7}},
        {{"--layout", "raw:2", "--channel", "4@12", "--fill", "7"},
         {7, 0x07, 7, 0x07, 7, 0x17, 7, 0x07, 7, 0x07, 7, 0x07}},
        {{"--layout", "raw:2", "--fields", "5@11,6@5,5@0"},
         {0x41, 0x08, 0x61, 0x08, 0x82, 0x10, 0x00, 0x00, 0x20, 0x00, 0x40, 0x08}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"convert", "in.tga", "out.raw"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(converted(arguments, "out.raw"), c.expected) << c.arguments[1];
    }
}

TEST_F(PictureConvert, SizesScaleTheConversion) {
    // Raw one-byte pixels of blue alone: upright blues are 10, 13, 16 over 1, 4, 7.
    struct Case {
        const char* size;
        Bytes expected;
    };
    const Case cases[] = {
        {"6x4",
         {10, 10, 13, 13, 16, 16, 10, 10, 13, 13, 16, 16, 1, 1, 4, 4, 7, 7, 1, 1, 4, 4, 7, 7}},
        {"-1x4", {10, 13, 16, 10, 13, 16, 1, 4, 7, 1, 4, 7}},
        {"3x1", {5, 8, 11}},  // rows of 2 average: (10 + 1) / 2 is 5
        {"1x2", {12, 3}},  // boxes of 3 columns: (10 + 13 + 16) / 3 and (1 + 4 + 7) / 3, cut down
        {"-1x-1", {10, 13, 16, 1, 4, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converted({"convert", "in.tga", "out.raw", "--layout", "raw:1", "--channel",
                             "8@0", "--size", c.size},
                            "out.raw"),
                  c.expected)
            << c.size;
    }
}

TEST_F(PictureConvert, DithersTheScaledPictureInRedGreenBlueOrder) {
    // Two rows of six pixels of 100, dithered to 5 bits of blue alone: the top row (the first
    // the dithering visits, from its last pixel) becomes 96, 104, ... from its first pixel, the
    // second row 104, 96, ...; red and green keep their 8 bits.
    TgaFields fields;
    fields.width = 6;
    fields.height = 2;
    writeBytes(folder_.file("grey100.tga"), tgaFile(fields, {}, Bytes(36, 100)));
    const Bytes out =
        converted({"convert", "grey100.tga", "out.raw", "--layout", "bgr888", "--dither", "8,8,5"},
                  "out.raw");
    ASSERT_EQ(out.size(), 36u);
    const Bytes blues = {96, 104, 96, 104, 96, 104, 104, 96, 104, 96, 104, 96};
    for (std::size_t p = 0; p < 12; ++p) {
        EXPECT_EQ(out[3 * p], blues[p]) << p;
        EXPECT_EQ(out[3 * p + 1], 100) << p;
        EXPECT_EQ(out[3 * p + 2], 100) << p;
    }
}

TEST_F(PictureConvert, ConvertsAJpegPicture) {
    const Bytes stream = encodeJpeg(testPattern(7, 5, 3), 7, 5, 3);
    writeBytes(folder_.file("photo.jpg"), stream);
    const DecodedJpeg reference = decodeJpeg(stream);
    ASSERT_TRUE(reference.ok);
    Bytes bgr = reference.pixels;
    for (std::size_t p = 0; p < bgr.size(); p += 3) std::swap(bgr[p], bgr[p + 2]);
    EXPECT_EQ(converted({"convert", "photo.jpg", "photo.tga"}, "photo.tga"),
              concat(writtenTgaHeader(7, 5, 24), bgr));
}

// A BMP file of a 24-bit top-row-first picture: the 14-byte file header, the 40-byte header,
// rows padded with zeros to 4 bytes.
Bytes bmpFile(int width, int height, const Bytes& bgrRows) {
    const int stride = (3 * width + 3) / 4 * 4;
    const std::uint32_t image = static_cast<std::uint32_t>(stride * height);
    Bytes out = {'B', 'M'};
    for (const Bytes& piece :
         {little(54 + image, 4), little(0, 4), little(54, 4), little(40, 4), little(width, 4),
          little(static_cast<std::uint32_t>(-height), 4), little(1, 2), little(24, 2), little(0, 4),
          little(image, 4), Bytes(16, 0)}) {
        out = concat(out, piece);
    }
    for (int j = 0; j < height; ++j) {
        const auto row = bgrRows.begin() + j * 3 * width;
        out.insert(out.end(), row, row + 3 * width);
        out.insert(out.end(), static_cast<std::size_t>(stride - 3 * width), 0);
    }
    return out;
}

TEST_F(PictureConvert, BitmapWritesAnUprightBmpFile) {
    const Bytes stream = encodeJpeg(testPattern(5, 2, 3), 5, 2, 3);
    writeBytes(folder_.file("photo.jpg"), stream);
    Bytes bgr = decodeJpeg(stream).pixels;
    for (std::size_t p = 0; p < bgr.size(); p += 3) std::swap(bgr[p], bgr[p + 2]);
    EXPECT_EQ(converted({"bitmap", "in.tga", "in.bmp"}, "in.bmp"), bmpFile(3, 2, kUpright));
    EXPECT_EQ(converted({"bitmap", "photo.jpg", "photo.bmp"}, "photo.bmp"), bmpFile(5, 2, bgr));
}

TEST_F(PictureConvert, JpegPicturesDecodedStraightMatchTheScalingWay) {
    // At its own size a JPEG picture is decoded straight into the bytes written; a size given
    // as numbers, even its own, goes through the scaling conversion, which must agree.
    struct Case {
        int components, width, height;
    };
    for (const Case& c : {Case{1, 5, 3}, Case{3, 7, 5}, Case{4, 6, 2}, Case{1, 1, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.components << " components, " << c.width);
        writeBytes(folder_.file("photo.jpg"),
                   encodeJpeg(testPattern(c.width, c.height, c.components), c.width, c.height,
                              c.components));
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        const Bytes scaled =
            converted({"convert", "photo.jpg", "scaled.tga", "--size", size}, "scaled.tga");
        EXPECT_EQ(converted({"convert", "photo.jpg", "straight.tga"}, "straight.tga"), scaled);
        const Bytes pixels(scaled.begin() + 18, scaled.end());
        EXPECT_EQ(converted({"convert", "photo.jpg", "raw.bin", "--layout", "bgr888"}, "raw.bin"),
                  pixels);
        EXPECT_EQ(converted({"bitmap", "photo.jpg", "photo.bmp"}, "photo.bmp"),
                  bmpFile(c.width, c.height, pixels));
    }
    // A stream that fails midway fails the straight way too, with the decoder's reason.
    Bytes cut = encodeJpeg(testPattern(16, 16, 3), 16, 16, 3);
    cut.resize(cut.size() / 2);
    cut.insert(cut.end(), {0xFF, 0xC4, 0x00, 0x02});  // a table segment of no tables
    writeBytes(folder_.file("bad.jpg"), cut);
    for (const char* command : {"convert", "bitmap"}) {
        const RunResult result = gamekit({command, "bad.jpg", "bad.out"});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_NE(result.err.find("bad.jpg: cannot be decoded as a JPEG picture"),
                  std::string::npos)
            << result.err;
        EXPECT_FALSE(std::filesystem::exists(folder_.file("bad.out")));
    }
}

TEST_F(PictureConvert, JpegRowsStreamedIntoTheFileMatchTheWholePictureWay) {
    // A JPEG picture at its own size goes into the file a row at a time; a size given as
    // numbers decodes the whole picture and scales it. Both must write the same bytes, whatever
    // the stream's form: odd sides, one row or one column, rows past one piece of the writer's,
    // restart markers, progressive scans and one scan a component (both decoded from libjpeg's
    // whole-picture buffer before the first row comes), grey, colour and four components.
    enum Form { kBaseline, kRestarts, kProgressive, kProgressiveRestarts, kComponentScans };
    struct Case {
        int width, height;
    };
    const Case sizes[] = {{1, 1}, {1, 19}, {23, 1}, {17, 3}, {33, 17}, {255, 2}, {701, 67}};
    for (const Form form :
         {kBaseline, kRestarts, kProgressive, kProgressiveRestarts, kComponentScans}) {
        for (const int components : {1, 3, 4}) {
            if (form == kComponentScans && components != 3) continue;
            for (const Case& c : sizes) {
                SCOPED_TRACE(::testing::Message()
                             << "form " << form << ", " << components << " components, " << c.width
                             << " x " << c.height);
                const Bytes pixels = testPattern(c.width, c.height, components);
                Bytes stream;
                switch (form) {
                    case kBaseline:
                        stream = encodeJpeg(pixels, c.width, c.height, components);
                        break;
                    case kRestarts:
                    case kProgressiveRestarts:
                        stream = encodeJpegWithRestarts(pixels, c.width, c.height, components, 1,
                                                        form == kProgressiveRestarts);
                        break;
                    case kProgressive:
                        stream = encodeJpeg(pixels, c.width, c.height, components, true);
                        break;
                    case kComponentScans:
                        stream = encodeJpegComponentScans(pixels, c.width, c.height);
                        break;
                }
                writeBytes(folder_.file("photo.jpg"), stream);
                const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
                const Bytes scaled =
                    converted({"convert", "photo.jpg", "scaled.tga", "--size", size}, "scaled.tga");
                ASSERT_EQ(scaled.size(), 18u + 3u * c.width * c.height);
                EXPECT_EQ(converted({"convert", "photo.jpg", "streamed.tga"}, "streamed.tga"),
                          scaled);
                const Bytes bgr(scaled.begin() + 18, scaled.end());
                EXPECT_EQ(
                    converted({"convert", "photo.jpg", "raw.bin", "--layout", "bgr888"}, "raw.bin"),
                    bgr);
                EXPECT_EQ(converted({"bitmap", "photo.jpg", "photo.bmp"}, "photo.bmp"),
                          bmpFile(c.width, c.height, bgr));
            }
        }
    }
}

TEST_F(PictureConvert, AJpegStreamFailingAfterItsRowsLeaveTheOutputAsItWas) {
    // The rows of the first three quarters of the stream are decoded and written before the
    // decoder meets a second scan in a one-scan stream, which it refuses: the file written so
    // far must never take the output's name.
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        Bytes stream = encodeJpeg(testPattern(512, 300, 3), 512, 300, 3, progressive);
        stream.resize(stream.size() * 3 / 4);
        if (progressive) {
            // A frame header among the scans is refused as it is met.
            stream.insert(stream.end(), {0xFF, 0xC0, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0});
        } else {
            stream.insert(stream.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 0x3F, 0});
        }
        writeBytes(folder_.file("cut.jpg"), stream);
        writeFile(folder_.file("out.tga"), "precious");
        writeFile(folder_.file("out.bmp"), "precious too");
        const std::set<std::string> before = namesIn(folder_.path());
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"convert", "cut.jpg", "out.tga"},
              std::vector<std::string>{"convert", "cut.jpg", "out.raw", "--layout", "bgr888"},
              std::vector<std::string>{"bitmap", "cut.jpg", "out.bmp"}}) {
            SCOPED_TRACE(arguments[0] + " " + arguments[2]);
            const RunResult result = gamekit(arguments);
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_NE(result.err.find("cut.jpg: cannot be decoded as a JPEG picture"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(readFile(folder_.file("out.tga")), "precious");
            EXPECT_EQ(readFile(folder_.file("out.bmp")), "precious too");
            EXPECT_EQ(namesIn(folder_.path()), before) << "nothing new, no temporary file";
        }
    }
}

TEST_F(PictureConvert, UsageErrorsWriteNothing) {
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", "in.tga"},
        {"convert", "in.tga", "out", "extra"},
        {"convert", "in.tga", "out", "--size"},
        {"convert", "in.tga", "out", "--size", "0x2"},
        {"convert", "in.tga", "out", "--size", "3"},
        {"convert", "in.tga", "out", "--size", "32768x1"},
        {"convert", "in.tga", "out", "--size", "-2x1"},
        {"convert", "in.tga", "out", "--size", "3x2x1"},
        {"convert", "in.tga", "out", "--dither", "5,6"},
        {"convert", "in.tga", "out", "--dither", "9,6,5"},
        {"convert", "in.tga", "out", "--dither", "5,-1,5"},
        {"convert", "in.tga", "out", "--layout", "tga8"},
        {"convert", "in.tga", "out", "--layout", "raw:5"},
        {"convert", "in.tga", "out", "--layout", "raw:0"},
        {"convert", "in.tga", "out", "--layout", "raw:3:x"},
        {"convert", "in.tga", "out", "--fields", "8@16,8@8,8@0"},
        {"convert", "in.tga", "out", "--channel", "8@0"},
        {"convert", "in.tga", "out", "--layout", "raw:3", "--fields", "8@16,8@8"},
        {"convert", "in.tga", "out", "--layout", "raw:3", "--fields", "25@0,8@8,8@0"},
        {"convert", "in.tga", "out", "--layout", "raw:3", "--fields", "8@32,8@8,8@0"},
        {"convert", "in.tga", "out", "--layout", "raw:2", "--fields", "8@16,8@8,8@0"},
        {"convert", "in.tga", "out", "--layout", "raw:3", "--channel", "8@0", "--fields",
         "8@16,8@8,8@0"},
        {"convert", "in.tga", "out", "--layout", "raw:1", "--channel", "8@1"},
        {"convert", "in.tga", "out", "--fill", "256"},
        {"convert", "in.tga", "out", "--fill", " 1"},
        {"convert", "in.tga", "out", "--colour", "red"},
        {"bitmap"},
        {"bitmap", "in.tga"},
        {"bitmap", "in.tga", "out", "extra"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const RunResult result = gamekit(arguments);
        std::string line;
        for (const std::string& a : arguments) line += a + " ";
        EXPECT_EQ(result.exitCode, 2) << line;
        EXPECT_EQ(result.err.rfind("gamekit: picture " + arguments[0] + ": ", 0), 0u)
            << line << ": " << result.err;
        EXPECT_NE(result.err.find("; see 'gamekit picture --help'\n"), std::string::npos)
            << line << ": " << result.err;
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
        EXPECT_EQ(namesIn(folder_.path()), std::set<std::string>{"in.tga"}) << line;
    }
}

TEST_F(PictureConvert, FailuresLeaveTheOutputAsItWas) {
    writeFile(folder_.file("photo.png"), "not looked at");
    writeFile(folder_.file("broken.tga"), std::string(40, '\xEE'));
    writeFile(folder_.file("broken.jpg"), std::string(40, '\xEE'));
    writeFile(folder_.file("out.tga"), "precious");
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    const Case cases[] = {
        {{"convert", "missing.tga", "out.tga"}, "missing.tga: cannot be read"},
        {{"convert", "photo.png", "out.tga"}, "photo.png: not a PNG picture"},
        {{"convert", "broken.tga", "out.tga"},
         "broken.tga: 61166 x 61166 pixels, past the largest picture read"},
        {{"convert", "broken.jpg", "out.tga"}, "broken.jpg: cannot be decoded"},
        {{"convert", "in.tga", "out.raw", "--layout", "raw:3:8"}, "more than the stride 8"},
        {{"convert", "in.tga", "out.raw", "--size", "32767x32767", "--layout", "raw:4"},
         "more than"},
        {{"convert", "in.tga", "out.raw", "--size", "10000x10000", "--layout", "rgb565", "--dither",
          "5,6,5"},
         "the dithered picture would take 300000000 bytes, more than 268435456"},
        {{"bitmap", "missing.jpg", "out.bmp"}, "missing.jpg: cannot be read"},
        {{"bitmap", "photo.png", "out.bmp"}, "photo.png: not a PNG picture"},
        {{"bitmap", "broken.tga", "out.bmp"}, "broken.tga: 61166 x 61166 pixels"},
    };
    const std::set<std::string> before = namesIn(folder_.path());
    for (const Case& c : cases) {
        const RunResult result = gamekit(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(readFile(folder_.file("out.tga")), "precious") << c.message;
        EXPECT_EQ(namesIn(folder_.path()), before) << c.message;
    }
    // An output that cannot be written: a folder that does not exist, or a folder in the way.
    std::filesystem::create_directory(folder_.file("taken"));
    for (const std::string out : {"nowhere/out", "taken"}) {
        const RunResult convert = gamekit({"convert", "in.tga", out});
        EXPECT_EQ(convert.exitCode, 1) << out;
        EXPECT_NE(convert.err.find(out), std::string::npos) << convert.err;
        const RunResult bitmap = gamekit({"bitmap", "in.tga", out});
        EXPECT_EQ(bitmap.exitCode, 1) << out;
        EXPECT_NE(bitmap.err.find(out), std::string::npos) << bitmap.err;
    }
    std::set<std::string> after = before;
    after.insert("taken");
    EXPECT_EQ(namesIn(folder_.path()), after) << "no temporary file left behind";
    EXPECT_TRUE(std::filesystem::is_empty(folder_.file("taken")));
}

}  // namespace
}  // namespace gamekit::testing
