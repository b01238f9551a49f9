// The portable fast path for boxes of one pixel at the picture's own width where every filled
// field is a whole source byte: shifts and masks, no tables. Gives the general kernel's bytes.
#include <cstring>

#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {
namespace {

// Where a source field is a whole byte, its destination field is that byte's top bits (or the
// byte moved up, for a field wider than 8), the same for every pixel: moved by a right and a
// left shift, or by one right shift where every field moves down (the common case, and
// vector shifts are few a cycle), then masked. The masks keep to the destination pixel's bytes;
// a field that fills nothing, or lies wholly above 32 bits, has mask 0.
struct ByteShifts {
    std::uint32_t right[3];
    std::uint32_t left[3];
    std::uint32_t down[3];
    std::uint32_t mask[3];
    bool downOnly;
};

bool byteShifts(const Plan& plan, ByteShifts* shifts) {
    shifts->downOnly = true;
    for (std::int32_t c = 0; c < 3; ++c) {
        shifts->right[c] = shifts->left[c] = shifts->down[c] = shifts->mask[c] = 0;
        const Field to = plan.outFields[c];
        if (c >= plan.fieldCount || to.bits == 0) continue;
        const Field from = plan.sourceFields[c];
        if (from.bits != 8 || from.position % 8 != 0 || from.position + 8 > 8 * plan.sourceBytes) {
            return false;
        }
        const std::int32_t dropped = to.bits < 8 ? 8 - to.bits : 0;
        const std::int32_t right = from.position + dropped;
        const std::int32_t left = to.position + (to.bits > 8 ? to.bits - 8 : 0);
        if (left >= 32) continue;
        shifts->right[c] = static_cast<std::uint32_t>(right);
        shifts->left[c] = static_cast<std::uint32_t>(left);
        shifts->mask[c] = ((0xFFu >> dropped) << left) & pixelBits(plan.outBytes);
        if (left > right) {
            shifts->downOnly = false;
        } else {
            shifts->down[c] = static_cast<std::uint32_t>(right - left);
        }
    }
    return true;
}

// The destination fields of one source pixel; for words of pixels too, with generic vectors.
template <bool downOnly, typename Value>
inline Value packFields(Value pixel, const ByteShifts& s) {
    if constexpr (downOnly) {
        return ((pixel >> s.down[0]) & s.mask[0]) | ((pixel >> s.down[1]) & s.mask[1]) |
               ((pixel >> s.down[2]) & s.mask[2]);
    } else {
        return (((pixel >> s.right[0]) << s.left[0]) & s.mask[0]) |
               (((pixel >> s.right[1]) << s.left[1]) & s.mask[1]) |
               (((pixel >> s.right[2]) << s.left[2]) & s.mask[2]);
    }
}

template <int inBytes, int outBytes, bool merge, bool downOnly>
void packPixels(const std::uint8_t* source, const ByteShifts& given, std::uint32_t keep,
                std::uint8_t* out, std::int32_t count) {
    const ByteShifts shifts = given;
    for (std::int32_t i = 0; i < count; ++i, source += inBytes, out += outBytes) {
        std::uint32_t value = packFields<downOnly>(readPixel(source, inBytes), shifts);
        if constexpr (merge) value |= readPixel(out, outBytes) & keep;
        writePixel(out, outBytes, value);
    }
}

#if defined(GAMEKIT_GENERIC_VECTORS)
using Words = std::uint32_t __attribute__((vector_size(16)));

inline Words loadWords(const std::uint8_t* at) {
    Words words;
    std::memcpy(&words, at, sizeof words);
    return words;
}

inline void storeWords(std::uint8_t* at, Words words) {
    std::memcpy(at, &words, sizeof words);
}

// The 12 words of 16 pixels of 3 bytes, split into the first, second and third word of each
// group of 4 pixels (one group a lane). Each shuffle takes two words of its first operand and
// two of its second, which every vector instruction set has in one instruction.
inline void splitGroups(const std::uint8_t* source, Words (&words)[3]) {
    const Words x = loadWords(source);
    const Words y = loadWords(source + 16);
    const Words z = loadWords(source + 32);
    const Words x1y0 = __builtin_shufflevector(x, y, 1, 1, 4, 4);
    const Words x2y1 = __builtin_shufflevector(x, y, 2, 2, 5, 5);
    const Words y2z1 = __builtin_shufflevector(y, z, 2, 2, 5, 5);
    const Words y3z2 = __builtin_shufflevector(y, z, 3, 3, 6, 6);
    words[0] = __builtin_shufflevector(x, y2z1, 0, 3, 4, 6);
    words[1] = __builtin_shufflevector(x1y0, y3z2, 0, 2, 4, 6);
    words[2] = __builtin_shufflevector(x2y1, z, 0, 2, 4, 7);
}

// 16 pixels of 3 bytes at a time, on a little-endian processor: the 4 pixels of a group put
// together from its 3 words by shifts.
template <int outBytes, bool merge, bool downOnly>
std::int32_t packSixteenThreeBytePixels(const std::uint8_t* source, const ByteShifts& given,
                                        std::uint32_t keep, std::uint8_t* out, std::int32_t width) {
    const ByteShifts shifts = given;  // a copy, which the stores cannot change
    const std::uint32_t keepWord = outBytes == 2 ? (keep & 0xFFFFu) | (keep << 16) : keep;
    std::int32_t i = 0;
    for (; i + 16 <= width; i += 16, source += 48, out += 16 * outBytes) {
        Words words[3];
        splitGroups(source, words);
        const Words first = words[0], second = words[1], third = words[2];
        const Words p0 = packFields<downOnly>(first, shifts);
        const Words p1 = packFields<downOnly>((first >> 24) | (second << 8), shifts);
        const Words p2 = packFields<downOnly>((second >> 16) | (third << 16), shifts);
        const Words p3 = packFields<downOnly>(third >> 8, shifts);
        if constexpr (outBytes == 2) {
            const Words low = p0 | (p1 << 16);
            const Words high = p2 | (p3 << 16);
            Words a = __builtin_shufflevector(low, high, 0, 4, 1, 5);
            Words b = __builtin_shufflevector(low, high, 2, 6, 3, 7);
            if constexpr (merge) {
                a |= loadWords(out) & keepWord;
                b |= loadWords(out + 16) & keepWord;
            }
            storeWords(out, a);
            storeWords(out + 16, b);
        } else {
            const Words l01 = __builtin_shufflevector(p0, p1, 0, 4, 1, 5);
            const Words l23 = __builtin_shufflevector(p2, p3, 0, 4, 1, 5);
            const Words h01 = __builtin_shufflevector(p0, p1, 2, 6, 3, 7);
            const Words h23 = __builtin_shufflevector(p2, p3, 2, 6, 3, 7);
            Words rows[4] = {__builtin_shufflevector(l01, l23, 0, 1, 4, 5),
                             __builtin_shufflevector(l01, l23, 2, 3, 6, 7),
                             __builtin_shufflevector(h01, h23, 0, 1, 4, 5),
                             __builtin_shufflevector(h01, h23, 2, 3, 6, 7)};
            for (int k = 0; k < 4; ++k) {
                if constexpr (merge) rows[k] |= loadWords(out + 16 * k) & keepWord;
                storeWords(out + 16 * k, rows[k]);
            }
        }
    }
    return i;
}

// 8 pixels of 4 bytes at a time, on a little-endian processor: into 16-bit pixels as the even
// and the odd ones, each pair a word, or into 32-bit ones as they are.
template <int outBytes, bool merge, bool downOnly>
std::int32_t packEightFourBytePixels(const std::uint8_t* source, const ByteShifts& given,
                                     std::uint32_t keep, std::uint8_t* out, std::int32_t width) {
    const ByteShifts shifts = given;  // a copy, which the stores cannot change
    const std::uint32_t keepWord = outBytes == 2 ? (keep & 0xFFFFu) | (keep << 16) : keep;
    std::int32_t i = 0;
    for (; i + 8 <= width; i += 8, source += 32, out += 8 * outBytes) {
        const Words x = loadWords(source);
        const Words y = loadWords(source + 16);
        if constexpr (outBytes == 2) {
            const Words even =
                packFields<downOnly>(__builtin_shufflevector(x, y, 0, 2, 4, 6), shifts);
            const Words odd =
                packFields<downOnly>(__builtin_shufflevector(x, y, 1, 3, 5, 7), shifts);
            Words pairs = even | (odd << 16);
            if constexpr (merge) pairs |= loadWords(out) & keepWord;
            storeWords(out, pairs);
        } else {
            Words first = packFields<downOnly>(x, shifts);
            Words second = packFields<downOnly>(y, shifts);
            if constexpr (merge) {
                first |= loadWords(out) & keepWord;
                second |= loadWords(out + 16) & keepWord;
            }
            storeWords(out, first);
            storeWords(out + 16, second);
        }
    }
    return i;
}

// A layout of 3-byte pixels into 16-bit ones known when compiled, where each field is a whole
// source byte cut to its top bits. Two pixels are 3 halfwords; split into the first, second
// and third halfword of each pair of pixels, every destination pixel is 3 terms of 16-bit
// lanes, a shift and a mask each (no mask where the shift drops the other bits).
struct ThreeByteLayout {
    std::int32_t byte[3];  // of the source pixel, per field
    Field to[3];
};

// The usual byte order in memory: blue, green, red.
constexpr ThreeByteLayout kBgrTo565 = {{2, 1, 0}, {{5, 11}, {6, 5}, {5, 0}}};
constexpr ThreeByteLayout kBgrTo555 = {{2, 1, 0}, {{5, 10}, {5, 5}, {5, 0}}};

bool isLayout(const Plan& plan, const ThreeByteLayout& layout) {
    if (plan.sourceBytes != 3 || plan.outBytes != 2 || plan.fieldCount != 3) return false;
    for (std::int32_t c = 0; c < 3; ++c) {
        const Field from = plan.sourceFields[c];
        const Field to = plan.outFields[c];
        if (from.bits != 8 || from.position != 8 * layout.byte[c] || to.bits != layout.to[c].bits ||
            to.position != layout.to[c].position) {
            return false;
        }
    }
    return true;
}

struct Term {
    std::int32_t half;   // of the pair's 3
    std::int32_t shift;  // left where positive
    std::uint16_t mask;  // 0 where the shift alone leaves only the field
};

// Field c of the first (pixel 0) or the second (pixel 1) pixel of a pair.
constexpr Term termOf(const ThreeByteLayout& layout, std::int32_t pixel, std::int32_t c) {
    const std::int32_t byte = 3 * pixel + layout.byte[c];
    const std::int32_t bits = layout.to[c].bits;
    const std::int32_t from = 8 * (byte % 2) + 8 - bits;
    const std::int32_t to = layout.to[c].position;
    const bool left = to >= from;
    const bool cleanBelow = left ? from == 0 : to == 0;
    const bool cleanAbove = left ? to + bits == 16 : from + bits == 16;
    const auto mask = static_cast<std::uint16_t>((0xFFu >> (8 - bits)) << to);
    return {byte / 2, to - from, cleanBelow && cleanAbove ? std::uint16_t{0} : mask};
}

using Halves = std::uint16_t __attribute__((vector_size(16)));

template <ThreeByteLayout layout, std::int32_t pixel, std::int32_t c>
inline Halves term(const Halves (&halves)[3]) {
    constexpr Term k = termOf(layout, pixel, c);
    Halves value = halves[k.half];
    if constexpr (k.shift > 0) value <<= k.shift;
    if constexpr (k.shift < 0) value >>= -k.shift;
    if constexpr (k.mask != 0) value &= k.mask;
    return value;
}

template <ThreeByteLayout layout, std::int32_t pixel>
inline Halves pixelOfPairs(const Halves (&halves)[3]) {
    return term<layout, pixel, 0>(halves) | term<layout, pixel, 1>(halves) |
           term<layout, pixel, 2>(halves);
}

template <ThreeByteLayout layout, bool merge>
std::int32_t packSixteenInLayout(const std::uint8_t* source, std::uint32_t keep, std::uint8_t* out,
                                 std::int32_t width) {
    const auto keepHalf = static_cast<std::uint16_t>(keep);
    std::int32_t i = 0;
    for (; i + 16 <= width; i += 16, source += 48, out += 32) {
        Words words[3];
        splitGroups(source, words);
        // A group of 4 pixels is 2 pairs: halfwords 0-2 and 3-5 of its words.
        constexpr std::uint32_t kLow = 0xFFFF, kHigh = 0xFFFF0000;
        const Halves halves[3] = {reinterpret_cast<Halves>((words[0] & kLow) | (words[1] & kHigh)),
                                  reinterpret_cast<Halves>((words[0] >> 16) | (words[2] << 16)),
                                  reinterpret_cast<Halves>((words[1] & kLow) | (words[2] & kHigh))};
        const Halves first = pixelOfPairs<layout, 0>(halves);
        const Halves second = pixelOfPairs<layout, 1>(halves);
        Halves a = __builtin_shufflevector(first, second, 0, 8, 1, 9, 2, 10, 3, 11);
        Halves b = __builtin_shufflevector(first, second, 4, 12, 5, 13, 6, 14, 7, 15);
        if constexpr (merge) {
            Halves kept[2];
            std::memcpy(kept, out, sizeof kept);
            a |= kept[0] & keepHalf;
            b |= kept[1] & keepHalf;
        }
        std::memcpy(out, &a, sizeof a);
        std::memcpy(out + 16, &b, sizeof b);
    }
    return i;
}

// Every field of these layouts moves down, so the pixels after the last block take the
// one-shift loop.
template <ThreeByteLayout layout, bool merge>
void packRowInLayout(const std::uint8_t* source, const ByteShifts& shifts, std::uint32_t keep,
                     std::uint8_t* out, std::int32_t width) {
    const std::int32_t done = packSixteenInLayout<layout, merge>(source, keep, out, width);
    packPixels<3, 2, merge, true>(source + std::ptrdiff_t{done} * 3, shifts, keep,
                                  out + std::ptrdiff_t{done} * 2, width - done);
}
#endif

template <int inBytes, int outBytes, bool merge, bool downOnly>
void packRow(const std::uint8_t* source, const ByteShifts& shifts, std::uint32_t keep,
             std::uint8_t* out, std::int32_t width) {
    std::int32_t done = 0;
#if defined(GAMEKIT_GENERIC_VECTORS)
    if constexpr (inBytes == 3 && kLittleEndian) {
        done =
            packSixteenThreeBytePixels<outBytes, merge, downOnly>(source, shifts, keep, out, width);
    } else if constexpr (kLittleEndian) {
        done = packEightFourBytePixels<outBytes, merge, downOnly>(source, shifts, keep, out, width);
    }
#endif
    packPixels<inBytes, outBytes, merge, downOnly>(source + std::ptrdiff_t{done} * inBytes, shifts,
                                                   keep, out + std::ptrdiff_t{done} * outBytes,
                                                   width - done);
}

using PackRow = void (*)(const std::uint8_t*, const ByteShifts&, std::uint32_t, std::uint8_t*,
                         std::int32_t);

template <int inBytes, int outBytes>
constexpr PackRow kPackRows[2][2] = {
    {packRow<inBytes, outBytes, false, false>, packRow<inBytes, outBytes, false, true>},
    {packRow<inBytes, outBytes, true, false>, packRow<inBytes, outBytes, true, true>},
};

}  // namespace

// Sources of 3 or 4 bytes into pixels of 2 or 4 bytes, where every filled field comes from a
// whole source byte: the layouts of 24- and 32-bit pictures on 16- and 32-bit screens.
bool scaleByteFields(const Plan& plan) {
    ByteShifts shifts;
    if (plan.palette != nullptr || plan.sx != kOne) return false;
    if (plan.sourceBytes < 3 || (plan.outBytes != 2 && plan.outBytes != 4)) return false;
    if (!byteShifts(plan, &shifts)) return false;
    const bool merge = keepsDestinationBits(plan);
    const int m = merge ? 1 : 0;
    const int d = shifts.downOnly ? 1 : 0;
    PackRow row = plan.sourceBytes == 3
                      ? (plan.outBytes == 2 ? kPackRows<3, 2>[m][d] : kPackRows<3, 4>[m][d])
                      : (plan.outBytes == 2 ? kPackRows<4, 2>[m][d] : kPackRows<4, 4>[m][d]);
#if defined(GAMEKIT_GENERIC_VECTORS)
    if (kLittleEndian && shifts.downOnly) {
        if (isLayout(plan, kBgrTo565)) {
            row = merge ? packRowInLayout<kBgrTo565, true> : packRowInLayout<kBgrTo565, false>;
        } else if (isLayout(plan, kBgrTo555)) {
            row = merge ? packRowInLayout<kBgrTo555, true> : packRowInLayout<kBgrTo555, false>;
        }
    }
#endif
    eachRow(plan, merge, [&](const std::uint8_t* source, std::uint8_t* out) {
        row(source, shifts, plan.keep, out, plan.width);
    });
    return true;
}

}  // namespace gamekit::convert
