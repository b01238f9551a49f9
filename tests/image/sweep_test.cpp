// Every tier against the reference kernels over whole ranges of sizes rather than chosen ones:
// for each of a handful of layouts, every source width up to two 512-bit blocks of pixels and a
// tail against every destination width up to twice that, on one to three rows each side, into
// destinations of random bytes so that the bits each call keeps are checked too. Then seeded
// random calls over the whole space of arguments, and dithering followed by conversion through
// the picture classes, and the dithering of saturated pictures on every tier.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "gamekit/image/convert.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/tga.h"
#include "tests/image/fixtures.h"
#include "tests/image/oracle.h"
#include "tests/image/plans.h"
#include "tests/image/tiers.h"

namespace gamekit {
namespace {

using testing::Bytes;
using testing::Conversion;
using testing::FieldSpec;
using testing::Kernel;

// Two blocks of 64 pixels and a tail.
constexpr int kSweepWidth = 80;
constexpr int kSweepRows = 3;

// A layout of each side; the sweep supplies the sizes.
struct SweepLayout {
    const char* name;
    Conversion shape;
};

Conversion layout(Kernel kernel, int sourceBytes, FieldSpec r, FieldSpec g, FieldSpec b, int bytes,
                  FieldSpec tr, FieldSpec tg, FieldSpec tb) {
    Conversion c;
    c.kernel = kernel;
    c.sourceBytes = sourceBytes;
    c.source[0] = r;
    c.source[1] = g;
    c.source[2] = b;
    c.bytes = bytes;
    c.to[0] = tr;
    c.to[1] = tg;
    c.to[2] = tb;
    return c;
}

const SweepLayout kSweepLayouts[] = {
    {"Bgr24ToBgr24", layout(Kernel::three, 3, {8, 16}, {8, 8}, {8, 0}, 3, {8, 16}, {8, 8}, {8, 0})},
    {"Bgr24ToRgb565",
     layout(Kernel::three, 3, {8, 16}, {8, 8}, {8, 0}, 2, {5, 11}, {6, 5}, {5, 0})},
    {"Rgb24ToBgrx32KeepingTheFourthByte",
     layout(Kernel::three, 3, {8, 0}, {8, 8}, {8, 16}, 4, {8, 16}, {8, 8}, {8, 0})},
    {"Bgra32ToRgb555KeepingTheTopBit",
     layout(Kernel::three, 4, {8, 16}, {8, 8}, {8, 0}, 2, {5, 10}, {5, 5}, {5, 0})},
    {"Bgra32ToBgr24",
     layout(Kernel::three, 4, {8, 16}, {8, 8}, {8, 0}, 3, {8, 16}, {8, 8}, {8, 0})},
    {"Rgb555ToRgb565",
     layout(Kernel::three, 2, {5, 10}, {5, 5}, {5, 0}, 2, {5, 11}, {6, 5}, {5, 0})},
    {"Rgb555ToBgr24",
     layout(Kernel::three, 2, {5, 10}, {5, 5}, {5, 0}, 3, {8, 16}, {8, 8}, {8, 0})},
    {"Rgb332ToGrey4Bits",
     layout(Kernel::three, 1, {3, 5}, {3, 2}, {2, 0}, 1, {4, 4}, {0, 0}, {2, 1})},
    {"OddFieldsWideToWide",
     layout(Kernel::three, 4, {7, 25}, {3, 13}, {1, 0}, 4, {11, 3}, {0, 0}, {13, 17})},
    {"GreyToGrey", layout(Kernel::one, 1, {8, 0}, {}, {}, 1, {8, 0}, {}, {})},
    {"BlueByteToGrey", layout(Kernel::one, 3, {8, 0}, {}, {}, 1, {8, 0}, {}, {})},
    {"AlphaByteToHighNibble", layout(Kernel::one, 4, {8, 24}, {}, {}, 2, {4, 12}, {}, {})},
    {"PaletteToBgr24", layout(Kernel::indexed, 1, {}, {}, {}, 3, {8, 16}, {8, 8}, {8, 0})},
    {"PaletteToRgb565", layout(Kernel::indexed, 1, {}, {}, {}, 2, {5, 11}, {6, 5}, {5, 0})},
    {"PaletteToBgrx32KeepingTheFourthByte",
     layout(Kernel::indexed, 1, {}, {}, {}, 4, {8, 16}, {8, 8}, {8, 0})},
};

void PrintTo(const SweepLayout& layout, std::ostream* out) {
    *out << layout.name;
}

// Rows of rowBytes inside a stride that may be padded and may run backwards, filled with random
// bytes, the padding too; the row last in memory ends the block, so that a read beyond it shows
// under the sanitizer.
struct Rows {
    Bytes bytes;
    std::ptrdiff_t stride = 0;
    int rows = 0;
    std::uint8_t* first() {
        return stride >= 0 ? bytes.data() : bytes.data() + (rows - 1) * -stride;
    }
};

// Random bytes drawn once: copied from a random place, they fill buffers quickly enough for the
// sweeps' hundreds of thousands of calls in unoptimised builds too.
const Bytes& randomPool() {
    static const Bytes pool = [] {
        std::mt19937 random(5);
        Bytes bytes(1 << 17);
        for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
        return bytes;
    }();
    return pool;
}

void fillRandom(std::mt19937& random, Bytes& bytes) {
    const Bytes& pool = randomPool();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t from = random() % pool.size();
        const std::size_t count = std::min(bytes.size() - done, pool.size() - from);
        std::memcpy(bytes.data() + done, pool.data() + from, count);
        done += count;
    }
}

Rows makeRows(std::mt19937& random, int rowBytes, int rows, int padding, bool backwards) {
    Rows out;
    const int magnitude = rowBytes + padding;
    out.stride = backwards ? -magnitude : magnitude;
    out.rows = rows;
    out.bytes.resize(static_cast<std::size_t>(magnitude) * (rows - 1) + rowBytes);
    fillRandom(random, out.bytes);
    return out;
}

// Runs the call on the tier in use and on the reference, from the same random destination; an
// empty string when every byte agrees, else where the first differs.
std::string compare(std::mt19937& random, const Conversion& c, Rows& source, const Bytes& palette,
                    int padding, bool backwards) {
    const int width = testing::destinationWidth(c), height = testing::destinationHeight(c);
    Rows expected = makeRows(random, width * c.bytes, height, padding, backwards);
    Rows actual = expected;
    testing::runConversion(true, c, expected.first(), expected.stride, source.first(),
                           source.stride, palette.data());
    testing::runConversion(false, c, actual.first(), actual.stride, source.first(), source.stride,
                           palette.data());
    if (actual.bytes == expected.bytes) return "";
    std::size_t at = 0;
    while (actual.bytes[at] == expected.bytes[at]) ++at;
    return testing::describe(c) + ", destination stride " + std::to_string(expected.stride) +
           ": byte " + std::to_string(at) + " is " + std::to_string(actual.bytes[at]) + ", not " +
           std::to_string(expected.bytes[at]);
}

// Puts the tier in use for the test and back after it; a tier the processor or the build lacks
// is skipped, and says why.
class OnTier {
  public:
    explicit OnTier(SimdTier tier) : before_(simdTierInUse()), ok_(useSimdTier(tier)) {}
    ~OnTier() { useSimdTier(before_); }
    bool ok() const { return ok_; }

  private:
    SimdTier before_;
    bool ok_;
};

#define GAMEKIT_USE_TIER(tier)                                                                  \
    OnTier onTier(tier);                                                                        \
    if (!onTier.ok()) {                                                                         \
        GTEST_SKIP() << "no " << simdTierName(tier) << " tier here: " << simdTierAbsence(tier); \
    }

class WidthSweep : public ::testing::TestWithParam<std::tuple<SweepLayout, SimdTier>> {};

TEST_P(WidthSweep, EverySizeMatchesTheReference) {
    const SweepLayout& sweep = std::get<0>(GetParam());
    GAMEKIT_USE_TIER(std::get<1>(GetParam()));
    std::mt19937 random(77);
    Bytes palette(768);
    for (std::uint8_t& b : palette) b = static_cast<std::uint8_t>(random());
    int calls = 0, mismatches = 0;
    std::string first;
    for (int sourceWidth = 1; sourceWidth <= kSweepWidth; ++sourceWidth) {
        for (int sourceRows = 1; sourceRows <= kSweepRows; ++sourceRows) {
            Rows source =
                makeRows(random, sourceWidth * sweep.shape.sourceBytes, sourceRows, 0, false);
            for (int width = 1; width <= 2 * kSweepWidth; ++width) {
                for (int rows = 1; rows <= kSweepRows; ++rows) {
                    Conversion c = sweep.shape;
                    c.sourceWidth = sourceWidth;
                    c.sourceHeight = sourceRows;
                    c.width = width;
                    c.height = rows;
                    const std::string fault = compare(random, c, source, palette, 3, false);
                    ++calls;
                    if (fault.empty()) continue;
                    if (mismatches++ == 0) first = fault;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << calls
                             << " calls differ; the first: " << first;
}

INSTANTIATE_TEST_SUITE_P(Layouts, WidthSweep,
                         ::testing::Combine(::testing::ValuesIn(kSweepLayouts),
                                            ::testing::ValuesIn(testedTiers())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    simdTierName(std::get<1>(info.param));
                         });

// --- Random calls -------------------------------------------------------------------------

int between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// The seed of the random tests: $GAMEKIT_TEST_SEED to repeat a run, else a fixed one.
unsigned testSeed() {
    const char* asked = std::getenv("GAMEKIT_TEST_SEED");
    return asked != nullptr ? static_cast<unsigned>(std::strtoul(asked, nullptr, 10)) : 20270102u;
}

FieldSpec randomSourceField(std::mt19937& random, int bytes) {
    if (random() % 3 == 0) return {8, 8 * between(random, 0, bytes - 1)};
    const int bits = between(random, 1, 8);
    const int top = random() % 8 == 0 ? 31 : std::max(0, 8 * bytes - bits);
    return {bits, between(random, 0, top)};
}

FieldSpec randomDestinationField(std::mt19937& random, int bytes) {
    const int bits = random() % 8 == 0 ? 0 : between(random, 1, random() % 5 == 0 ? 24 : 8);
    const int top = random() % 8 == 0 ? 31 : std::clamp(8 * bytes - bits, 0, 31);
    return {bits, between(random, 0, top)};
}

// A destination side for a source side: the same, one less or more, twice, a whole fraction and
// a little over or under it, or anything up to three times.
int randomSide(std::mt19937& random, int side) {
    switch (between(random, 0, 7)) {
        case 0:
            return random() % 2 == 0 ? -1 : side;
        case 1:
            return std::max(1, side - 1);
        case 2:
            return side + 1;
        case 3:
            return 2 * side + between(random, -1, 1);
        case 4:
        case 5: {
            const int parts = between(random, 2, 5);
            return std::max(1, side / parts + between(random, -1, 1));
        }
        default:
            return between(random, 1, 3 * side + 2);
    }
}

Conversion randomConversion(std::mt19937& random) {
    Conversion c;
    const int kind = between(random, 0, 9);
    c.kernel = kind < 5 ? Kernel::three : kind < 8 ? Kernel::one : Kernel::indexed;
    c.sourceBytes = c.kernel == Kernel::indexed ? 1 : between(random, 1, 4);
    c.bytes = between(random, 1, 4);
    const bool sameLayout = c.kernel != Kernel::indexed && random() % 4 == 0;
    if (sameLayout) c.bytes = c.sourceBytes;
    for (int k = 0; k < 3; ++k) {
        c.source[k] = randomSourceField(random, c.sourceBytes);
        c.to[k] =
            sameLayout && random() % 5 != 0 ? c.source[k] : randomDestinationField(random, c.bytes);
    }
    c.sourceWidth = random() % 4 == 0 ? between(random, 1, 16) : between(random, 17, 260);
    const int rows = between(random, 1, 7);
    c.sourceHeight = random() % 2 == 0 ? rows : -rows;
    c.width = randomSide(random, c.sourceWidth);
    c.height = randomSide(random, rows);
    return c;
}

class RandomPlans : public ::testing::TestWithParam<SimdTier> {};

TEST_P(RandomPlans, EveryCallMatchesTheReference) {
    GAMEKIT_USE_TIER(GetParam());
    const unsigned seed = testSeed();
    std::mt19937 random(seed);
    Bytes palette(768);
    for (int round = 0; round < 20000; ++round) {
        const Conversion c = randomConversion(random);
        for (std::uint8_t& b : palette) b = static_cast<std::uint8_t>(random());
        const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
        Rows source = makeRows(random, c.sourceWidth * c.sourceBytes, rows,
                               random() % 3 == 0 ? 0 : between(random, 1, 9), random() % 3 == 0);
        const std::string fault =
            compare(random, c, source, palette, random() % 3 == 0 ? 0 : between(random, 1, 9),
                    random() % 3 == 0);
        if (!fault.empty()) {
            FAIL() << "seed " << seed << " (GAMEKIT_TEST_SEED), round " << round
                   << ", source stride " << source.stride << ": " << fault;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, RandomPlans, ::testing::ValuesIn(testedTiers()),
                         [](const auto& info) { return std::string(simdTierName(info.param)); });

// Pictures of the TGA class dithered and then converted, as a game does for a screen of few
// bits, against the literal rounding followed by the reference conversion.
TEST_P(RandomPlans, DitheredPicturesConvertLikeTheReference) {
    GAMEKIT_USE_TIER(GetParam());
    const unsigned seed = testSeed() + 1;
    std::mt19937 random(seed);
    for (int round = 0; round < 3000; ++round) {
        const int bits = random() % 2 == 0 ? 24 : 32;
        const int bytes = bits / 8;
        const int width = between(random, 1, 150), height = between(random, 1, 6);
        const bool topFirst = random() % 2 == 0;
        Bytes stored(static_cast<std::size_t>(width * height * bytes));
        for (std::uint8_t& b : stored) b = static_cast<std::uint8_t>(random());
        const Bytes file = testing::simpleTga(bits, topFirst ? 0x28 : 0x08, width, height, stored);
        TgaImage picture;
        ASSERT_EQ(
            picture.loadMemory(testing::heapBlock(file), static_cast<std::int32_t>(file.size())),
            0);
        std::int32_t ditherBits[3];
        for (std::int32_t& b : ditherBits) b = between(random, 0, 8);
        picture.ditherPixels(ditherBits[0], ditherBits[1], ditherBits[2]);
        oracle::ditherChannels(stored.data(), bytes, width * bytes, width, height, ditherBits);

        Conversion c;
        const bool oneChannel = random() % 4 == 0;
        c.kernel = oneChannel ? Kernel::one : Kernel::three;
        c.sourceBytes = bytes;
        c.source[0] = oneChannel ? FieldSpec{8, bits == 32 ? 24 : 0} : FieldSpec{8, 16};
        c.sourceWidth = width;
        c.sourceHeight = topFirst ? height : -height;
        c.bytes = between(random, 1, 4);
        for (FieldSpec& f : c.to) f = randomDestinationField(random, c.bytes);
        if (random() % 2 == 0) {
            c.bytes = 2;
            c.to[0] = {5, 11};
            c.to[1] = {6, 5};
            c.to[2] = {5, 0};
        }
        c.width = randomSide(random, width);
        c.height = randomSide(random, height);
        const int outWidth = testing::destinationWidth(c),
                  outHeight = testing::destinationHeight(c);
        Rows expected = makeRows(random, outWidth * c.bytes, outHeight, between(random, 0, 5),
                                 random() % 3 == 0);
        Rows actual = expected;
        testing::runConversion(true, c, expected.first(), expected.stride, stored.data(),
                               width * bytes, nullptr);
        if (oneChannel) {
            picture.convertChannel(actual.first(), 0, c.bytes,
                                   static_cast<std::int32_t>(actual.stride), c.to[0].bits,
                                   c.to[0].position, c.width, c.height);
        } else {
            picture.convertPixels(actual.first(), 0, c.bytes,
                                  static_cast<std::int32_t>(actual.stride), c.to[0].bits,
                                  c.to[1].bits, c.to[2].bits, 0, c.to[0].position, c.to[1].position,
                                  c.to[2].position, 0, c.width, c.height);
        }
        if (actual.bytes != expected.bytes) {
            FAIL() << "seed " << seed << " (GAMEKIT_TEST_SEED + 1), round " << round
                   << ": dithered to " << ditherBits[0] << "," << ditherBits[1] << ","
                   << ditherBits[2] << ", then " << testing::describe(c) << ", destination stride "
                   << expected.stride;
        }
    }
}

// --- Dithering of saturated pictures -----------------------------------------------------

// Pictures where pixels clamp, as white backgrounds, blown highlights and pure colours make
// them: the vector tiers settle such blocks by rounds, and must come out as the rules do.
enum class Saturation { white, highlight, runs, nearTop, pureColours, count };

const char* saturationName(Saturation kind) {
    switch (kind) {
        case Saturation::white:
            return "white";
        case Saturation::highlight:
            return "255 and grain below it";
        case Saturation::runs:
            return "runs of 255 between random bytes";
        case Saturation::nearTop:
            return "bytes within a dropped range of 255";
        case Saturation::pureColours:
            return "some channels 255, the others random";
        default:
            return "?";
    }
}

void fillSaturated(std::mt19937& random, Saturation kind, int bytesPerPixel, Bytes& pixels) {
    int run = 0;
    bool saturatedRun = false;
    std::uint32_t channels = 0;
    for (std::size_t k = 0; k < pixels.size(); ++k) {
        const int c = static_cast<int>(k % bytesPerPixel);
        std::uint8_t& b = pixels[k];
        if (c == 0 && run-- <= 0) {
            run = between(random, 1, 40);
            saturatedRun = !saturatedRun;
            channels = random() % 8;
        }
        switch (kind) {
            case Saturation::white:
                b = 255;
                break;
            case Saturation::highlight:
                b = random() % 2 == 0 ? 255 : static_cast<std::uint8_t>(between(random, 240, 254));
                break;
            case Saturation::runs:
                b = saturatedRun ? 255 : static_cast<std::uint8_t>(random());
                break;
            case Saturation::nearTop:
                b = static_cast<std::uint8_t>(256 - between(random, 1, 1 << between(random, 0, 8)));
                break;
            default:
                b = (channels >> c & 1) != 0 ? 255 : static_cast<std::uint8_t>(random());
                break;
        }
    }
}

// The bit counts of each byte: the screens' and every drop somewhere, and counts out of range.
const std::int32_t kDitherBits[][3] = {{5, 6, 5}, {1, 1, 1}, {0, 8, 5}, {7, 7, 7}, {3, 1, 6},
                                       {8, 8, 0}, {4, 4, 4}, {2, 5, 3}, {6, 0, 7}, {-1, 9, 5}};

class DitherSweep : public ::testing::TestWithParam<SimdTier> {};

// Every width up to five 16-pixel blocks and a tail, on one to three rows, 3- and 4-byte pixels,
// every kind of saturated picture and every set of counts, against the literal rounding.
TEST_P(DitherSweep, SaturatedPicturesOfEveryWidthMatchTheRules) {
    GAMEKIT_USE_TIER(GetParam());
    std::mt19937 random(27);
    int calls = 0, mismatches = 0;
    std::string first;
    for (int k = 0; k < static_cast<int>(Saturation::count); ++k) {
        const auto kind = static_cast<Saturation>(k);
        for (const auto& bits : kDitherBits) {
            for (const int bytes : {3, 4}) {
                for (int width = 1; width <= kSweepWidth; ++width) {
                    for (int height = 1; height <= kSweepRows; ++height) {
                        Bytes actual(static_cast<std::size_t>(width * height * bytes));
                        fillSaturated(random, kind, bytes, actual);
                        Bytes expected = actual;
                        ditherChannels(actual.data(), bytes, width * bytes, width, height, bits[0],
                                       bits[1], bits[2]);
                        oracle::ditherChannels(expected.data(), bytes, width * bytes, width, height,
                                               bits);
                        ++calls;
                        if (actual == expected) continue;
                        if (mismatches++ == 0) {
                            first = std::string(saturationName(kind)) + ", " +
                                    std::to_string(width) + "x" + std::to_string(height) + ", " +
                                    std::to_string(bytes) + " bytes, bits " +
                                    std::to_string(bits[0]) + "," + std::to_string(bits[1]) + "," +
                                    std::to_string(bits[2]);
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << mismatches << " of " << calls
                             << " calls differ; the first: " << first;
}

// Seeded random pictures mixing the kinds row by row, of any width and stride of either sign,
// with the rows' padding checked too.
TEST_P(DitherSweep, RandomSaturatedPicturesMatchTheRules) {
    GAMEKIT_USE_TIER(GetParam());
    const unsigned seed = testSeed() + 2;
    std::mt19937 random(seed);
    for (int round = 0; round < 2000; ++round) {
        const int bytes = between(random, 3, 4);
        const int width = random() % 4 == 0 ? between(random, 100, 400) : between(random, 1, 60);
        const int height = between(random, 1, 8);
        std::int32_t bits[3];
        for (std::int32_t& b : bits) {
            b = random() % 10 == 0 ? between(random, -2, 10) : between(random, 0, 8);
        }
        const int magnitude = width * bytes + (random() % 2 == 0 ? 0 : between(random, 1, 7));
        const int stride = random() % 4 == 0 ? -magnitude : magnitude;
        Bytes actual(static_cast<std::size_t>(magnitude) * (height - 1) + width * bytes);
        fillRandom(random, actual);
        std::uint8_t* top =
            actual.data() + (stride < 0 ? std::ptrdiff_t{magnitude} * (height - 1) : 0);
        for (int r = 0; r < height; ++r) {
            Bytes row(static_cast<std::size_t>(width * bytes));
            fillSaturated(random, static_cast<Saturation>(between(random, 0, 4)), bytes, row);
            std::memcpy(top + std::ptrdiff_t{r} * stride, row.data(), row.size());
        }
        Bytes expected = actual;
        const std::ptrdiff_t start = top - actual.data();
        ditherChannels(actual.data() + start, bytes, stride, width, height, bits[0], bits[1],
                       bits[2]);
        oracle::ditherChannels(expected.data() + start, bytes, stride, width, height, bits);
        if (actual != expected) {
            FAIL() << "seed " << seed << " (GAMEKIT_TEST_SEED + 2), round " << round << ": "
                   << width << "x" << height << ", " << bytes << " bytes, stride " << stride
                   << ", bits " << bits[0] << "," << bits[1] << "," << bits[2];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, DitherSweep, ::testing::ValuesIn(testedTiers()),
                         [](const auto& info) { return std::string(simdTierName(info.param)); });

// The fit of a picture one pixel too wide to a 320 x 240 screen of 5-6-5 pixels, through the
// picture class, as a game does it, and a grey ramp one pixel too long.
class ScreenFits : public ::testing::TestWithParam<SimdTier> {};

TEST_P(ScreenFits, OnePixelTooWideFitsAsTheReferenceDoes) {
    GAMEKIT_USE_TIER(GetParam());
    struct Fit {
        int width, height, toWidth, toHeight;
    };
    for (const Fit fit : {Fit{321, 240, 320, 240}, Fit{33, 1, 32, 1}, Fit{65, 2, 64, 2}}) {
        std::mt19937 random(static_cast<unsigned>(fit.width));
        Bytes stored(static_cast<std::size_t>(fit.width * fit.height * 3));
        fillRandom(random, stored);
        const Bytes file = testing::simpleTga(24, 0x08, fit.width, fit.height, stored);
        TgaImage picture;
        ASSERT_EQ(
            picture.loadMemory(testing::heapBlock(file), static_cast<std::int32_t>(file.size())),
            0);
        Bytes expected(static_cast<std::size_t>(fit.toWidth * fit.toHeight * 2), 0);
        Bytes actual = expected;
        oracle::scaleThreeChannels(expected.data(), 2, 2 * fit.toWidth, 5, 11, 6, 5, 5, 0,
                                   fit.toWidth, fit.toHeight, stored.data(), 3, 3 * fit.width, 8,
                                   16, 8, 8, 8, 0, fit.width, -fit.height);
        picture.convertPixels(actual.data(), 0, 2, 2 * fit.toWidth, 5, 6, 5, 0, 11, 5, 0, 0,
                              fit.toWidth, fit.toHeight);
        EXPECT_EQ(actual, expected)
            << fit.width << "x" << fit.height << " to " << fit.toWidth << "x" << fit.toHeight;
    }
}

INSTANTIATE_TEST_SUITE_P(Tiers, ScreenFits, ::testing::ValuesIn(testedTiers()),
                         [](const auto& info) { return std::string(simdTierName(info.param)); });

}  // namespace
}  // namespace gamekit
