// The portable fast paths for boxes of one pixel (same size and enlargements): pixels copied
// with their fields in place, whole source bytes shifted into packed fields, and byte tables.
// Each gives the general kernel's bytes.
#include <bit>
#include <cstring>
#include <utility>

#include "gamekit/image/convert_plan.h"

// GCC (from 12) and clang lower generic vectors and their shuffles to whatever the target has;
// other compilers take the plain loops. Only where the baseline has a 128-bit vector unit: on
// 32-bit x86 without SSE2 they would be split into scalars and change the ABI of the helpers.
#if defined(__GNUC__) && (defined(__clang__) || __GNUC__ >= 12) && \
    (defined(__SSE2__) || defined(__ARM_NEON))
#define GAMEKIT_GENERIC_VECTORS 1
#endif

namespace gamekit::convert {

bool fieldsStayInPlace(const Plan& plan) {
    if (plan.palette != nullptr || plan.sourceBytes != plan.outBytes) return false;
    for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
        const Field from = plan.sourceFields[c];
        const Field to = plan.outFields[c];
        if (to.bits != 0 && (to.bits != from.bits || to.position != from.position)) return false;
    }
    return true;
}

namespace {

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// 48 bytes hold a whole number of pixels of 1 to 4 bytes: a block of this many bytes repeats
// any pixel's byte mask, and its constant length lets the compiler use vector instructions.
constexpr std::int32_t kPatternBytes = 48;

// A row of fields in place: copied, or merged byte by byte where the destination keeps bits.
void copyFieldsInPlace(const std::uint8_t* source, std::uint8_t* out, std::int32_t rowBytes,
                       const std::uint8_t (&keepPattern)[kPatternBytes], bool merge) {
    if (!merge) {
        std::memmove(out, source, static_cast<std::size_t>(rowBytes));
        return;
    }
    std::int32_t k = 0;
    for (; k + kPatternBytes <= rowBytes; k += kPatternBytes) {
        for (std::int32_t n = 0; n < kPatternBytes; ++n) {
            out[k + n] = static_cast<std::uint8_t>((out[k + n] & keepPattern[n]) |
                                                   (source[k + n] & ~keepPattern[n]));
        }
    }
    for (std::int32_t n = 0; k < rowBytes; ++k, ++n) {
        out[k] =
            static_cast<std::uint8_t>((out[k] & keepPattern[n]) | (source[k] & ~keepPattern[n]));
    }
}

#if defined(GAMEKIT_GENERIC_VECTORS)
inline std::uint64_t load64(const std::uint8_t* at) {
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

using Pairs = std::uint64_t __attribute__((vector_size(16)));

// 8 pixels of 3 bytes doubled at a time, on a little-endian processor: each half of a vector
// doubles 4 pixels, read as two words 6 bytes apart. The last word read ends 2 bytes after
// the eighth pixel, so only while a ninth follows in both rows. Returns the destination
// pixels done.
std::int32_t doubleEightThreeBytePixels(const std::uint8_t* source, std::uint8_t* out,
                                        std::int32_t width) {
    constexpr std::uint64_t kPixel = 0xFFFFFF;
    std::int32_t i = 0;
    for (; i + 16 < width; i += 16, source += 24, out += 48) {
        const Pairs ab = {load64(source), load64(source + 12)};
        const Pairs cd = {load64(source + 6), load64(source + 18)};
        const Pairs a = ab & kPixel, b = (ab >> 24) & kPixel;
        const Pairs c = cd & kPixel, d = (cd >> 24) & kPixel;
        const Pairs first = a | (a << 24) | (b << 48);
        const Pairs second = (b >> 16) | (b << 8) | (c << 32) | (c << 56);
        const Pairs third = (c >> 8) | (d << 16) | (d << 40);
        const Pairs words[3] = {__builtin_shufflevector(first, second, 0, 2),
                                __builtin_shufflevector(third, first, 0, 3),
                                __builtin_shufflevector(second, third, 1, 3)};
        for (int k = 0; k < 3; ++k) std::memcpy(out + 16 * k, &words[k], 16);
    }
    return i;
}
#endif

// Each source pixel twice, bytes as they are.
template <int bytes>
void doublePixels(const std::uint8_t* source, std::uint8_t* out, std::int32_t width) {
    std::int32_t i = 0;  // destination pixel, even
#if defined(GAMEKIT_GENERIC_VECTORS)
    if constexpr (bytes == 3 && kLittleEndian) {
        i = doubleEightThreeBytePixels(source, out, width);
        source += 3 * (i / 2);
        out += 3 * i;
    }
#endif
    for (; i + 1 < width; i += 2, source += bytes, out += 2 * bytes) {
        std::uint8_t pixel[bytes];
        std::memcpy(pixel, source, bytes);
        std::memcpy(out, pixel, bytes);
        std::memcpy(out + bytes, pixel, bytes);
    }
    if (i < width) std::memcpy(out, source, bytes);
}

// Any step: destination pixel i is source pixel i * sx, merged where the destination keeps bits.
template <int bytes, bool merge>
void samplePixels(const std::uint8_t* source, std::int32_t sx, std::uint32_t keep,
                  std::uint8_t* out, std::int32_t width) {
    std::int32_t column = 0;
    for (std::int32_t i = 0; i < width; ++i, column += sx, out += bytes) {
        const std::uint8_t* pixel = source + std::ptrdiff_t{wholePart(column)} * bytes;
        if constexpr (merge) {
            writePixel(out, bytes,
                       (readPixel(out, bytes) & keep) | (readPixel(pixel, bytes) & ~keep));
        } else {
            std::memcpy(out, pixel, bytes);
        }
    }
}

template <int bytes>
void sampleInPlace(const Plan& plan, const std::uint8_t* source, std::uint8_t* out, bool merge) {
    if (merge) {
        samplePixels<bytes, true>(source, plan.sx, plan.keep, out, plan.width);
    } else if (plan.sx == kOne / 2) {
        doublePixels<bytes>(source, out, plan.width);
    } else {
        samplePixels<bytes, false>(source, plan.sx, plan.keep, out, plan.width);
    }
}

// A row of fields in place at a step other than one pixel.
void sampleFieldsInPlace(const Plan& plan, const std::uint8_t* source, std::uint8_t* out,
                         bool merge) {
    switch (plan.outBytes) {
        case 1:
            return sampleInPlace<1>(plan, source, out, merge);
        case 2:
            return sampleInPlace<2>(plan, source, out, merge);
        case 3:
            return sampleInPlace<3>(plan, source, out, merge);
        default:
            return sampleInPlace<4>(plan, source, out, merge);
    }
}

// Every row of a plan of boxes of one pixel. A destination row that comes from the same source
// row as the one before, and keeps nothing of its own, is that row again (unless the caller's
// rows overlap).
template <typename RowFunction>
void eachRow(const Plan& plan, bool merge, RowFunction row) {
    const std::int32_t rowBytes = plan.width * plan.outBytes;
    const bool rowsApart = plan.outStride >= rowBytes || plan.outStride <= -rowBytes;
    const std::uint8_t* previous = nullptr;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        const std::uint8_t* source = sourceRow(plan, rowPosition);
        std::uint8_t* out = plan.out + j * plan.outStride;
        if (source == previous && !merge && rowsApart) {
            std::memcpy(out, out - plan.outStride, static_cast<std::size_t>(rowBytes));
        } else {
            row(source, out);
        }
        previous = source;
    }
}

// --- Whole source bytes into packed fields ------------------------------------------------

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

// --- Byte tables ----------------------------------------------------------------------------

std::int32_t tableCount(const Plan& plan) {
    return plan.palette != nullptr ? 1 : plan.sourceBytes;
}

void fillTables(const Plan& plan, ByteTables* tables) {
    for (std::int32_t k = 0; k < tableCount(plan); ++k) {
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t result = 0;
            for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
                const Field from = plan.sourceFields[c];
                const std::uint32_t value =
                    plan.palette != nullptr
                        ? plan.palette[3 * b + 2 - c]
                        : ((b << (8 * k)) >> from.position) & fieldMask(from.bits);
                result |= scaledField(value, from.bits, kOne, plan.outFields[c].bits)
                          << plan.outFields[c].position;
            }
            tables->of[k][b] = result;
        }
    }
}

namespace {

template <int inBytes>
inline std::uint32_t lookUp(const ByteTables& tables, const std::uint8_t* pixel) {
    std::uint32_t value = tables.of[0][pixel[0]];
    if constexpr (inBytes > 1) value |= tables.of[1][pixel[1]];
    if constexpr (inBytes > 2) value |= tables.of[2][pixel[2]];
    if constexpr (inBytes > 3) value |= tables.of[3][pixel[3]];
    return value;
}

template <int inBytes, int outBytes, bool merge>
inline void tablePixel(const ByteTables& tables, const std::uint8_t* pixel, std::uint32_t keep,
                       std::uint8_t* out, bool notLast) {
    std::uint32_t value = lookUp<inBytes>(tables, pixel);
    if constexpr (merge) value |= readPixel(out, outBytes) & keep;
    if constexpr (outBytes == 3 && !merge && kLittleEndian) {
        // A word at once: its fourth byte is the next pixel's, written next. Not the last.
        if (notLast) {
            std::memcpy(out, &value, 4);
            return;
        }
    }
    writePixel(out, outBytes, value);
}

// Pixels of 3 bytes 2 at a time as a word of 8 bytes, on a little-endian processor: its last
// 2 bytes are the next pixel's, written over next, so only while a next pixel follows. The
// bits of an entry above its 3 bytes are not the pixel's. Returns the pixels done.
template <int inBytes>
std::int32_t pairsOfThreeBytePixels(const ByteTables& tables, const std::uint8_t* source,
                                    std::uint8_t* out, std::int32_t width) {
    std::int32_t i = 0;
    for (; i + 4 < width; i += 4, source += 4 * inBytes, out += 12) {
        const std::uint64_t first = (lookUp<inBytes>(tables, source) & 0xFFFFFFu) |
                                    std::uint64_t{lookUp<inBytes>(tables, source + inBytes)} << 24;
        const std::uint64_t second = (lookUp<inBytes>(tables, source + 2 * inBytes) & 0xFFFFFFu) |
                                     std::uint64_t{lookUp<inBytes>(tables, source + 3 * inBytes)}
                                         << 24;
        std::memcpy(out, &first, 8);
        std::memcpy(out + 6, &second, 8);
    }
    return i;
}

template <int inBytes, int outBytes, bool merge>
void tableRow(const ByteTables& tables, const std::uint8_t* source, std::int32_t sx,
              std::uint32_t keep, std::uint8_t* out, std::int32_t width) {
    if (sx == kOne) {
        std::int32_t i = 0;
        if constexpr (outBytes == 3 && !merge && kLittleEndian) {
            i = pairsOfThreeBytePixels<inBytes>(tables, source, out, width);
        }
        for (; i < width; ++i) {
            tablePixel<inBytes, outBytes, merge>(tables, source + std::ptrdiff_t{i} * inBytes, keep,
                                                 out + std::ptrdiff_t{i} * outBytes, i + 1 < width);
        }
        return;
    }
    std::int32_t column = 0;  // i * sx, as a running sum
    for (std::int32_t i = 0; i < width; ++i, column += sx) {
        tablePixel<inBytes, outBytes, merge>(
            tables, source + std::ptrdiff_t{wholePart(column)} * inBytes, keep,
            out + std::ptrdiff_t{i} * outBytes, i + 1 < width);
    }
}

using TableRow = void (*)(const ByteTables&, const std::uint8_t*, std::int32_t, std::uint32_t,
                          std::uint8_t*, std::int32_t);

template <int inBytes>
TableRow tableRowFor(std::int32_t outBytes, bool merge) {
    switch (outBytes) {
        case 1:
            return merge ? tableRow<inBytes, 1, true> : tableRow<inBytes, 1, false>;
        case 2:
            return merge ? tableRow<inBytes, 2, true> : tableRow<inBytes, 2, false>;
        case 3:
            return merge ? tableRow<inBytes, 3, true> : tableRow<inBytes, 3, false>;
        default:
            return merge ? tableRow<inBytes, 4, true> : tableRow<inBytes, 4, false>;
    }
}

TableRow tableRowFor(std::int32_t inBytes, std::int32_t outBytes, bool merge) {
    switch (inBytes) {
        case 1:
            return tableRowFor<1>(outBytes, merge);
        case 2:
            return tableRowFor<2>(outBytes, merge);
        case 3:
            return tableRowFor<3>(outBytes, merge);
        default:
            return tableRowFor<4>(outBytes, merge);
    }
}

}  // namespace

// Pixels in place when the fields stay in place (rows copied at a step of one pixel), else
// through the tables.
void scaleUnitBoxes(const Plan& plan, const ByteTables* tables) {
    const bool merge = keepsDestinationBits(plan);
    if (tables != nullptr) {
        const TableRow row = tableRowFor(tableCount(plan), plan.outBytes, merge);
        eachRow(plan, merge, [&](const std::uint8_t* source, std::uint8_t* out) {
            row(*tables, source, plan.sx, plan.keep, out, plan.width);
        });
        return;
    }
    if (plan.sx != kOne) {
        eachRow(plan, merge, [&](const std::uint8_t* source, std::uint8_t* out) {
            sampleFieldsInPlace(plan, source, out, merge);
        });
        return;
    }
    const std::int32_t rowBytes = plan.width * plan.outBytes;
    std::uint8_t keepPattern[kPatternBytes];
    for (std::int32_t n = 0; n < kPatternBytes; ++n) {
        keepPattern[n] = static_cast<std::uint8_t>(plan.keep >> (8 * (n % plan.outBytes)));
    }
    eachRow(plan, merge, [&](const std::uint8_t* source, std::uint8_t* out) {
        copyFieldsInPlace(source, out, rowBytes, keepPattern, merge);
    });
}

}  // namespace gamekit::convert
