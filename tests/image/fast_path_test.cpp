// The fast kernels against step-by-step references, byte for byte: random pictures, fields,
// sizes, strides (padded and negative), orientations and pre-filled destinations, drawn so that
// every fast path and the general kernel behind them are taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/dither.h"
#include "tests/image/fixtures.h"

namespace gamekit {
namespace {

using testing::Bytes;

int between(std::mt19937& random, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
}

// Bytes of a kind that a kernel treats differently: anything, the extremes, or bright values
// that push a running error into saturation.
std::uint8_t pictureByte(std::mt19937& random, int kind) {
    static const std::uint8_t extremes[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    if (kind == 1) return extremes[between(random, 0, 8)];
    if (kind == 2) return static_cast<std::uint8_t>(between(random, 230, 255));
    return static_cast<std::uint8_t>(random());
}

// Rows of rowBytes inside a stride that may be padded and may run backwards; the padding is
// filled too, so that a kernel writing into it shows.
struct Rows {
    Bytes bytes;
    std::ptrdiff_t stride = 0;
    std::uint8_t* first() {
        return stride >= 0 ? bytes.data()
                           : bytes.data() + bytes.size() - static_cast<std::size_t>(-stride);
    }
};

Rows makeRows(std::mt19937& random, int rowBytes, int rows, int kind) {
    Rows out;
    const int magnitude = rowBytes + (random() % 3 == 0 ? 0 : between(random, 1, 9));
    out.stride = random() % 4 == 0 ? -magnitude : magnitude;
    out.bytes.resize(static_cast<std::size_t>(magnitude) * rows);
    for (std::uint8_t& b : out.bytes) b = pictureByte(random, kind);
    return out;
}

// --- Dithering ---------------------------------------------------------------------------

// The rounding as the rules state it: E, H and M per channel, and both clamps. Counts outside
// 0 to 8 act as the nearest bound, as the kernel documents; a fourth byte is left alone.
void literalDither(std::uint8_t* buffer, int bytes, std::ptrdiff_t stride, int width, int height,
                   const int (&bits)[3]) {
    int keep[3], half[3], error[3] = {0, 0, 0};
    bool reduced = false;
    for (int c = 0; c < 3; ++c) {
        const int drop = 8 - std::clamp(bits[c], 0, 8);
        keep[c] = -(1 << drop);
        half[c] = drop == 0 ? 0 : 1 << (drop - 1);
        reduced = reduced || drop > 0;
    }
    if (!reduced) return;
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + r * stride;
        for (int n = 0; n < width; ++n) {
            std::uint8_t* pixel = row + (r % 2 == 0 ? width - 1 - n : n) * bytes;
            for (int c = 0; c < 3; ++c) {
                const int v = pixel[c];
                const int q = (v + error[c] + half[c]) & keep[c];
                if (q > 255) {
                    pixel[c] = static_cast<std::uint8_t>(255 & keep[c]);
                    error[c] += v - 255;
                } else if (q < 0) {
                    pixel[c] = 0;
                    error[c] += v;
                } else {
                    pixel[c] = static_cast<std::uint8_t>(q);
                    error[c] += v - q;
                }
            }
        }
    }
}

TEST(FastDither, MatchesTheLiteralRoundingOverRandomPictures) {
    std::mt19937 random(9001);
    for (int round = 0; round < 600; ++round) {
        const int bytes = between(random, 3, 4);
        const int width = round % 10 == 0 ? between(random, 100, 400) : between(random, 1, 40);
        const int height = between(random, 1, 12);
        int bits[3];
        for (int& b : bits)
            b = random() % 12 == 0 ? between(random, -3, 12) : between(random, 0, 8);
        const int kind = between(random, 0, 2);
        Rows actual = makeRows(random, width * bytes, height, kind);
        Rows expected = actual;
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << ": " << width << "x" << height << ", " << bytes
                     << " bytes, stride " << actual.stride << ", bits " << bits[0] << "," << bits[1]
                     << "," << bits[2] << ", kind " << kind);
        ditherChannels(actual.first(), bytes, static_cast<std::int32_t>(actual.stride), width,
                       height, bits[0], bits[1], bits[2]);
        literalDither(expected.first(), bytes, expected.stride, width, height, bits);
        ASSERT_EQ(actual.bytes, expected.bytes);
    }
}

TEST(FastDither, ALongSaturatedRunAndItsEndMatchTheLiteralRounding) {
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
        const int bits[3] = {3, 1, 6};
        ditherChannels(actual.data(), bytes, width * bytes, width, height, bits[0], bits[1],
                       bits[2]);
        literalDither(expected.data(), bytes, width * bytes, width, height, bits);
        EXPECT_EQ(actual, expected) << bytes << " bytes";
    }
}

}  // namespace
}  // namespace gamekit
