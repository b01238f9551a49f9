// Serpentine error diffusion: the worked values, the saturation rules, the path through the
// rows, what is left alone (a fourth byte, padding, 8-bit channels, other depths), and the
// dithering of both picture classes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "gamekit/image/dither.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "tests/image/fixtures.h"

namespace gamekit {
namespace {

using testing::Bytes;

// width x height pixels of the given bytes, each pixel a copy of the given channel bytes.
Bytes uniform(int width, int height, int bytesPerPixel, std::vector<std::uint8_t> pixel) {
    // The vector comes in by value, so resizing it changes only this copy. Three channel values
    // given for a 4-byte pixel gain a fourth byte of 0, which lets one case serve both pixel
    // sizes.
    pixel.resize(static_cast<std::size_t>(bytesPerPixel), 0);
    Bytes buffer;
    for (int p = 0; p < width * height; ++p)
        buffer.insert(buffer.end(), pixel.begin(), pixel.end());
    return buffer;
}

// The sequence of std::mt19937 is fixed by the C++ standard and the cast keeps the low eight bits
// of each draw, so a seed gives the same bytes on every platform and a failure can be repeated.
Bytes randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Rows are packed here, the stride being exactly width * bytesPerPixel. A test that needs padding
// calls ditherChannels directly with a wider stride.
void dither(Bytes& buffer, int bytesPerPixel, int width, int height, int b0, int b1, int b2) {
    ditherChannels(buffer.data(), bytesPerPixel, width * bytesPerPixel, width, height, b0, b1, b2);
}

// The pixel indices in the order the path visits them: even rows from their last pixel.
std::vector<int> visitOrder(int width, int height) {
    // A 3 x 2 picture gives 2, 1, 0, 3, 4, 5: row 0 ends at the left edge and row 1 starts there,
    // so consecutive pixels of the path always touch.
    std::vector<int> order;
    for (int r = 0; r < height; ++r) {
        for (int n = 0; n < width; ++n)
            order.push_back(r * width + (r % 2 == 0 ? width - 1 - n : n));
    }
    return order;
}

// Channel c of every pixel, in the order of the path.
std::vector<int> visited(const Bytes& buffer, int bytesPerPixel, int width, int height, int c) {
    std::vector<int> values;
    for (const int p : visitOrder(width, height)) values.push_back(buffer[p * bytesPerPixel + c]);
    return values;
}

// Both pixel lists hold three channels. uniform() appends the same 0 to each for 4-byte pixels, so
// those runs also require the fourth byte to stay 0.
struct UniformCase {
    const char* what;
    int bits[3];
    std::vector<std::uint8_t> pixel;
    std::vector<std::uint8_t> expected;
};

const UniformCase kUniformCases[] = {
    // 255 saturates to 248 and, counted against 255, carries no error.
    {"5-6-5 on (255, 0, 128)", {5, 6, 5}, {255, 0, 128}, {248, 0, 128}},
    // The error grows by 2 until it saturates, and even then the value written is 128.
    {"1 bit on 130", {1, 1, 1}, {130, 130, 130}, {128, 128, 128}},
    {"7 bits on 255", {7, 7, 7}, {255, 255, 255}, {254, 254, 254}},
    {"0 bits keep nothing", {0, 0, 0}, {3, 100, 255}, {0, 0, 0}},
    {"black stays black", {4, 2, 3}, {0, 0, 0}, {0, 0, 0}},
};

TEST(DitherKernel, UniformPicturesGiveTheWorkedValues) {
    for (const UniformCase& c : kUniformCases) {
        for (const int bytes : {3, 4}) {
            // The 200 pixels form one run, since the error is carried from row to row. That is
            // long enough for 130 at 1 bit to saturate: before the 32nd pixel the error is 62, and
            // 130 + 62 + 64 (half a step) = 256 exceeds 255.
            Bytes buffer = uniform(40, 5, bytes, c.pixel);
            dither(buffer, bytes, 40, 5, c.bits[0], c.bits[1], c.bits[2]);
            EXPECT_EQ(buffer, uniform(40, 5, bytes, c.expected)) << c.what << ", " << bytes;
        }
    }
}

// At 5 bits the step is 8 and half a step is 4. The first pixel visited gives 100 + 4 = 104 and
// leaves an error of -4; the next gives 100 - 4 + 4 = 100, rounded down to 96, and the error is 0
// again. Row 0 is visited from the right, so its 104 is at x = 5, while row 1 has it at x = 0. The
// even width makes each row start with a 104.
TEST(DitherKernel, TwoRowsOfHundredAlternateAlongTheSerpentine) {
    Bytes buffer = uniform(6, 2, 3, {100, 100, 100});
    dither(buffer, 3, 6, 2, 5, 5, 5);
    const std::vector<int> rows[2] = {{96, 104, 96, 104, 96, 104}, {104, 96, 104, 96, 104, 96}};
    for (int r = 0; r < 2; ++r) {
        for (int x = 0; x < 6; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(buffer[(r * 6 + x) * 3 + c], rows[r][x]) << r << "," << x << "," << c;
            }
        }
    }
}

// Byte 2 at 5 bits, pixel by pixel: the error after each is 3, -2, 1, -4, -1, 2, -3, 0. An 8 is
// written whenever 3 + error + 4 reaches 8, which happens at the second, fourth and seventh
// pixels. The error is back at 0 after eight pixels, so the pattern then repeats.
TEST(DitherKernel, ThreeAtFiveBitsAveragesThreeAndOtherChannelsAreApart) {
    // (0, 8, 5) on 3: byte 0 is 0 even when its error reaches 125 and saturates; byte 1 keeps
    // 3; byte 2 gets 0 or 8 in the visited order, three eights in eight pixels. The error runs
    // on from one row to the next, whatever the shape.
    const std::vector<int> firstEight = {0, 8, 0, 8, 0, 0, 8, 0};
    struct Shape {
        int width, height;
    };
    // The first four shapes have just the eight pixels of the pattern, split into rows
    // differently. Only 10 x 10 is long enough for byte 0 to saturate: after 42 pixels its error
    // is 126, and 3 + 126 + 128 = 257 exceeds 255.
    for (const Shape& s : {Shape{8, 1}, Shape{4, 2}, Shape{2, 4}, Shape{1, 8}, Shape{10, 10}}) {
        Bytes buffer = uniform(s.width, s.height, 3, {3, 3, 3});
        dither(buffer, 3, s.width, s.height, 0, 8, 5);
        const std::vector<int> byte2 = visited(buffer, 3, s.width, s.height, 2);
        EXPECT_EQ(std::vector<int>(byte2.begin(), byte2.begin() + 8), firstEight)
            << s.width << "x" << s.height;
        EXPECT_EQ(visited(buffer, 3, s.width, s.height, 0),
                  std::vector<int>(static_cast<std::size_t>(s.width * s.height), 0));
        EXPECT_EQ(visited(buffer, 3, s.width, s.height, 1),
                  std::vector<int>(static_cast<std::size_t>(s.width * s.height), 3));
    }
}

TEST(DitherKernel, SaturationCountsTheErrorAgainst255) {
    // Visited: 255, 255, 255, then 100. Counted against 248 the error would be 21 by then and
    // 100 would become 120; counted against 255 it is 0, and 100 becomes 104.
    Bytes buffer = {100, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
    // The single row is an even one and runs from its last pixel, so the 100 stored first is
    // visited last. Each 255 gives 255 + 4 = 259, rounded down to 256 and so saturated: 248 is
    // written and the error grows by 255 - 255 = 0.
    dither(buffer, 3, 4, 1, 5, 8, 8);
    EXPECT_EQ(buffer, (Bytes{104, 0, 0, 248, 0, 0, 248, 0, 0, 248, 0, 0}));
}

TEST(DitherKernel, EveryValueIsAMultipleOfTheDroppedBits) {
    const int bits[3] = {5, 6, 3};
    Bytes buffer = randomBytes(17 * 9 * 3, 7);
    dither(buffer, 3, 17, 9, bits[0], bits[1], bits[2]);
    for (std::size_t k = 0; k < buffer.size(); ++k) {
        // The rows are packed 3-byte pixels, so k % 3 is the channel. The divisors are 8, 4 and 32
        // for 5, 6 and 3 bits, and saturated values must meet them too.
        ASSERT_EQ(buffer[k] % (1 << (8 - bits[k % 3])), 0) << k;
    }
}

TEST(DitherKernel, EightBitsEverywhereLeavesTheBufferAlone) {
    // Counts above 8 keep their channel whole, as 8 does.
    const Bytes original = randomBytes(7 * 5 * 4, 11);
    for (const auto& bits : {std::vector<int>{8, 8, 8}, {9, 8, 12}, {100, 100, 100}}) {
        for (const int bytes : {3, 4}) {
            // 3-byte pixels use only the first 105 of the 140 random bytes, so the buffer always
            // has exactly the size of the picture.
            Bytes buffer(original.begin(), original.begin() + 7 * 5 * bytes);
            const Bytes before = buffer;
            dither(buffer, bytes, 7, 5, bits[0], bits[1], bits[2]);
            EXPECT_EQ(buffer, before);
        }
    }
}

TEST(DitherKernel, CountsOutsideTheRangeActAsTheNearestBound) {
    struct Case {
        int given[3];
        int meant[3];
    };
    // Two cases mix counts inside and outside the range, so each channel has to be bounded by
    // itself. Both buffers start from the same random bytes, and any difference comes from the
    // counts alone.
    for (const Case& c : {Case{{9, 5, -2}, {8, 5, 0}}, Case{{100, -100, 3}, {8, 0, 3}},
                          Case{{-1, -1, -1}, {0, 0, 0}}}) {
        Bytes given = randomBytes(9 * 4 * 3, 3);
        Bytes meant = given;
        dither(given, 3, 9, 4, c.given[0], c.given[1], c.given[2]);
        dither(meant, 3, 9, 4, c.meant[0], c.meant[1], c.meant[2]);
        EXPECT_EQ(given, meant) << c.given[0] << "," << c.given[1] << "," << c.given[2];
    }
}

TEST(DitherKernel, AFourthByteAndTheRowPaddingAreKept) {
    const int width = 6, height = 5;
    const Bytes four = randomBytes(width * height * 4, 5);
    // The same pixels without their fourth bytes. Each channel carries its own error, so both
    // layouts must give identical colour bytes.
    Bytes three;
    for (std::size_t k = 0; k < four.size(); ++k) {
        if (k % 4 != 3) three.push_back(four[k]);
    }
    Bytes dithered4 = four;
    dither(dithered4, 4, width, height, 5, 6, 5);
    dither(three, 3, width, height, 5, 6, 5);
    for (int p = 0; p < width * height; ++p) {
        EXPECT_EQ(dithered4[p * 4 + 3], four[p * 4 + 3]) << "fourth byte of pixel " << p;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(dithered4[p * 4 + c], three[p * 3 + c]) << p;
    }

    // Rows of 18 bytes inside a stride of 23: the 5 bytes behind each row stay.
    const int stride = 23;
    // The block holds the padding of the last row as well, which keeps the comparison up to (r +
    // 1) * stride inside it for every row.
    Bytes padded = randomBytes(stride * height, 9);
    Bytes packed;
    for (int r = 0; r < height; ++r) {
        packed.insert(packed.end(), padded.begin() + r * stride, padded.begin() + r * stride + 18);
    }
    const Bytes before = padded;
    ditherChannels(padded.data(), 3, stride, width, height, 4, 4, 4);
    dither(packed, 3, width, height, 4, 4, 4);
    for (int r = 0; r < height; ++r) {
        EXPECT_TRUE(std::equal(packed.begin() + r * 18, packed.begin() + r * 18 + 18,
                               padded.begin() + r * stride));
        EXPECT_TRUE(std::equal(before.begin() + r * stride + 18, before.begin() + (r + 1) * stride,
                               padded.begin() + r * stride + 18));
    }
}

TEST(DitherKernel, EmptyPicturesAndPixelsWithoutThreeBytesAreLeftAlone) {
    // The 64 bytes cover every positive layout below, the largest being 5 bytes x 4 x 3 = 60. A
    // kernel that did process such a picture would therefore change the buffer and be noticed.
    const Bytes original = randomBytes(64, 13);
    struct Case {
        const char* what;
        int bytes, width, height;
    };
    for (const Case& c :
         {Case{"width 0", 3, 0, 4}, Case{"height 0", 3, 4, 0}, Case{"negative width", 3, -4, 4},
          Case{"negative height", 3, 4, -4}, Case{"2 bytes a pixel", 2, 4, 4},
          Case{"1 byte a pixel", 1, 4, 4}, Case{"5 bytes a pixel", 5, 4, 3}}) {
        Bytes buffer = original;
        ditherChannels(buffer.data(), c.bytes, c.bytes * 4, c.width, c.height, 5, 6, 5);
        EXPECT_EQ(buffer, original) << c.what;
    }
    // The sizes and counts are valid here, so the null pointer alone has to stop the call.
    // Returning without a crash is the whole check.
    ditherChannels(nullptr, 3, 12, 4, 4, 5, 6, 5);
}

// --- The picture classes -----------------------------------------------------------------

Bytes loadTgaAndDither(int bits, std::uint8_t descriptor, int width, int height,
                       const Bytes& pixels, bool mapped, const int (&dither)[3],
                       int depthOverride = 0) {
    const Bytes file = testing::simpleTga(bits, descriptor, width, height, pixels, mapped);
    TgaImage picture;
    // EXPECT_EQ is used because ASSERT_EQ cannot appear in a function that returns a value.
    EXPECT_EQ(picture.loadMemory(testing::heapBlock(file), static_cast<std::int32_t>(file.size())),
              kImageDone);
    // Set between loading and dithering, so the depth field no longer agrees with the pixels that
    // were loaded.
    if (depthOverride != 0) picture.bitsPerPixel = depthOverride;
    picture.ditherPixels(dither[0], dither[1], dither[2]);
    const std::uint8_t* start = picture.pixelStart();
    return Bytes(start, start + pixels.size());
}

TEST(TgaDither, RowsAreDitheredInStorageOrderWhicheverWayUp) {
    const Bytes pixels = uniform(6, 2, 3, {100, 100, 100});
    Bytes expected = pixels;
    dither(expected, 3, 6, 2, 5, 5, 5);
    // The descriptors differ in bit 0x20, which in TGA marks the top row as stored first. The two
    // expected rows differ from each other, so starting the path at the visible top row instead of
    // the first stored one would swap them for one descriptor.
    for (const std::uint8_t descriptor : {0x08, 0x28}) {
        EXPECT_EQ(loadTgaAndDither(24, descriptor, 6, 2, pixels, false, {5, 5, 5}), expected)
            << "descriptor " << int{descriptor};
    }
}

TEST(TgaDither, ThirtyTwoBitPicturesKeepTheirFourthByte) {
    const Bytes pixels = randomBytes(5 * 3 * 4, 17);
    Bytes expected = pixels;
    dither(expected, 4, 5, 3, 5, 6, 5);
    const Bytes result = loadTgaAndDither(32, 0x28, 5, 3, pixels, false, {5, 6, 5});
    EXPECT_EQ(result, expected);
    // The expected bytes come from the same kernel, so the fourth bytes are also compared with the
    // original pixels.
    for (std::size_t k = 3; k < pixels.size(); k += 4) EXPECT_EQ(result[k], pixels[k]);
}

TEST(TgaDither, OtherDepthsAreLeftUnchanged) {
    struct Case {
        const char* what;
        int bits;
        bool mapped;
        int depthOverride;
    };
    // With 1 bit a channel only 0 and 128 can be written, so dithering random pixels by mistake
    // would show.
    for (const Case& c : {Case{"16 bits", 16, false, 0}, Case{"8 bits grey", 8, false, 0},
                          Case{"8 bits mapped", 8, true, 0},
                          Case{"depth field changed since the load", 24, false, 32}}) {
        const Bytes pixels = randomBytes(static_cast<std::size_t>(4 * 3 * c.bits / 8), 19);
        EXPECT_EQ(
            loadTgaAndDither(c.bits, 0x08, 4, 3, pixels, c.mapped, {1, 1, 1}, c.depthOverride),
            pixels)
            << c.what;
    }
    TgaImage empty;
    empty.ditherPixels(1, 1, 1);
    EXPECT_EQ(empty.data, nullptr);
}

TEST(JpegDither, ColourPicturesAreDitheredInPlace) {
    // Four-component pictures too, their fourth byte kept: their conversions read bytes 0, 1
    // and 2 as the colour fields.
    for (const int components : {3, 4}) {
        const Bytes stream =
            testing::encodeJpeg(testing::testPattern(7, 3, components), 7, 3, components);
        Bytes block = stream;
        JpegImage picture;
        ASSERT_EQ(picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size())),
                  kImageDone);
        const std::size_t size = 7 * 3 * static_cast<std::size_t>(components);
        const Bytes before(picture.data, picture.data + size);
        // JPEG is lossy, so the expected result starts from the decoded bytes and not from the
        // test pattern. They are copied before ditherPixels overwrites them.
        Bytes expected = before;
        dither(expected, components, 7, 3, 3, 3, 2);
        picture.ditherPixels(3, 3, 2);
        EXPECT_EQ(Bytes(picture.data, picture.data + size), expected) << components;
    }
}

TEST(JpegDither, GreyPicturesAndOtherDepthsAreLeftUnchanged) {
    const Bytes stream = testing::encodeJpeg(testing::testPattern(6, 4, 1), 6, 4, 1);
    Bytes block = stream;
    JpegImage picture;
    ASSERT_EQ(picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size())),
              kImageDone);
    // 6 x 4 pixels of one byte each.
    const Bytes before(picture.data, picture.data + 24);
    picture.ditherPixels(1, 1, 1);
    EXPECT_EQ(Bytes(picture.data, picture.data + 24), before);
    // The second call meets a depth that is neither the grey one nor a 3- or 4-byte pixel, and
    // must leave the same bytes alone.
    picture.bitsPerPixel = 16;
    picture.ditherPixels(1, 1, 1);
    EXPECT_EQ(Bytes(picture.data, picture.data + 24), before);
    // A picture that was never loaded has no pixels; the call must return and leave data null.
    JpegImage empty;
    empty.ditherPixels(1, 1, 1);
    EXPECT_EQ(empty.data, nullptr);
}

}  // namespace
}  // namespace gamekit
