// The box-filter kernels (field widths, averaging, sampling, orientation, the bits kept, the
// arguments refused), checked against worked values and against the reference kernels over
// random layouts; and the conversions of both picture classes by depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gamekit/image/convert.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "tests/image/fixtures.h"
#include "tests/image/oracle.h"

namespace gamekit {
namespace {

using testing::Bytes;

// Reads the pixel with its lowest byte first, so DD CC BB AA gives 0xAABBCCDD. Widening to 32 bits
// before the shift keeps a fourth byte of 0x80 or more out of the sign bit of an int. The count
// may be at most 4.
std::uint32_t pixelAt(const std::uint8_t* bytes, int count) {
    std::uint32_t value = 0;
    for (int k = 0; k < count; ++k) value |= std::uint32_t{bytes[k]} << (8 * k);
    return value;
}

// The inverse of pixelAt; bits of value above the given number of bytes are dropped.
void putPixel(std::uint8_t* bytes, int count, std::uint32_t value) {
    for (int k = 0; k < count; ++k) bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// --- Field widths at the same size -------------------------------------------------------

struct FieldCase {
    const char* name;
    int sourceBytes;
    int sourceBits;
    // Counted from the lowest bit of the pixel as pixelAt assembles it, so position 24 of a 4-byte
    // pixel is its fourth byte.
    int sourcePosition;
    std::uint32_t sourcePixel;
    int destinationBytes;
    int destinationBits;
    int destinationPosition;
    std::uint32_t expected;  // the destination pixel, from 0
};

// Widening shifts left and fills with zeros instead of repeating the top bits: 5-bit 31 becomes 31
// << 3 = 248, not 255. Narrowing drops the low bits: 255 >> 3 = 31. In the last entry, 8 bits read
// at position 4 of the single byte 0xFF find only four set bits, giving 0x0F.
const FieldCase kFieldCases[] = {
    {"8 to 8 copies", 1, 8, 0, 200, 1, 8, 0, 200},
    {"5-bit 31 to 8 bits is 248", 1, 5, 0, 31, 1, 8, 0, 248},
    {"5-bit field at 10", 2, 5, 10, 31u << 10, 1, 8, 0, 248},
    {"8-bit 255 to 5 bits is 31", 1, 8, 0, 255, 1, 5, 0, 31},
    {"8-bit 255 to 16 bits is 65280", 1, 8, 0, 255, 2, 16, 0, 65280},
    {"8-bit 255 to 24 bits", 1, 8, 0, 255, 3, 24, 0, 0xFF0000},
    {"8-bit 200 to 12 bits at 4", 1, 8, 0, 200, 2, 12, 4, (200u << 4) << 4},
    {"5-bit 31 to 16 bits", 1, 5, 0, 31, 2, 16, 0, 248u << 8},
    {"1-bit 1 to 8 bits is 128", 1, 1, 0, 1, 1, 8, 0, 128},
    {"8-bit 255 to 1 bit at 7", 1, 8, 0, 255, 1, 1, 7, 0x80},
    {"8-bit 128 to 6 bits at 5", 1, 8, 0, 128, 2, 6, 5, 32u << 5},
    {"the fourth byte of 4", 4, 8, 24, 0xAB000000, 1, 8, 0, 0xAB},
    {"top bit of 16 takes no part", 2, 5, 5, 0xFFFF, 1, 5, 3, 31u << 3},
    {"bits read past the pixel's bytes are 0", 1, 8, 4, 0xFF, 1, 8, 0, 0x0F},
};

void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name << ": " << c.sourceBits << " bits at " << c.sourcePosition << " of "
         << c.sourceBytes << " bytes to " << c.destinationBits << " at " << c.destinationPosition
         << " of " << c.destinationBytes;
}

class FieldWidths : public ::testing::TestWithParam<FieldCase> {};

// Source and destination are both 2 x 2, so no averaging takes part and the result shows the shift
// alone. The four pixels are equal but checked one by one, which also catches a wrong step between
// pixels or rows.
TEST_P(FieldWidths, SameSizeShiftsTheFieldToTheDestinationWidth) {
    const FieldCase& c = GetParam();
    // Each size given both ways: explicitly and as the source's own.
    for (const int size : {2, -1}) {
        // Sized exactly, without padding, so that a step past the last pixel leaves the buffer.
        Bytes source(2 * 2 * c.sourceBytes);
        for (int p = 0; p < 4; ++p)
            putPixel(&source[p * c.sourceBytes], c.sourceBytes, c.sourcePixel);
        // Starts from zeros because the expected values describe the whole pixel; bits outside the
        // field must still be 0 afterwards.
        Bytes destination(2 * 2 * c.destinationBytes, 0);
        scaleOneChannel(destination.data(), c.destinationBytes, 2 * c.destinationBytes,
                        c.destinationBits, c.destinationPosition, size, size, source.data(),
                        c.sourceBytes, 2 * c.sourceBytes, c.sourceBits, c.sourcePosition, 2, 2);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(pixelAt(&destination[p * c.destinationBytes], c.destinationBytes), c.expected)
                << "pixel " << p << ", size " << size;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, FieldWidths, ::testing::ValuesIn(kFieldCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // gtest accepts only letters, digits and underscores in these names,
                             // so "8 to 8 copies" becomes "8_to_8_copies". The names must still
                             // differ from one another after the replacement.
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// --- Sampling and averaging along one axis -----------------------------------------------

// One 8-bit channel of 1-byte pixels, scaled along one axis only: a row (horizontal) or a
// column (vertical) of values.
std::vector<int> scaleLine(const std::vector<int>& values, int size, bool vertical) {
    const int n = static_cast<int>(values.size());
    // The values are narrowed to bytes, so a line may hold only 0 to 255.
    Bytes source(values.begin(), values.end());
    Bytes destination(static_cast<std::size_t>(size), 0);
    if (vertical) {
        // One pixel wide with a stride of 1, so the n values are n rows. The branch below passes
        // the same bytes as a single row of n pixels.
        scaleOneChannel(destination.data(), 1, 1, 8, 0, 1, size, source.data(), 1, 1, 8, 0, 1, n);
    } else {
        scaleOneChannel(destination.data(), 1, size, 8, 0, size, 1, source.data(), 1, n, 8, 0, n,
                        1);
    }
    return std::vector<int>(destination.begin(), destination.end());
}

// The expected lists follow from a start of i * source / size and a box of source / size, both cut
// down and the box at least 1. For 7 to 2 the starts are 0 and 3 and the box is 3; for 3 to 4 the
// starts are 0, 0, 1, 2 and the box is 1.
struct LineCase {
    std::vector<int> source;
    int size;
    std::vector<int> expected;
};

// The averages multiply the sum by f = 65536 / count, cut down, and then shift right by 16. For
// 255, 255, 255 that is 765 * 21845 = 16711425, just short of 255 * 65536, hence 254. For 10, 20
// it is 30 * 32768, exactly 15 * 65536.
const LineCase kLineCases[] = {
    // Boxes average exactly for 1, 2 or 4 pixels; 3 pixels of 255 give 254 (f = 21845).
    {{255}, 1, {255}},
    {{255, 255}, 1, {255}},
    {{255, 255, 255}, 1, {254}},
    {{255, 255, 255, 255}, 1, {255}},
    {{10, 20}, 1, {15}},
    {{1, 2}, 1, {1}},
    {{0, 0, 1}, 1, {0}},
    {{100, 101, 102}, 1, {100}},
    // Enlarging repeats source pixels: 3 to 4 samples 0, 0, 1, 2; 2 to 4 samples 0, 0, 1, 1.
    {{10, 20, 30}, 4, {10, 10, 20, 30}},
    {{10, 20}, 4, {10, 10, 20, 20}},
    {{77}, 3, {77, 77, 77}},
    {{10, 20, 30}, 2, {10, 20}},
    {{10, 20, 30, 40}, 3, {10, 20, 30}},
    // 5 to 2: boxes of 2 from columns 0 and 2; column 4 contributes nothing.
    {{10, 20, 30, 40, 50}, 2, {15, 35}},
    {{10, 20, 30, 40, 50, 60}, 3, {15, 35, 55}},
    // 7 to 2: boxes of 3 from columns 0 and 3, averages cut down, not rounded.
    {{10, 20, 30, 40, 50, 60, 70}, 2, {19, 49}},
};

// One table serves both axes, so rows and columns are held to the same start positions and the
// same rounding.
TEST(KernelSampling, BoxesAndSamplePositionsAlongEachAxis) {
    for (const bool vertical : {false, true}) {
        for (const LineCase& c : kLineCases) {
            EXPECT_EQ(scaleLine(c.source, c.size, vertical), c.expected)
                << (vertical ? "column" : "row") << " of " << c.source.size() << " to " << c.size;
        }
    }
}

TEST(KernelSampling, ABoxOfMoreThan65536PixelsGivesZero) {
    // 300 x 300 to 1 x 1: f is 0, so every field written is 0 and only the other bits stay.
    Bytes source(300 * 300 * 3, 0xFF);
    // Filled with ones so that two outcomes can be told apart: the three fields are written as 0,
    // and the fourth byte, which no field covers, keeps its 0xFF. A kernel that refused the call
    // would leave 0xFFFFFFFF.
    Bytes destination = {0xFF, 0xFF, 0xFF, 0xFF};
    scaleThreeChannels(destination.data(), 4, 4, 8, 16, 8, 8, 8, 0, 1, 1, source.data(), 3, 900, 8,
                       16, 8, 8, 8, 0, 300, 300);
    EXPECT_EQ(pixelAt(destination.data(), 4), 0xFF000000u);
}

// The scaled sum is 16711170, well inside 32 bits. Since f is 65536 divided by the box's pixel
// count and cut down, count times f never exceeds 65536, so the scaled sum of 8-bit values stays
// at or below 255 * 65536.
TEST(KernelSampling, TheLargestSideIsSummedWithoutOverflow) {
    // A box of 32767 pixels of 255: f = 2, so the average is (255 * 32767 * 2) >> 16 = 254.
    Bytes source(32767, 0xFF);
    Bytes destination(1, 0);
    scaleOneChannel(destination.data(), 1, 1, 8, 0, 1, 1, source.data(), 1, 32767, 8, 0, 32767, 1);
    EXPECT_EQ(destination[0], 254);
}

// One side shrinks by 4 while the other keeps its size, so the box is 4 x 1 or 1 x 4. A kernel
// that used one side's factor for both would average the wrong pixels and run past the edge.
TEST(KernelSampling, ShrinkingOneDirectionOnlyStaysInsideTheSource) {
    // Exact-size buffers: a box reaching past the last row or column shows under the sanitizer,
    // and in the values.
    auto value = [](int x, int y) { return (x * 7 + y * 13) & 0xFF; };
    // The box is written out for each shape instead of being computed, so the expected sums do not
    // repeat the kernel's own division.
    struct Shape {
        int sourceWidth, sourceHeight, width, height, boxWidth, boxHeight;
    };
    for (const Shape& s : {Shape{100, 50, 25, 50, 4, 1}, Shape{50, 100, 50, 25, 1, 4}}) {
        Bytes source(static_cast<std::size_t>(s.sourceWidth * s.sourceHeight));
        for (int y = 0; y < s.sourceHeight; ++y) {
            for (int x = 0; x < s.sourceWidth; ++x) source[y * s.sourceWidth + x] = value(x, y);
        }
        Bytes destination(static_cast<std::size_t>(s.width * s.height), 0);
        scaleOneChannel(destination.data(), 1, s.width, 8, 0, s.width, s.height, source.data(), 1,
                        s.sourceWidth, 8, 0, s.sourceWidth, s.sourceHeight);
        for (int j = 0; j < s.height; ++j) {
            for (int i = 0; i < s.width; ++i) {
                int sum = 0;
                for (int r = 0; r < s.boxHeight; ++r) {
                    for (int k = 0; k < s.boxWidth; ++k) {
                        sum += value(i * s.boxWidth + k, j * s.boxHeight + r);
                    }
                }
                // Both boxes hold 4 pixels, for which f = 16384 is exact, so the kernel's result
                // equals the plain integer division.
                ASSERT_EQ(destination[j * s.width + i], sum / 4) << i << "," << j;
            }
        }
    }
}

// --- Bits kept ---------------------------------------------------------------------------

struct KeepCase {
    const char* what;
    int bytes;
    int bits[3];
    int positions[3];
    std::uint32_t before;
    // Full 8-bit values; the kernel cuts them to the widths in bits, so red 255 in a 5-bit field
    // is stored as 31.
    std::uint8_t red, green, blue;
    std::uint32_t expected;
};

// In the 5-6-5 entry red and blue 255 become 31 << 11 and 31, together 0xF81F, and green clears
// its six bits. In the last entry 0xAB moved up by 4 is 0xAB0, of which one byte holds only 0xB0;
// the low four bits of 0x0F lie outside the field and stay, giving 0xBF.
const KeepCase kKeepCases[] = {
    {"fourth byte of 4 kept", 4, {8, 8, 8}, {16, 8, 0}, 0xAABBCCDD, 1, 2, 3, 0xAA010203},
    {"5-6-5 fills all 16 bits", 2, {5, 6, 5}, {11, 5, 0}, 0xFFFF, 255, 0, 255, 0xF81F},
    {"bit 15 of 5-5-5 kept", 2, {5, 5, 5}, {10, 5, 0}, 0xFFFF, 0, 0, 0, 0x8000},
    {"0-bit fields leave their bits", 3, {0, 8, 0}, {0, 8, 0}, 0x123456, 9, 0xEE, 9, 0x12EE56},
    {"all fields of 0 bits: unchanged", 4, {0, 0, 0}, {0, 8, 16}, 0xDEADBEEF, 1, 2, 3, 0xDEADBEEF},
    {"3-3-2 in one byte", 1, {3, 3, 2}, {5, 2, 0}, 0, 255, 255, 255, 0xFF},
    {"3-3-2 keeps nothing", 1, {3, 3, 2}, {5, 2, 0}, 0xFF, 0, 0, 0, 0x00},
    {"a field above the bytes keeps its low bits", 1, {8, 0, 0}, {4, 0, 0}, 0x0F, 0xAB, 0, 0, 0xBF},
};

TEST(KernelKeepMask, OnlyTheFilledFieldsChange) {
    for (const KeepCase& c : kKeepCases) {
        const Bytes source = {c.blue, c.green, c.red};  // 8 at 16, 8 at 8, 8 at 0
        // Always four bytes, whatever the pixel size: those after the pixel keep 0x77 and act as a
        // guard against writes that are too wide, checked at the end of the loop.
        Bytes destination(4, 0x77);
        putPixel(destination.data(), c.bytes, c.before);
        scaleThreeChannels(destination.data(), c.bytes, c.bytes, c.bits[0], c.positions[0],
                           c.bits[1], c.positions[1], c.bits[2], c.positions[2], 1, 1,
                           source.data(), 3, 3, 8, 16, 8, 8, 8, 0, 1, 1);
        EXPECT_EQ(pixelAt(destination.data(), c.bytes), c.expected) << c.what;
        for (int k = c.bytes; k < 4; ++k) EXPECT_EQ(destination[k], 0x77) << c.what;
    }
}

// --- Orientation -------------------------------------------------------------------------

TEST(KernelOrientation, BottomUpSourcesComeOutTopRowFirst) {
    // Stored rows 1, 2, 3 (one pixel each) of a picture stored bottom row first: its top row is
    // the last stored one.
    const Bytes source = {1, 2, 3};
    struct Case {
        int height;
        Bytes expected;
    };
    // The output counts from the top of the picture, so reducing three rows to two samples the top
    // two, 3 and 2, not the first two in storage.
    for (const Case& c : {Case{3, {3, 2, 1}}, Case{6, {3, 3, 2, 2, 1, 1}}, Case{2, {3, 2}}}) {
        Bytes destination(c.expected.size(), 0);
        // The negative height alone says that the bottom row comes first; the source address still
        // points at the first stored byte and the stride stays positive.
        scaleOneChannel(destination.data(), 1, 1, 8, 0, 1, c.height, source.data(), 1, 1, 8, 0, 1,
                        -3);
        EXPECT_EQ(destination, c.expected) << "height " << c.height;
    }
    // A palette picture likewise, and a destination whose stride runs backwards in memory.
    Bytes palette(768);
    // Only the third byte of each entry is set, because the first field, the only one with any
    // bits in the call below, is taken from there. Multiples of 10 wrap for large i, but just the
    // entries 1 to 3 are used.
    for (int i = 0; i < 256; ++i) palette[3 * i + 2] = static_cast<std::uint8_t>(10 * i);
    Bytes destination(3, 0);
    // The address is that of the top output row, which with a stride of -1 is the last byte. The
    // top row, index 3, puts 30 at offset 2, and the next two rows put 20 and 10 before it. Sizes
    // of -1 take the source's 1 x 3.
    scaleIndexed(destination.data() + 2, 1, -1, 8, 0, 0, 0, 0, 0, -1, -1, source.data(),
                 palette.data(), 1, 1, -3);
    EXPECT_EQ(destination, (Bytes{10, 20, 30}));
}

// --- Refused arguments -------------------------------------------------------------------

struct Call {
    // The defaults describe a valid copy of a 2 x 2 picture of 3-byte pixels with rows of 6 bytes,
    // so 12 bytes in all. A refused case alters one member and leaves the rest valid.
    int bytes = 3, stride = 6;
    int bits[3] = {8, 8, 8}, positions[3] = {16, 8, 0};
    int width = 2, height = 2;
    int sourceBytes = 3, sourceStride = 6;
    int sourceBits[3] = {8, 8, 8}, sourcePositions[3] = {16, 8, 0};
    int sourceWidth = 2, sourceHeight = 2;
};

struct RefusedCase {
    const char* what;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(Call&);
};

// Most entries sit just outside a limit: 9 source bits where 8 are allowed, 25 destination bits
// against 24, position 32 against 31, side 32768 against 32767. A negative source height is legal
// down to -32767, but a negative source width is refused. A destination field of 0 bits is absent
// here because it is legal.
const RefusedCase kRefusedCases[] = {
    {"source field of 9 bits", [](Call& c) { c.sourceBits[1] = 9; }},
    {"source field of 0 bits", [](Call& c) { c.sourceBits[0] = 0; }},
    {"negative source field", [](Call& c) { c.sourceBits[2] = -1; }},
    {"source position 32", [](Call& c) { c.sourcePositions[0] = 32; }},
    {"negative source position", [](Call& c) { c.sourcePositions[0] = -1; }},
    {"destination field of 25 bits", [](Call& c) { c.bits[0] = 25; }},
    {"negative destination field", [](Call& c) { c.bits[1] = -1; }},
    {"destination position 32", [](Call& c) { c.positions[2] = 32; }},
    {"negative destination position", [](Call& c) { c.positions[2] = -8; }},
    {"destination of 0 bytes a pixel", [](Call& c) { c.bytes = 0; }},
    {"destination of 5 bytes a pixel", [](Call& c) { c.bytes = 5; }},
    {"source of 0 bytes a pixel", [](Call& c) { c.sourceBytes = 0; }},
    {"source of 5 bytes a pixel", [](Call& c) { c.sourceBytes = 5; }},
    {"destination width 0", [](Call& c) { c.width = 0; }},
    {"destination height 0", [](Call& c) { c.height = 0; }},
    {"destination width 32768", [](Call& c) { c.width = 32768; }},
    {"destination height 32768", [](Call& c) { c.height = 32768; }},
    {"source width 0", [](Call& c) { c.sourceWidth = 0; }},
    {"source height 0", [](Call& c) { c.sourceHeight = 0; }},
    {"negative source width", [](Call& c) { c.sourceWidth = -2; }},
    {"source width 32768", [](Call& c) { c.sourceWidth = 32768; }},
    {"source height 32768", [](Call& c) { c.sourceHeight = 32768; }},
    {"source height -32768", [](Call& c) { c.sourceHeight = -32768; }},
};

// The one place that spreads a Call over the kernel's long argument list, so the table can name
// what it changes instead of repeating the list.
void callThree(const Call& c, std::uint8_t* destination, const std::uint8_t* source) {
    scaleThreeChannels(destination, c.bytes, c.stride, c.bits[0], c.positions[0], c.bits[1],
                       c.positions[1], c.bits[2], c.positions[2], c.width, c.height, source,
                       c.sourceBytes, c.sourceStride, c.sourceBits[0], c.sourcePositions[0],
                       c.sourceBits[1], c.sourcePositions[1], c.sourceBits[2], c.sourcePositions[2],
                       c.sourceWidth, c.sourceHeight);
}

TEST(KernelArguments, OutsideTheRangesNothingIsReadOrWritten) {
    const Bytes source(12, 0x33);
    Bytes destination(12, 0x5A);
    // Proves first that the defaults convert; otherwise untouched buffers in the loop could come
    // from a refusal that has nothing to do with the changed member.
    callThree(Call{}, destination.data(), source.data());
    ASSERT_EQ(destination, Bytes(12, 0x33)) << "the unchanged call converts";
    for (const RefusedCase& r : kRefusedCases) {
        Call call;
        r.change(call);
        Bytes untouched(12, 0x5A);
        // An empty source: any read of a pixel shows under the sanitizer.
        const bool emptySource = call.sourceWidth <= 0 || call.sourceHeight == 0;
        // Replaces the source when a case says it has no pixels, so that the call does not get 12
        // readable bytes that would hide a stray read.
        Bytes none(1, 0);
        callThree(call, untouched.data(), emptySource ? none.data() : source.data());
        EXPECT_EQ(untouched, Bytes(12, 0x5A)) << r.what;
    }
    // Null buffers, and a palette kernel without a palette.
    callThree(Call{}, nullptr, source.data());
    // The two calls with a null buffer pass by returning at all; the buffer compared at the end
    // belongs to the three calls that follow.
    callThree(Call{}, destination.data(), nullptr);
    Bytes indexed(4, 0x5A);
    scaleIndexed(indexed.data(), 1, 2, 8, 0, 0, 0, 0, 0, 2, 2, source.data(), nullptr, 2, 2, 2);
    // The one-channel kernel gets its own two checks, a source field of 9 bits and a destination
    // field of 25, since callThree exercises only the three-channel one.
    scaleOneChannel(indexed.data(), 1, 2, 8, 0, 2, 2, source.data(), 1, 2, 9, 0, 2, 2);
    scaleOneChannel(indexed.data(), 1, 2, 25, 0, 2, 2, source.data(), 1, 2, 8, 0, 2, 2);
    EXPECT_EQ(indexed, Bytes(4, 0x5A));
}

// --- Against the reference kernels -------------------------------------------------------

// A buffer of rows with a chosen stride: the address of the first row, which for a negative
// stride lies at the buffer's end.
struct Rows {
    Bytes bytes;
    std::int32_t stride = 0;
    // For three rows and a stride of -10 the buffer has 30 bytes and the first row starts at 20,
    // followed by those at 10 and 0. The address is computed from this object's own vector, so a
    // copied Rows points into its own bytes.
    std::uint8_t* first() {
        return stride >= 0 ? bytes.data()
                           : bytes.data() + bytes.size() - static_cast<std::size_t>(-stride);
    }
};

// The padding is zero about one time in four and otherwise 1 to 9 bytes, so rows often start at
// odd addresses and strides are rarely a multiple of the pixel size.
Rows makeRows(std::mt19937& random, int rowBytes, int rows, bool allowBackwards) {
    Rows out;
    const int padding = std::uniform_int_distribution<int>(0, 3)(random) == 0
                            ? 0
                            : std::uniform_int_distribution<int>(1, 9)(random);
    const int magnitude = rowBytes + padding;
    // Backwards rows come up about one time in four where they are allowed. Where they are not,
    // the && stops before drawing a number, so the flag also affects the later sequence.
    out.stride = allowBackwards && random() % 4 == 0 ? -magnitude : magnitude;
    out.bytes.resize(static_cast<std::size_t>(magnitude) * rows);
    // Random contents, padding included, so that a write outside the fields or between the rows
    // changes something that can be compared.
    for (std::uint8_t& b : out.bytes) b = static_cast<std::uint8_t>(random());
    return out;
}

struct RandomField {
    int bits;
    int position;
};

// Widths stay within the kernels' range of 1 to 8. For 5 bits in a 2-byte pixel the position is
// normally 0 to 11; about one time in eight it may go up to 31, where the missing bits read as 0.
RandomField sourceField(std::mt19937& random, int bytes) {
    const int bits = std::uniform_int_distribution<int>(1, 8)(random);
    // Mostly inside the pixel; now and then partly or wholly above it.
    const int top = random() % 8 == 0 ? 31 : std::max(0, 8 * bytes - bits);
    return {bits, std::uniform_int_distribution<int>(0, top)(random)};
}

RandomField destinationField(std::mt19937& random, int bytes) {
    const int bits = random() % 10 == 0 ? 0 : std::uniform_int_distribution<int>(1, 24)(random);
    // The lower clamp is for fields wider than the pixel: 24 bits in 1 byte would give -16. The
    // upper one is for 0 bits in 4 bytes, which would give 32, one more than the kernels accept.
    const int top = random() % 8 == 0 ? 31 : std::clamp(8 * bytes - bits, 0, 31);
    return {bits, std::uniform_int_distribution<int>(0, top)(random)};
}

// Mixes three kinds of size: about one time in six -1, one in six a tiny side that forces
// shrinking, and otherwise any side up to the largest.
int side(std::mt19937& random, int largest) {
    const int kind = static_cast<int>(random() % 6);
    if (kind == 0) return -1;  // the source's own
    if (kind == 1) return std::uniform_int_distribution<int>(1, 3)(random);
    return std::uniform_int_distribution<int>(1, largest)(random);
}

TEST(KernelReference, MatchesTheReferenceOverRandomLayouts) {
    // A fixed seed repeats the same layouts on each run, so the round number in a failure can be
    // replayed. The generator's sequence is fixed by the C++ standard but the distributions'
    // results are not, so another standard library may see other layouts.
    std::mt19937 random(20240611);
    for (int round = 0; round < 1500; ++round) {
        const int kernel = round % 3;  // three channels, one channel, indexed
        // One round in 25 shrinks sides of up to 300 to at most 5. As 25 and 3 share no factor,
        // these rounds fall on the three kernels in turn. Boxes of more than 65536 pixels, whose
        // average is 0, are possible here.
        const bool shrinkHard = round % 25 == 0;
        const int sourceWidth =
            std::uniform_int_distribution<int>(1, shrinkHard ? 300 : 24)(random);
        const int sourceRows = std::uniform_int_distribution<int>(1, shrinkHard ? 300 : 24)(random);
        // The sign tells the kernels the storage order, while the buffers below are sized from
        // sourceRows, which stays positive.
        const int sourceHeight = random() % 2 == 0 ? sourceRows : -sourceRows;
        const int sourceBytes = kernel == 2 ? 1 : std::uniform_int_distribution<int>(1, 4)(random);
        const int width =
            shrinkHard ? std::uniform_int_distribution<int>(1, 5)(random) : side(random, 40);
        const int height =
            shrinkHard ? std::uniform_int_distribution<int>(1, 5)(random) : side(random, 40);
        // The buffers need real sizes, so -1 is resolved here, while the kernels still receive the
        // -1 and must resolve it themselves.
        const int outWidth = width < 0 ? sourceWidth : width;
        const int outHeight = height < 0 ? sourceRows : height;
        const int bytes = std::uniform_int_distribution<int>(1, 4)(random);

        Rows source = makeRows(random, sourceWidth * sourceBytes, sourceRows, false);
        Rows expected = makeRows(random, outWidth * bytes, outHeight, true);
        // Copied before either kernel runs, so both start from the same random bytes and differ
        // afterwards only if they write differently.
        Rows actual = expected;
        RandomField to[3], from[3];
        // Drawn for all three kernels, although the one-channel kernel uses only the first pair
        // and the indexed one takes no source fields at all.
        for (int c = 0; c < 3; ++c) {
            to[c] = destinationField(random, bytes);
            from[c] = sourceField(random, sourceBytes);
        }
        Bytes palette(768);
        for (std::uint8_t& b : palette) b = static_cast<std::uint8_t>(random());

        SCOPED_TRACE("round " + std::to_string(round) + ": kernel " + std::to_string(kernel) +
                     ", " + std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight) +
                     " to " + std::to_string(width) + "x" + std::to_string(height));
        if (kernel == 0) {
            scaleThreeChannels(actual.first(), bytes, actual.stride, to[0].bits, to[0].position,
                               to[1].bits, to[1].position, to[2].bits, to[2].position, width,
                               height, source.first(), sourceBytes, source.stride, from[0].bits,
                               from[0].position, from[1].bits, from[1].position, from[2].bits,
                               from[2].position, sourceWidth, sourceHeight);
            oracle::scaleThreeChannels(
                expected.first(), bytes, expected.stride, to[0].bits, to[0].position, to[1].bits,
                to[1].position, to[2].bits, to[2].position, width, height, source.first(),
                sourceBytes, source.stride, from[0].bits, from[0].position, from[1].bits,
                from[1].position, from[2].bits, from[2].position, sourceWidth, sourceHeight);
        } else if (kernel == 1) {
            scaleOneChannel(actual.first(), bytes, actual.stride, to[0].bits, to[0].position, width,
                            height, source.first(), sourceBytes, source.stride, from[0].bits,
                            from[0].position, sourceWidth, sourceHeight);
            oracle::scaleOneChannel(expected.first(), bytes, expected.stride, to[0].bits,
                                    to[0].position, width, height, source.first(), sourceBytes,
                                    source.stride, from[0].bits, from[0].position, sourceWidth,
                                    sourceHeight);
        } else {
            scaleIndexed(actual.first(), bytes, actual.stride, to[0].bits, to[0].position,
                         to[1].bits, to[1].position, to[2].bits, to[2].position, width, height,
                         source.first(), palette.data(), source.stride, sourceWidth, sourceHeight);
            oracle::scaleIndexed(expected.first(), bytes, expected.stride, to[0].bits,
                                 to[0].position, to[1].bits, to[1].position, to[2].bits,
                                 to[2].position, width, height, source.first(), palette.data(),
                                 source.stride, sourceWidth, sourceHeight);
        }
        // Compares whole buffers, so padding and the bits between fields must match as well, not
        // just the pixels.
        ASSERT_EQ(actual.bytes, expected.bytes);
    }
}

// --- The picture classes -----------------------------------------------------------------

// A loaded TGA picture of the given depth and descriptor.
struct LoadedTga {
    TgaImage picture;
    LoadedTga(int bits, std::uint8_t descriptor, int width, int height, const Bytes& pixels,
              bool mapped = false) {
        // Nothing here keeps or frees the block from heapBlock once loadMemory has it. The JPEG
        // tests, by contrast, pass the memory of a vector, so the two ways of loading must not be
        // swapped.
        const Bytes file = testing::simpleTga(bits, descriptor, width, height, pixels, mapped);
        // A fatal assertion cannot be used in a constructor, so a failed load is reported and the
        // test goes on with whatever the picture then holds.
        EXPECT_EQ(
            picture.loadMemory(testing::heapBlock(file), static_cast<std::int32_t>(file.size())),
            kImageDone);
    }
};

// The picture converted into the 24-bit screen layout (blue, green, red), top row first.
Bytes toScreenLayout(Image& picture, int width, int height) {
    // Rows are packed at width * 3 bytes without padding, unlike those of a bitmap, so the result
    // can be compared with plain lists of pixels.
    Bytes out(static_cast<std::size_t>(width * height * 3), 0);
    EXPECT_EQ(
        picture.convertPixels(out.data(), 0, 3, width * 3, 8, 8, 8, 0, 16, 8, 0, 0, width, height),
        kImageDone);
    return out;
}

struct TgaPixelsCase {
    const char* what;
    int bits;
    std::uint8_t descriptor;
    bool mapped;
    Bytes stored;    // 2 x 2 pixels in storage order
    Bytes expected;  // blue, green, red, top row first
};

// The 16-bit values 0x7FFF and 0xFFFF must come out alike, as the top bit belongs to no colour,
// and 31 widens to 248. For the mapped picture the last stored row, 30 and 40, comes first: entry
// 30 is (30, 225, 15).
const TgaPixelsCase kTgaPixelsCases[] = {
    {"24 bits bottom up",
     24,
     0x08,
     false,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6}},
    {"24 bits top down",
     24,
     0x28,
     false,
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"32 bits drop the fourth byte",
     32,
     0x20,
     false,
     {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    {"16 bits: 0x7FFF, 0xFFFF, blue, red",
     16,
     0x20,
     false,
     {0xFF, 0x7F, 0xFF, 0xFF, 0x1F, 0x00, 0x00, 0x7C},
     {248, 248, 248, 248, 248, 248, 248, 0, 0, 0, 0, 248}},
    {"8 bits grey",
     8,
     0x20,
     false,
     {0, 100, 200, 255},
     {0, 0, 0, 100, 100, 100, 200, 200, 200, 255, 255, 255}},
    {"8 bits through the colour map",
     8,
     0x08,
     true,
     {10, 20, 30, 40},
     {30, 225, 15, 40, 215, 20, 10, 245, 5, 20, 235, 10}},
};

// Going through the picture class tests its choice of kernel and source fields for the depth, and
// the row order it derives from the descriptor.
TEST(TgaConversion, ConvertPixelsByDepth) {
    for (const TgaPixelsCase& c : kTgaPixelsCases) {
        LoadedTga tga(c.bits, c.descriptor, 2, 2, c.stored, c.mapped);
        EXPECT_EQ(toScreenLayout(tga.picture, 2, 2), c.expected) << c.what;
    }
}

TEST(TgaConversion, ScalesUprightAndTakesItsOwnSizeForNegativeSizes) {
    // Bottom-up 2 x 2 with one grey value a pixel, enlarged to 4 x 4 into 1-byte pixels.
    LoadedTga tga(8, 0x08, 2, 2, {1, 2, 3, 4});
    Bytes out(16, 0);
    tga.picture.convertChannel(out.data(), 0, 1, 4, 8, 0, 4, 4);
    // The last stored row, 3 and 4, is the top of the picture. Doubling both sides repeats each
    // value twice across and each row twice down.
    EXPECT_EQ(out, (Bytes{3, 3, 4, 4, 3, 3, 4, 4, 1, 1, 2, 2, 1, 1, 2, 2}));
    Bytes own(4, 0);
    // Sizes of -1 take the picture's own 2 x 2, and the rows are still turned over.
    tga.picture.convertChannel(own.data(), 0, 1, 2, 8, 0, -1, -1);
    EXPECT_EQ(own, (Bytes{3, 4, 1, 2}));
}

struct TgaChannelCase {
    const char* what;
    int bits;
    bool mapped;
    Bytes stored;  // 2 x 1 pixels
    Bytes expected;
};

// In the 16-bit entry 0x7FE1 has 1 in its low five bits, giving 1 << 3 = 8, and 0x801F has 31,
// giving 248. The other bits are set in the first pixel to show that they take no part.
const TgaChannelCase kTgaChannelCases[] = {
    {"32 bits: the fourth byte", 32, false, {1, 2, 3, 40, 5, 6, 7, 80}, {40, 80}},
    {"24 bits: the first byte, blue", 24, false, {1, 2, 3, 4, 5, 6}, {1, 4}},
    // The low 5-bit field, blue, as for the first byte of 24-bit pixels.
    {"16 bits: the low field, blue", 16, false, {0xE1, 0x7F, 0x1F, 0x80}, {8, 248}},
    {"8 bits grey: the value", 8, false, {7, 250}, {7, 250}},
    {"8 bits mapped: palette byte 0", 8, true, {7, 250}, {7, 250}},
};

TEST(TgaConversion, ConvertChannelTakesTheFieldOfEachDepth) {
    for (const TgaChannelCase& c : kTgaChannelCases) {
        LoadedTga tga(c.bits, 0x20, 2, 1, c.stored, c.mapped);
        // Destination pixels are 2 bytes wide with the field in the low one, so the 0xAA in the
        // other byte must survive.
        Bytes out = {0xAA, 0xAA, 0xAA, 0xAA};
        EXPECT_EQ(tga.picture.convertChannel(out.data(), 0, 2, 4, 8, 0, 2, 1), kImageDone);
        EXPECT_EQ(out, (Bytes{c.expected[0], 0xAA, c.expected[1], 0xAA})) << c.what;
    }
}

// Entry 100 is (100, 155, 50), so a result of 155 or 50 would mean that another palette byte had
// been read.
TEST(TgaConversion, MappedChannelSeesOnlyPaletteByteZero) {
    // Ramp map entry i is (i, 255 - i, i / 2): red and green would differ from the index.
    LoadedTga tga(8, 0x20, 1, 1, {100}, true);
    Bytes out = {0};
    tga.picture.convertChannel(out.data(), 0, 1, 1, 8, 0, 1, 1);
    EXPECT_EQ(out[0], 100);
}

TEST(PictureConversion, DepthsWithoutAFormatAndEmptyPicturesWriteNothing) {
    const Bytes untouched(64, 0x5A);
    // Both conversions write to the same buffer, which is compared once. They return kImageDone
    // even though nothing is converted, so a caller cannot tell this case by the result.
    auto check = [&](Image& picture, const char* what) {
        Bytes out = untouched;
        EXPECT_EQ(picture.convertPixels(out.data(), 0, 4, 8, 8, 8, 8, 0, 16, 8, 0, 0, 2, 2),
                  kImageDone);
        EXPECT_EQ(picture.convertChannel(out.data(), 0, 4, 8, 8, 0, 2, 2), kImageDone);
        EXPECT_EQ(out, untouched) << what;
    };
    LoadedTga tga(24, 0x20, 2, 2, Bytes(12, 0x11));
    // Changes the public field after a valid load, which leaves a loaded block and a depth that
    // has no pixel format.
    tga.picture.bitsPerPixel = 15;
    check(tga.picture, "TGA of 15 bits");
    // A depth that the block was not loaded with would read beyond it.
    tga.picture.bitsPerPixel = 32;
    check(tga.picture, "TGA whose depth field no longer matches its header");
    TgaImage emptyTga;
    check(emptyTga, "empty TGA");
    JpegImage emptyJpeg;
    check(emptyJpeg, "empty JPEG");

    Bytes stream = testing::encodeJpeg(testing::testPattern(2, 2, 3), 2, 2, 3);
    JpegImage jpeg;
    // Loaded successfully first, so that the unchanged buffer is due to the depth set next and not
    // to an empty picture.
    ASSERT_EQ(jpeg.loadMemory(stream.data(), static_cast<std::int32_t>(stream.size())), kImageDone);
    jpeg.bitsPerPixel = 15;
    check(jpeg, "JPEG of 15 bits");
}

// A JPEG picture of a test pattern, and libjpeg's own decode of it.
struct LoadedJpeg {
    JpegImage picture;
    testing::DecodedJpeg reference;
    LoadedJpeg(int width, int height, int components) {
        const Bytes stream = testing::encodeJpeg(testing::testPattern(width, height, components),
                                                 width, height, components);
        reference = testing::decodeJpeg(stream);
        // The copy is there because loadMemory takes writable bytes. It is gone when the
        // constructor ends, so the picture the tests convert later must not rely on it.
        Bytes block = stream;
        EXPECT_TRUE(reference.ok);
        EXPECT_EQ(picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size())),
                  kImageDone);
    }
};

// JPEG pixels are held with red first, the reverse of TGA, yet both classes must give the same
// blue, green, red layout. The expected values are the reference decode, since the pattern itself
// does not survive compression exactly.
TEST(JpegConversion, ConvertPixelsTakesRedFromTheFirstByte) {
    struct Case {
        int components;
        int bits;
    };
    for (const Case& c : {Case{3, 24}, Case{4, 32}, Case{1, 8}}) {
        LoadedJpeg jpeg(5, 3, c.components);
        ASSERT_EQ(jpeg.picture.bitsPerPixel, c.bits);
        const Bytes out = toScreenLayout(jpeg.picture, 5, 3);
        for (int p = 0; p < 15; ++p) {
            // The reference pixels are indexed as one packed run, with no padding between rows;
            // out is packed too, so a single pixel counter serves both.
            const std::uint8_t* in = &jpeg.reference.pixels[p * c.components];
            // Grey pictures put their one byte into all three fields.
            const int red = in[0];
            const int green = c.components == 1 ? in[0] : in[1];
            const int blue = c.components == 1 ? in[0] : in[2];
            ASSERT_EQ(out[3 * p + 2], red) << c.bits << " bits, pixel " << p;
            ASSERT_EQ(out[3 * p + 1], green) << c.bits << " bits, pixel " << p;
            ASSERT_EQ(out[3 * p + 0], blue) << c.bits << " bits, pixel " << p;
        }
    }
}

// The field lies at position 8 of 2-byte pixels, so the value must land in the second byte and the
// first must keep its 0xAA. The stride of 8 is 4 pixels of 2 bytes, and the sizes of -1 take the
// picture's own 4 x 2.
TEST(JpegConversion, ConvertChannelTakesTheFieldOfEachDepth) {
    struct Case {
        int components;
        int sourceByte;  // 24 bits: red, the first byte; 32 bits: the fourth byte
    };
    for (const Case& c : {Case{3, 0}, Case{4, 3}, Case{1, 0}}) {
        LoadedJpeg jpeg(4, 2, c.components);
        Bytes out(8 * 2, 0xAA);
        jpeg.picture.convertChannel(out.data(), 0, 2, 8, 8, 8, -1, -1);
        for (int p = 0; p < 8; ++p) {
            EXPECT_EQ(out[2 * p], 0xAA);
            EXPECT_EQ(out[2 * p + 1], jpeg.reference.pixels[p * c.components + c.sourceByte])
                << c.components << " components, pixel " << p;
        }
    }
}

}  // namespace
}  // namespace gamekit
