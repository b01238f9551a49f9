// The portable fast paths for boxes of one pixel (same size and enlargements): pixels copied
// with their fields in place, and byte tables (whole source bytes shifted into packed fields
// are convert_bytes.cpp's).
// Each gives the general kernel's bytes.
#include <cstring>
#include <utility>

#include "gamekit/image/convert_plan.h"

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

}  // namespace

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
