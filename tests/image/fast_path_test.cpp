// The fast kernels against step-by-step references, byte for byte: random pictures, fields,
// sizes, strides (padded and negative), orientations and pre-filled destinations, drawn so that
// every fast path and the general kernel behind them are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gamekit/image/convert.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/simd/tiers.h"
#include "tests/image/fixtures.h"
#include "tests/image/oracle.h"
#include "tests/image/plans.h"
#include "tests/image/tiers.h"

namespace gamekit {
namespace {

using testing::Bytes;
using testing::Conversion;
using testing::describe;
using testing::FieldSpec;
using testing::Kernel;

int between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Bytes of a kind that a kernel treats differently: anything, the extremes, bright values
// that push a running error into saturation, or values that mostly stay clear of it, with a
// bright one now and then.
std::uint8_t pictureByte(std::mt19937& random, int kind) {
    static const std::uint8_t extremes[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    if (kind == 1) return extremes[between(random, 0, 8)];
    if (kind == 2) return static_cast<std::uint8_t>(between(random, 230, 255));
    if (kind == 3)
        return static_cast<std::uint8_t>(random() % 97 == 0 ? 255 : between(random, 0, 220));
    return static_cast<std::uint8_t>(random());
}

// Rows of rowBytes inside a stride that may be padded and may run backwards. The padding is
// filled too, so that a kernel writing into it shows, and the row last in memory ends the
// block, so that a read beyond it shows under the sanitizer.
struct Rows {
    Bytes bytes;
    std::ptrdiff_t stride = 0;
    int rows = 0;
    std::uint8_t* first() {
        return stride >= 0 ? bytes.data() : bytes.data() + (rows - 1) * -stride;
    }
};

Rows makeRows(std::mt19937& random, int rowBytes, int rows, int kind) {
    Rows out;
    const int magnitude = rowBytes + (random() % 3 == 0 ? 0 : between(random, 1, 9));
    out.stride = random() % 4 == 0 ? -magnitude : magnitude;
    out.rows = rows;
    out.bytes.resize(static_cast<std::size_t>(magnitude) * (rows - 1) + rowBytes);
    for (std::uint8_t& b : out.bytes) b = pictureByte(random, kind);
    return out;
}

// --- Dithering ---------------------------------------------------------------------------

// Every tier on the same pictures, as for the conversions below.
class FastDither : public ::testing::TestWithParam<SimdTier> {
  protected:
    void SetUp() override {
        before_ = simdTierInUse();
        if (!useSimdTier(GetParam())) {
            GTEST_SKIP() << "no " << simdTierName(GetParam())
                         << " tier here: " << simdTierAbsence(GetParam());
        }
    }
    void TearDown() override { useSimdTier(before_); }

  private:
    SimdTier before_ = SimdTier::portable;
};

TEST_P(FastDither, MatchesTheLiteralRoundingOverRandomPictures) {
    std::mt19937 random(9001);
    for (int round = 0; round < 600; ++round) {
        const int bytes = between(random, 3, 4);
        const int width = round % 10 == 0 ? between(random, 100, 400) : between(random, 1, 40);
        const int height = between(random, 1, 12);
        std::int32_t bits[3];
        for (int& b : bits)
            b = random() % 12 == 0 ? between(random, -3, 12) : between(random, 0, 8);
        const int kind = between(random, 0, 3);
        Rows actual = makeRows(random, width * bytes, height, kind);
        Rows expected = actual;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ": " << width << "x" << height << ", " << bytes
                     << " bytes, stride " << actual.stride << ", bits " << bits[0] << "," << bits[1]
                     << "," << bits[2] << ", kind " << kind);
        ditherChannels(actual.first(), bytes, static_cast<std::int32_t>(actual.stride), width,
                       height, bits[0], bits[1], bits[2]);
        oracle::ditherChannels(expected.first(), bytes, expected.stride, width, height, bits);
        ASSERT_EQ(actual.bytes, expected.bytes);
    }
}

TEST_P(FastDither, ALongSaturatedRunAndItsEndMatchTheLiteralRounding) {
    // Runs of 255 and 0 between ordinary values: the error is held through the saturated run
    // and spent after it, in every direction along the serpentine.
    for (const int bytes : {3, 4}) {
        const int width = 37, height = 6;
        Bytes actual(static_cast<std::size_t>(width * height * bytes));
        for (std::size_t k = 0; k < actual.size(); ++k) {
            const std::size_t pixel = k / bytes;
            actual[k] = pixel % 23 < 9    ? 255
                        : pixel % 23 < 13 ? 0
                                          : static_cast<std::uint8_t>(k * 37);
        }
        Bytes expected = actual;
        const std::int32_t bits[3] = {3, 1, 6};
        ditherChannels(actual.data(), bytes, width * bytes, width, height, bits[0], bits[1],
                       bits[2]);
        oracle::ditherChannels(expected.data(), bytes, width * bytes, width, height, bits);
        EXPECT_EQ(actual, expected) << bytes << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, FastDither, ::testing::ValuesIn(testedTiers()),
                         [](const auto& info) { return std::string(simdTierName(info.param)); });

// --- Conversion ----------------------------------------------------------------------------

// On the product's kernels, or on the reference ones.
template <bool reference>
void call(const Conversion& c, std::uint8_t* out, std::ptrdiff_t outStride, const std::uint8_t* in,
          std::ptrdiff_t inStride, const std::uint8_t* palette) {
    testing::runConversion(reference, c, out, outStride, in, inStride, palette);
}

// Fields of every kind the kernels meet: mostly inside the pixel, now and then partly or wholly
// above it, overlapping each other, and destination fields of 0 bits or wider than 8.
FieldSpec sourceField(std::mt19937& random, int bytes) {
    const int bits = between(random, 1, 8);
    const int top = random() % 8 == 0 ? 31 : std::max(0, 8 * bytes - bits);
    return {bits, between(random, 0, top)};
}

FieldSpec byteField(std::mt19937& random, int bytes) {
    return {8, 8 * between(random, 0, bytes - 1)};
}

FieldSpec destinationField(std::mt19937& random, int bytes) {
    const int bits = random() % 10 == 0 ? 0 : between(random, 1, random() % 4 == 0 ? 24 : 8);
    const int top = random() % 8 == 0 ? 31 : std::clamp(8 * bytes - bits, 0, 31);
    return {bits, between(random, 0, top)};
}

// The common layouts: bytes of 8-bit fields in either order, and 5-bit fields in 16 bits.
void commonFields(std::mt19937& random, int bytes, FieldSpec (&fields)[3]) {
    if (bytes == 2) {
        const int green = random() % 2 == 0 ? 5 : 6;
        fields[0] = {5, 5 + green};
        fields[1] = {green, 5};
        fields[2] = {5, 0};
    } else if (bytes >= 3) {
        const bool swapped = random() % 2 == 0;
        fields[0] = {8, swapped ? 0 : 16};
        fields[1] = {8, 8};
        fields[2] = {8, swapped ? 16 : 0};
    } else {
        for (FieldSpec& f : fields) f = {8, 0};
    }
}

void randomFields(std::mt19937& random, Conversion& c) {
    if (random() % 3 == 0) {
        commonFields(random, c.sourceBytes, c.source);
    } else {
        for (FieldSpec& f : c.source) {
            f = random() % 2 == 0 ? byteField(random, c.sourceBytes)
                                  : sourceField(random, c.sourceBytes);
        }
    }
    if (random() % 3 == 0) {
        commonFields(random, c.bytes, c.to);
    } else {
        for (FieldSpec& f : c.to) f = destinationField(random, c.bytes);
    }
}

int signedHeight(std::mt19937& random, int rows) {
    return random() % 2 == 0 ? rows : -rows;
}

// Boxes of one pixel at the picture's own width, the same height or taller, with the fields
// moved in place: rows copied or merged byte by byte.
Conversion fieldsInPlace(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = c.bytes = between(random, 1, 4);
    randomFields(random, c);
    for (int k = 0; k < 3; ++k) c.to[k] = random() % 5 == 0 ? FieldSpec{0, 0} : c.source[k];
    c.sourceWidth = between(random, 1, 90);
    const int rows = between(random, 1, 12);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 2 == 0 ? -1 : c.sourceWidth;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Boxes of one pixel at the picture's own width, any fields: 32 pixels or more take the vector
// rows, fewer the tables or, for small pictures, the general kernel.
Conversion fieldsMoved(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    c.sourceWidth = random() % 5 == 0 ? between(random, 1, 31) : between(random, 32, 140);
    const int rows = between(random, 1, 10);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 2 == 0 ? -1 : c.sourceWidth;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Blue, green and red bytes (now and then the other way round) to 16-bit pixels at the
// picture's own width, the commonest conversion: 5-6-5 has a vector kernel of its own, and
// 5-5-5 keeps the destination's top bit.
Conversion toSixteenBits(std::mt19937& random) {
    Conversion c;
    c.kernel = Kernel::three;
    c.sourceBytes = between(random, 3, 4);
    if (random() % 4 == 0) commonFields(random, c.sourceBytes, c.source);
    c.bytes = 2;
    commonFields(random, c.bytes, c.to);
    c.sourceWidth = random() % 5 == 0 ? between(random, 1, 31) : between(random, 32, 140);
    const int rows = between(random, 1, 10);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 2 == 0 ? -1 : c.sourceWidth;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// A palette source at its own width: 64 pixels or more take the vector look-ups.
Conversion paletteLookUps(std::mt19937& random) {
    Conversion c;
    c.kernel = Kernel::indexed;
    c.sourceBytes = 1;
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    c.sourceWidth = random() % 5 == 0 ? between(random, 1, 63) : between(random, 64, 200);
    const int rows = between(random, 1, 8);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 2 == 0 ? -1 : c.sourceWidth;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Boxes 1 to 4 pixels wide at whole-number steps and any height: the vector boxes.
Conversion wholeWidthBoxes(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    const int boxWidth = between(random, 1, 4);
    c.width = between(random, 32, 100);
    c.sourceWidth = boxWidth * c.width;
    c.height = between(random, 1, 6);
    // Boxes of one row only when they are wider than one pixel; rows left over at the bottom.
    const int boxHeight = boxWidth == 1 ? between(random, 2, 5) : between(random, 1, 5);
    c.sourceHeight = signedHeight(random, boxHeight * c.height + between(random, 0, c.height - 1));
    return c;
}

// Destinations wider than the picture: boxes of one pixel, source columns repeated, through
// the tables.
Conversion enlargedAcross(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0   ? Kernel::one
               : random() % 3 == 0 ? Kernel::indexed
                                   : Kernel::three;
    c.sourceBytes = c.kernel == Kernel::indexed ? 1 : between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    c.sourceWidth = between(random, 1, 60);
    c.width = between(random, c.sourceWidth + 1, 3 * c.sourceWidth + 40);
    const int rows = between(random, 1, 10);
    c.sourceHeight = signedHeight(random, rows);
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Destinations twice as wide as the picture, rows repeated or not: the vector tiers' doubled
// pixels, and the general kernel for the pixels after the last whole vector.
Conversion enlargedTwice(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    if (random() % 3 == 0) {  // the same layout: whole pixels repeated
        c.bytes = c.sourceBytes;
        for (int k = 0; k < 3; ++k) c.to[k] = c.source[k];
    }
    c.sourceWidth = random() % 5 == 0 ? between(random, 1, 20) : between(random, 16, 90);
    c.width = 2 * c.sourceWidth;
    const int rows = between(random, 1, 8);
    c.sourceHeight = signedHeight(random, rows);
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Destination layouts whose fields cover every bit of the pixel, so that nothing of the old
// pixel is kept; some have a field sticking out above the pixel's bytes.
void coveringFields(std::mt19937& random, int bytes, FieldSpec (&fields)[3]) {
    static const FieldSpec kLayouts[][4][3] = {
        {{{3, 5}, {3, 2}, {2, 0}},
         {{8, 0}, {8, 0}, {8, 0}},
         {{4, 4}, {8, 0}, {1, 7}},
         {{2, 6}, {3, 3}, {3, 0}}},
        {{{5, 11}, {6, 5}, {5, 0}},
         {{5, 0}, {6, 5}, {5, 11}},
         {{8, 8}, {8, 0}, {8, 16}},
         {{16, 0}, {4, 12}, {1, 15}}},
        {{{8, 16}, {8, 8}, {8, 0}},
         {{8, 0}, {8, 8}, {16, 16}},
         {{12, 12}, {12, 0}, {2, 22}},
         {{24, 0}, {8, 16}, {3, 21}}},
        {{{8, 16}, {8, 8}, {16, 16}},
         {{8, 0}, {8, 8}, {16, 16}},
         {{11, 21}, {11, 10}, {10, 0}},
         {{24, 8}, {8, 0}, {8, 24}}},
    };
    const FieldSpec(&layout)[3] = kLayouts[bytes - 1][between(random, 0, 3)];
    for (int k = 0; k < 3; ++k) fields[k] = layout[k];
}

// Whole source bytes into packed fields at the picture's width (shifts and masks, no tables):
// 16 pixels a step and the pixels after, destinations kept in part or covered whole.
Conversion byteFields(std::mt19937& random) {
    static const int kWidths[] = {1, 2, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 100};
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = between(random, 3, 4);
    c.bytes = random() % 5 == 0 ? between(random, 1, 4) : 2 * between(random, 1, 2);
    for (FieldSpec& f : c.source) f = byteField(random, c.sourceBytes);
    if (random() % 2 == 0) {
        coveringFields(random, c.bytes, c.to);
    } else {
        for (FieldSpec& f : c.to) f = destinationField(random, c.bytes);
    }
    c.sourceWidth = random() % 2 == 0 ? kWidths[between(random, 0, 14)] : between(random, 1, 140);
    const int rows = between(random, 1, 6);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 2 == 0 ? -1 : c.sourceWidth;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// 24-bit pictures in their usual byte order (blue, green, red) into 16-bit pixels: the layouts
// with a kernel of their own (5-6-5, and 5-5-5 keeping the top bit), and ones that differ
// from them in one field, at widths around the 16-pixel blocks.
Conversion byteOrderLayouts(std::mt19937& random) {
    static const int kWidths[] = {1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 64, 100};
    static const FieldSpec kLayouts[][3] = {
        {{5, 11}, {6, 5}, {5, 0}}, {{5, 10}, {5, 5}, {5, 0}}, {{5, 0}, {6, 5}, {5, 11}},
        {{5, 11}, {6, 5}, {4, 0}}, {{5, 10}, {5, 5}, {0, 0}}, {{5, 11}, {5, 5}, {5, 0}},
    };
    Conversion c;
    c.sourceBytes = 3;
    c.bytes = 2;
    const int layout = random() % 3 == 0 ? between(random, 2, 5) : between(random, 0, 1);
    for (int k = 0; k < 3; ++k) c.to[k] = kLayouts[layout][k];
    c.sourceWidth = random() % 2 == 0 ? kWidths[between(random, 0, 11)] : between(random, 1, 140);
    const int rows = between(random, 1, 6);
    c.sourceHeight = signedHeight(random, rows);
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Fields in place at other widths: pixels doubled (the destination twice as wide, or one
// pixel less), repeated at any step, or sampled at steps between one and two pixels.
Conversion pixelsInPlace(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = c.bytes = between(random, 1, 4);
    if (random() % 2 == 0) {
        coveringFields(random, c.bytes, c.source);
        for (FieldSpec& f : c.source) f.bits = std::min(f.bits, 8);
    } else {
        randomFields(random, c);
    }
    for (int k = 0; k < 3; ++k) c.to[k] = random() % 6 == 0 ? FieldSpec{0, 0} : c.source[k];
    c.sourceWidth = between(random, 1, 60);
    const int shape = between(random, 0, 3);
    c.width = shape == 0   ? 2 * c.sourceWidth
              : shape == 1 ? std::max(1, 2 * c.sourceWidth - 1)
              : shape == 2 ? between(random, c.sourceWidth + 1, 3 * c.sourceWidth + 5)
                           : between(random, (c.sourceWidth + 2) / 2, c.sourceWidth);
    const int rows = between(random, 1, 8);
    c.sourceHeight = signedHeight(random, rows);
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    return c;
}

// Palette entries into 3-byte pixels that keep nothing: 4 pixels a step as words, entries
// with fields above the pixel's bytes, and the pixels after.
Conversion paletteWords(std::mt19937& random) {
    Conversion c;
    c.kernel = Kernel::indexed;
    c.sourceBytes = 1;
    c.bytes = 3;
    coveringFields(random, c.bytes, c.to);
    c.sourceWidth = between(random, 1, 90);
    const int rows = between(random, 3, 8);
    c.sourceHeight = signedHeight(random, rows);
    c.width = random() % 4 == 0 ? between(random, c.sourceWidth + 1, 2 * c.sourceWidth + 3) : -1;
    c.height = random() % 3 == 0 ? -1 : between(random, rows, 3 * rows);
    // Enough pixels for the tables, below which the general kernel runs.
    if (c.sourceWidth * rows < 256) c.sourceHeight = signedHeight(random, 256 / c.sourceWidth + 1);
    return c;
}

// Shrinks by any factor, whole or not, in one direction or both: the box sums, of bytes, of
// packed fields and of palette entries.
Conversion anyBoxes(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0   ? Kernel::one
               : random() % 3 == 0 ? Kernel::indexed
                                   : Kernel::three;
    c.sourceBytes = c.kernel == Kernel::indexed ? 1 : between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    c.width = between(random, 1, 40);
    c.height = between(random, 1, 12);
    const bool across = random() % 3 != 0, down = !across || random() % 2 == 0;
    c.sourceWidth = across ? between(random, c.width + 1, 5 * c.width + 3) : c.width;
    c.sourceHeight =
        signedHeight(random, down ? between(random, c.height + 1, 5 * c.height + 3) : c.height);
    return c;
}

// Shrinks of byte fields, the common case: the destination in the source's layout a third of
// the time (whole pixels of averages, merged where a byte is kept), else a common layout or any
// fields; boxes 1 to 4 wide and up to 6 high, at whole steps or not, down to one pixel wide.
Conversion byteFieldShrinks(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 5 == 0 ? Kernel::one : Kernel::three;
    c.sourceBytes = between(random, 1, 4);
    commonFields(random, c.sourceBytes, c.source);
    if (c.kernel == Kernel::one) c.source[0] = byteField(random, c.sourceBytes);
    const int layout = between(random, 0, 2);
    c.bytes = layout == 0 ? c.sourceBytes : between(random, 1, 4);
    for (int k = 0; k < 3; ++k) {
        c.to[k] = layout == 0 ? c.source[k] : destinationField(random, c.bytes);
    }
    if (layout == 1) commonFields(random, c.bytes, c.to);
    const int boxWidth = between(random, 1, 4);
    const int boxHeight = between(random, boxWidth == 1 ? 2 : 1, 6);
    c.width = random() % 6 == 0 ? between(random, 1, 3) : between(random, 4, 70);
    c.height = between(random, 1, 6);
    const bool whole = random() % 2 == 0;
    c.sourceWidth = boxWidth * c.width + (whole ? 0 : between(random, 0, c.width - 1));
    c.sourceHeight =
        signedHeight(random, boxHeight * c.height + (whole ? 0 : between(random, 0, c.height - 1)));
    return c;
}

// Small pictures (the general kernel), and boxes of more than 65536 pixels, whose fields are 0.
Conversion generalKernel(std::mt19937& random) {
    Conversion c;
    c.kernel = random() % 4 == 0   ? Kernel::one
               : random() % 3 == 0 ? Kernel::indexed
                                   : Kernel::three;
    c.sourceBytes = c.kernel == Kernel::indexed ? 1 : between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    randomFields(random, c);
    if (random() % 6 == 0) {
        c.sourceWidth = between(random, 256, 300);
        c.sourceHeight = signedHeight(random, between(random, 256, 300));
        c.width = between(random, 1, 2);
        c.height = between(random, 1, 2);
    } else {
        c.sourceWidth = between(random, 1, 12);
        c.sourceHeight = signedHeight(random, between(random, 1, 12));
        c.width = random() % 2 == 0 ? -1 : between(random, 1, 16);
        c.height = random() % 2 == 0 ? -1 : between(random, 1, 16);
    }
    return c;
}

struct Family {
    const char* name;
    Conversion (*make)(std::mt19937&);
};

const Family kFamilies[] = {
    {"FieldsInPlace", fieldsInPlace},       {"FieldsMoved", fieldsMoved},
    {"ToSixteenBits", toSixteenBits},       {"PaletteLookUps", paletteLookUps},
    {"WholeWidthBoxes", wholeWidthBoxes},   {"EnlargedAcross", enlargedAcross},
    {"EnlargedTwice", enlargedTwice},       {"PackedByteFields", byteFields},
    {"ByteOrderLayouts", byteOrderLayouts}, {"PixelsInPlace", pixelsInPlace},
    {"PaletteEntryWords", paletteWords},    {"AnyBoxes", anyBoxes},
    {"ByteFieldShrinks", byteFieldShrinks}, {"GeneralKernel", generalKernel},
};

void PrintTo(const Family& family, std::ostream* out) {
    *out << family.name;
}

// Every tier on the same cases: a tier the processor or the build lacks is skipped, and says
// why. The tier in use before the test is put back whatever the test does.
class FastConversion : public ::testing::TestWithParam<std::tuple<Family, SimdTier>> {
  protected:
    void SetUp() override { before_ = simdTierInUse(); }
    void TearDown() override { useSimdTier(before_); }

  private:
    SimdTier before_ = SimdTier::portable;
};

TEST_P(FastConversion, MatchesTheReferenceByteForByte) {
    const Family& family = std::get<0>(GetParam());
    const SimdTier tier = std::get<1>(GetParam());
    if (!useSimdTier(tier)) {
        GTEST_SKIP() << "no " << simdTierName(tier) << " tier here: " << simdTierAbsence(tier);
    }
    std::mt19937 random(4242 + static_cast<unsigned>(family.name[0]) * 31 +
                        static_cast<unsigned>(family.name[6]));
    for (int round = 0; round < 150; ++round) {
        const Conversion c = family.make(random);
        const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
        const int width = c.width < 0 ? c.sourceWidth : c.width;
        const int height = c.height < 0 ? rows : c.height;
        const int kind = between(random, 0, 1);
        Rows source = makeRows(random, c.sourceWidth * c.sourceBytes, rows, kind);
        Rows expected = makeRows(random, width * c.bytes, height, kind);
        Bytes palette(768);
        for (std::uint8_t& b : palette) b = pictureByte(random, kind);
        SCOPED_TRACE("round " + std::to_string(round) + ": " + describe(c) + ", strides " +
                     std::to_string(source.stride) + " and " + std::to_string(expected.stride));
        Rows actual = expected;
        call<true>(c, expected.first(), expected.stride, source.first(), source.stride,
                   palette.data());
        call<false>(c, actual.first(), actual.stride, source.first(), source.stride,
                    palette.data());
        ASSERT_EQ(actual.bytes, expected.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FastConversion,
                         ::testing::Combine(::testing::ValuesIn(kFamilies),
                                            ::testing::ValuesIn(testedTiers())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    simdTierName(std::get<1>(info.param));
                         });

TEST(SimdTiers, TheBestTierIsInUseUnlessCapped) {
    const SimdTier inUse = simdTierInUse();
    EXPECT_TRUE(simdTierAvailable(inUse));
    const char* cap = std::getenv("GAMEKIT_SIMD");
    if (cap == nullptr) {
        EXPECT_EQ(inUse, bestSimdTier());
    } else {
        // The best available tier at or below the one named (tests/image/CMakeLists.txt).
        SimdTier expected = SimdTier::portable;
        for (const SimdTier tier : kSimdTiers) {
            if (simdTierAvailable(tier)) expected = tier;
            if (std::string(simdTierName(tier)) == cap) break;
        }
        EXPECT_EQ(inUse, expected) << "GAMEKIT_SIMD=" << cap;
    }
    EXPECT_TRUE(simdTierAvailable(SimdTier::portable));
    EXPECT_STREQ(simdTierAbsence(SimdTier::portable), "");
}

// The vector kernels a tier runs are its own, not merely kernels giving the same bytes: the
// tiers only Highway's kernels have take those of their instruction set, and the AVX-512 tier
// (hand-written kernels first) at most its own.
TEST(SimdTiers, EachTierTakesTheHighwayKernelsOfItsInstructionSet) {
    const SimdTier before = simdTierInUse();
    for (const SimdTier tier : kSimdTiers) {
        if (tier == SimdTier::portable || !useSimdTier(tier)) continue;
        if (tier == SimdTier::avx512) {
            EXPECT_LE(highwayTierInUse(), tier);
        } else {
            EXPECT_EQ(highwayTierInUse(), tier) << simdTierName(tier);
        }
    }
    useSimdTier(before);
    if (before != SimdTier::portable && before != SimdTier::avx512) {
        EXPECT_EQ(highwayTierInUse(), before);
    }
}

}  // namespace
}  // namespace gamekit
