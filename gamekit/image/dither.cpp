// Serpentine one-dimensional error diffusion (the pictures' own ditherPixels are beside their
// classes). The state is one running error per channel, carried from row to row: nothing is
// allocated.
//
// Where Highway is built in, the vector tiers run the same rounding 16 pixels at a time: short
// of a clamp, a channel's running F = E + H after each pixel is just (F + v) mod 2^drop, so the
// Fs of a run of pixels are its running sums of v, taken mod 256 in byte lanes, cut to the
// dropped bits; a clamp adds one to that sum (see ditherBlock).
//
// Highway compiles this file again for each instruction set; what all of them share comes
// once, before that.
#ifndef GAMEKIT_DITHER_SHARED
#define GAMEKIT_DITHER_SHARED

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gamekit/image/dither.h"
#include "gamekit/image/simd/table.h"

namespace gamekit::dither {

// One channel's rounding, kept as the error plus the half, F = E + H. The error never falls
// below -H (it starts at 0, and each step leaves it at least there), so v + E + H is never
// negative and the rule that clamps at 0 never applies; above 255 it clamps, counted as 255.
// Otherwise the new F is just the dropped low bits. The running F is the whole serial chain
// from one pixel to the next: an add and a select.
struct Channel {
    std::int32_t keepMask;  // every bit but the dropped ones: -2^drop
    std::int32_t lowMask;   // the dropped bits: 2^drop - 1
    std::int32_t carried;   // the error plus the half, 0 to 2^drop - 1
};

using VectorRows = void (*)(std::uint8_t* buffer, std::int32_t stride, std::int32_t width,
                            std::int32_t height, Channel* channels);

// The vector rows of a tier (its row in simd/table.cpp), for 3- and 4-byte pixels; null for
// none.
struct VectorKernel {
    VectorRows rows3;
    VectorRows rows4;
};

namespace {

// Counts above 8 keep the channel whole and counts below 0 keep nothing of it, as 8 and 0 do:
// the nearest counts that mean something, and no shift beyond a byte.
std::int32_t dropFor(std::int32_t bits) {
    if (bits > 8) bits = 8;
    if (bits < 0) bits = 0;
    return 8 - bits;
}

// The three channels side by side in 16-bit lanes of a 64-bit word, where one add, one mask
// and one subtraction do all three: a lane's sum is below 512 and never carries into the next.
// Bit 8 of a lane's sum is its clamp, moved to bit 0 here.
constexpr std::uint64_t kClampOnes = 0x0001'0001'0001;

inline std::uint64_t lanes(std::int32_t c0, std::int32_t c1, std::int32_t c2) {
    return static_cast<std::uint64_t>(c0) | static_cast<std::uint64_t>(c1) << 16 |
           static_cast<std::uint64_t>(c2) << 32;
}

inline std::int32_t lane(std::uint64_t word, int c) {
    return static_cast<std::int32_t>(word >> (16 * c) & 0xFFFF);
}

// Whether any of `count` bytes from `at`, a multiple of 8, is high enough to clamp with some F:
// all bits above lowBytes' (the widest dropped bits, in every byte) set, that is a zero byte
// in ~(word | lowBytes).
inline bool anyMayClamp(const std::uint8_t* at, std::int32_t count, std::uint64_t lowBytes) {
    constexpr std::uint64_t kOnes = 0x0101'0101'0101'0101;
    std::uint64_t found = 0;
    for (std::int32_t k = 0; k < count; k += 8) {
        std::uint64_t word;
        std::memcpy(&word, at + k, 8);
        const std::uint64_t high = ~(word | lowBytes);
        found |= (high - kOnes) & ~high & (kOnes << 7);
    }
    return found != 0;
}

// `count` pixels of a row, from pixel `first` on, towards its start when backwards. A clamp
// needs no branch: a lane's sum reaches 256 exactly when it clamps, and then the new F, sum -
// 255, is its dropped bits plus one (they are below 2^drop - 1 there), and sum - F is 255,
// which the keep-mask cuts to the largest value the channel holds. A stretch of 3-byte pixels
// where no byte can clamp takes the shorter steps without it.
template <int bytes, bool backwards>
void ditherRun(std::uint8_t* row, std::int32_t first, std::int32_t count, Channel* channels) {
    const std::uint64_t lowMasks =
        lanes(channels[0].lowMask, channels[1].lowMask, channels[2].lowMask);
    const std::uint64_t keepMasks = lanes(channels[0].keepMask & 0xFF, channels[1].keepMask & 0xFF,
                                          channels[2].keepMask & 0xFF);
    std::uint64_t carried = lanes(channels[0].carried, channels[1].carried, channels[2].carried);
    const auto pixels = [&]<bool mayClamp>(std::int32_t from, std::int32_t to) {
        for (std::int32_t n = from; n < to; ++n) {
            std::uint8_t* pixel = row + std::ptrdiff_t{backwards ? first - n : first + n} * bytes;
            const std::uint64_t sum = carried + lanes(pixel[0], pixel[1], pixel[2]);
            if constexpr (mayClamp) {
                carried = (sum & lowMasks) + (sum >> 8 & kClampOnes);
            } else {
                carried = sum & lowMasks;
            }
            const std::uint64_t values = (sum - carried) & keepMasks;
            pixel[0] = static_cast<std::uint8_t>(values);
            pixel[1] = static_cast<std::uint8_t>(values >> 16);
            pixel[2] = static_cast<std::uint8_t>(values >> 32);
        }
    };
    std::int32_t n = 0;
    if constexpr (bytes == 3) {
        constexpr std::int32_t kStretch = 64;  // pixels, 24 words of bytes
        const std::int32_t widest =
            std::max({channels[0].lowMask, channels[1].lowMask, channels[2].lowMask});
        const std::uint64_t lowBytes = 0x0101'0101'0101'0101 * static_cast<std::uint64_t>(widest);
        for (; n + kStretch <= count; n += kStretch) {
            const std::int32_t lowest = backwards ? first - n - (kStretch - 1) : first + n;
            if (anyMayClamp(row + std::ptrdiff_t{lowest} * 3, 3 * kStretch, lowBytes)) {
                pixels.template operator()<true>(n, n + kStretch);
            } else {
                pixels.template operator()<false>(n, n + kStretch);
            }
        }
    }
    pixels.template operator()<true>(n, count);
    for (int c = 0; c < 3; ++c) channels[c].carried = lane(carried, c);
}

template <int bytes>
void ditherRows(std::uint8_t* buffer, std::int32_t stride, std::int32_t width, std::int32_t height,
                Channel* channels) {
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + std::ptrdiff_t{r} * stride;
        // Even rows run from the last pixel, so each row starts where the one before ended.
        if (r % 2 == 0) {
            ditherRun<bytes, true>(row, width - 1, width, channels);
        } else {
            ditherRun<bytes, false>(row, 0, width, channels);
        }
    }
}

}  // namespace
}  // namespace gamekit::dither

#endif  // GAMEKIT_DITHER_SHARED

#ifdef GAMEKIT_DITHER_WITH_HIGHWAY
#include "gamekit/image/simd/highway_settings.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gamekit/image/dither.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>
#endif

#ifdef GAMEKIT_DITHER_WITH_HIGHWAY
HWY_BEFORE_NAMESPACE();
namespace gamekit::dither::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR || HWY_TARGET == HWY_EMU128
constexpr VectorKernel kKernel = {nullptr, nullptr};  // never in the tiers' table
#else

// 16 pixels a block on every target: the running sums then stay within one 128-bit block,
// where a byte shift is one instruction on each instruction set.
using D = hn::Full128<std::uint8_t>;
using V = hn::Vec<D>;
constexpr std::int32_t kBlock = 16;
// Rounds after the second guess before a block goes pixel by pixel. Each settles at least one
// more pixel, so a block always settles within these; most take one or two.
constexpr int kRounds = kBlock;

// The sums of each lane and those visited before it, mod 256.
template <bool backwards>
HWY_INLINE V runningSums(V v) {
    const D d;
    if constexpr (backwards) {
        v = hn::Add(v, hn::ShiftRightBytes<1>(d, v));
        v = hn::Add(v, hn::ShiftRightBytes<2>(d, v));
        v = hn::Add(v, hn::ShiftRightBytes<4>(d, v));
        return hn::Add(v, hn::ShiftRightBytes<8>(d, v));
    } else {
        v = hn::Add(v, hn::ShiftLeftBytes<1>(d, v));
        v = hn::Add(v, hn::ShiftLeftBytes<2>(d, v));
        v = hn::Add(v, hn::ShiftLeftBytes<4>(d, v));
        return hn::Add(v, hn::ShiftLeftBytes<8>(d, v));
    }
}

// One block of 16 pixels from `at`, visited towards lane 0 when backwards. carried holds each
// channel's F in every lane. A pixel that clamps adds one more to the F after it (sum - 255 is
// sum + 1 in the dropped bits), and its value is the largest the channel holds: given which
// pixels clamp, the Fs are running sums again. Which ones do is found by rounds: guess, work
// out the Fs, see which pixels clamp with them; when that is the guess, every F and every
// clamp follows from the one before it, pixel by pixel, as the rules make them. Each round
// settles at least one more pixel; false, nothing written, where a block has not settled in a
// few.
template <int bytes, bool backwards>
HWY_INLINE bool ditherBlock(std::uint8_t* at, V (&carried)[3], const V (&low)[3], bool& bright) {
    const D d;
    V planes[4];
    if constexpr (bytes == 3) {
        hn::LoadInterleaved3(d, at, planes[0], planes[1], planes[2]);
    } else {
        hn::LoadInterleaved4(d, at, planes[0], planes[1], planes[2], planes[3]);
    }
    const V lastVisited = hn::Set(d, backwards ? 0 : kBlock - 1);
    V guess[3], steps[3], after[3], before[3], found[3];
    const auto work = [&](int c) {
        steps[c] = hn::Sub(planes[c], guess[c]);  // v, and v + 1 where the pixel clamps
        after[c] = hn::And(hn::Add(runningSums<backwards>(steps[c]), carried[c]), low[c]);
        before[c] = hn::And(hn::Sub(after[c], steps[c]), low[c]);
        // F + v above 255 clamps.
        found[c] = hn::VecFromMask(d, hn::Gt(planes[c], hn::Not(before[c])));
    };
    // The first guess, for the three channels at once, that no pixel clamps: most blocks of
    // most pictures. Where the block before needed more, straight to the next.
    V wrong = hn::Zero(d);
    if (!bright) {
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            guess[c] = hn::Zero(d);
            work(c);
            wrong = hn::Or(wrong, found[c]);
        }
        bright = !hn::AllTrue(d, hn::Eq(wrong, hn::Zero(d)));
    }
    if (bright) {
        // The next, that the pixels of 255 clamp: right all along a run of them once F is
        // above 0, since a clamp leaves F as it was. It does not wait for the F the block
        // starts with, so the next block's need not wait for more than the sums.
        wrong = hn::Zero(d);
        V clamps = hn::Zero(d);
        const V top = hn::Set(d, 0xFF);
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            guess[c] = hn::VecFromMask(d, hn::Eq(planes[c], top));
            work(c);
            wrong = hn::Or(wrong, hn::Xor(found[c], guess[c]));
            clamps = hn::Or(clamps, found[c]);
        }
        bright = !hn::AllTrue(d, hn::Eq(clamps, hn::Zero(d)));
        // Then what the last round found, until it holds; a channel that holds already comes
        // out the same again.
        for (int round = 0; !hn::AllTrue(d, hn::Eq(wrong, hn::Zero(d))); ++round) {
            if (round == kRounds) return false;
            wrong = hn::Zero(d);
#pragma GCC unroll 3
            for (int c = 0; c < 3; ++c) {
                guess[c] = found[c];
                work(c);
                wrong = hn::Or(wrong, hn::Xor(found[c], guess[c]));
            }
        }
    }
    V next[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
        // F + v - F' where the pixel does not clamp; where it does, F + v + 1 - F' is 256, and
        // the value the largest the channel holds.
        planes[c] =
            hn::Or(hn::AndNot(low[c], guess[c]), hn::Sub(hn::Add(before[c], steps[c]), after[c]));
        next[c] = hn::TableLookupBytes(after[c], lastVisited);
    }
    if constexpr (bytes == 3) {
        hn::StoreInterleaved3(planes[0], planes[1], planes[2], d, at);
    } else {
        hn::StoreInterleaved4(planes[0], planes[1], planes[2], planes[3], d, at);
    }
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) carried[c] = next[c];
    return true;
}

template <int bytes>
void vectorRows(std::uint8_t* buffer, std::int32_t stride, std::int32_t width, std::int32_t height,
                Channel* channels) {
    const D d;
    V low[3], carried[3];
    for (int c = 0; c < 3; ++c) {
        low[c] = hn::Set(d, static_cast<std::uint8_t>(channels[c].lowMask));
        carried[c] = hn::Set(d, static_cast<std::uint8_t>(channels[c].carried));
    }
    // Whether the block before had pixels that clamp.
    bool bright = false;
    // A block that does not settle, and the pixels short of a block, go one at a time.
    const auto toScalar = [&] {
        for (int c = 0; c < 3; ++c) channels[c].carried = hn::GetLane(carried[c]);
    };
    const auto toVector = [&] {
        for (int c = 0; c < 3; ++c) {
            carried[c] = hn::Set(d, static_cast<std::uint8_t>(channels[c].carried));
        }
    };
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + std::ptrdiff_t{r} * stride;
        if (r % 2 == 0) {
            std::int32_t n = width;
            for (; n >= kBlock; n -= kBlock) {
                std::uint8_t* at = row + std::ptrdiff_t{n - kBlock} * bytes;
                if (ditherBlock<bytes, true>(at, carried, low, bright)) continue;
                toScalar();
                ditherRun<bytes, true>(row, n - 1, kBlock, channels);
                toVector();
            }
            toScalar();
            ditherRun<bytes, true>(row, n - 1, n, channels);
            toVector();
        } else {
            std::int32_t n = 0;
            for (; n + kBlock <= width; n += kBlock) {
                std::uint8_t* at = row + std::ptrdiff_t{n} * bytes;
                if (ditherBlock<bytes, false>(at, carried, low, bright)) continue;
                toScalar();
                ditherRun<bytes, false>(row, n, kBlock, channels);
                toVector();
            }
            toScalar();
            ditherRun<bytes, false>(row, n, width - n, channels);
            toVector();
        }
    }
    toScalar();
}

constexpr VectorKernel kKernel = {vectorRows<3>, vectorRows<4>};
#endif

}  // namespace

// This target's entry in the tiers' table.
extern const VectorKernel kVectorKernel;
const VectorKernel kVectorKernel = kKernel;

}  // namespace gamekit::dither::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // GAMEKIT_DITHER_WITH_HIGHWAY

#if !defined(GAMEKIT_DITHER_WITH_HIGHWAY) || HWY_ONCE
namespace gamekit {
namespace dither {
namespace {

// The kernel of the tier in use, from the same Highway target as the conversions'.
const VectorKernel* kernelInUse() {
    const simd::HighwayKernels* highway = simd::highwayKernelsInUse();
    return highway != nullptr ? highway->dither : nullptr;
}

}  // namespace
}  // namespace dither

void ditherChannels(std::uint8_t* buffer, std::int32_t bytesPerPixel, std::int32_t stride,
                    std::int32_t width, std::int32_t height, std::int32_t bits0, std::int32_t bits1,
                    std::int32_t bits2) {
    using dither::Channel;
    // Only pixels that hold bytes 0, 1 and 2 can be dithered.
    if (buffer == nullptr || bytesPerPixel < 3 || bytesPerPixel > 4) return;
    if (width <= 0 || height <= 0) return;
    const std::int32_t drops[3] = {dither::dropFor(bits0), dither::dropFor(bits1),
                                   dither::dropFor(bits2)};
    if (drops[0] == 0 && drops[1] == 0 && drops[2] == 0) return;

    Channel channels[3];
    for (int c = 0; c < 3; ++c) {
        channels[c].keepMask = -(std::int32_t{1} << drops[c]);
        channels[c].lowMask = (std::int32_t{1} << drops[c]) - 1;
        // E starts at 0, so F starts at the half: 2^(drop - 1), or 0 when nothing is dropped.
        channels[c].carried = drops[c] == 0 ? 0 : std::int32_t{1} << (drops[c] - 1);
    }
    const dither::VectorKernel* vector = dither::kernelInUse();
    dither::VectorRows rows = nullptr;
    // A fourth byte (alpha, mostly) is left as it was.
    if (bytesPerPixel == 3) {
        rows = vector != nullptr ? vector->rows3 : nullptr;
        if (rows == nullptr) rows = dither::ditherRows<3>;
    } else {
        rows = vector != nullptr ? vector->rows4 : nullptr;
        if (rows == nullptr) rows = dither::ditherRows<4>;
    }
    rows(buffer, stride, width, height, channels);
}

}  // namespace gamekit
#endif
