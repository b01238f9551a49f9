// The portable fast paths for boxes of one pixel (same size and enlargements): rows copied in
// place, and byte tables. Each gives the general kernel's bytes.
#include <bit>
#include <cstring>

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

}  // namespace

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

template <int inBytes, int outBytes, bool merge>
inline void tablePixel(const ByteTables& tables, const std::uint8_t* pixel, std::uint32_t keep,
                       std::uint8_t* out, bool notLast) {
    std::uint32_t value = tables.of[0][pixel[0]];
    if constexpr (inBytes > 1) value |= tables.of[1][pixel[1]];
    if constexpr (inBytes > 2) value |= tables.of[2][pixel[2]];
    if constexpr (inBytes > 3) value |= tables.of[3][pixel[3]];
    if constexpr (merge) value |= readPixel(out, outBytes) & keep;
    if constexpr (outBytes == 3 && !merge && std::endian::native == std::endian::little) {
        // A word at once: its fourth byte is the next pixel's, written next. Not the last.
        if (notLast) {
            std::memcpy(out, &value, 4);
            return;
        }
    }
    writePixel(out, outBytes, value);
}

template <int inBytes, int outBytes, bool merge>
void tableRow(const ByteTables& tables, const std::uint8_t* source, std::int32_t sx,
              std::uint32_t keep, std::uint8_t* out, std::int32_t width) {
    if (sx == kOne) {
        for (std::int32_t i = 0; i < width; ++i) {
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

// Rows in place when the fields stay in place, else through the tables. A destination row that
// comes from the same source row as the one before, and keeps nothing of its own, is that row
// again (unless the caller's rows overlap).
void scaleUnitBoxes(const Plan& plan, const ByteTables* tables) {
    const bool merge = keepsDestinationBits(plan);
    const std::int32_t rowBytes = plan.width * plan.outBytes;
    const bool rowsApart = plan.outStride >= rowBytes || plan.outStride <= -rowBytes;
    std::uint8_t keepPattern[kPatternBytes];
    for (std::int32_t n = 0; n < kPatternBytes; ++n) {
        keepPattern[n] = static_cast<std::uint8_t>(plan.keep >> (8 * (n % plan.outBytes)));
    }
    const TableRow row =
        tables == nullptr ? nullptr : tableRowFor(tableCount(plan), plan.outBytes, merge);
    const std::uint8_t* previous = nullptr;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        const std::uint8_t* source = sourceRow(plan, rowPosition);
        std::uint8_t* out = plan.out + j * plan.outStride;
        if (source == previous && !merge && rowsApart) {
            std::memcpy(out, out - plan.outStride, static_cast<std::size_t>(rowBytes));
        } else if (tables == nullptr) {
            copyFieldsInPlace(source, out, rowBytes, keepPattern, merge);
        } else {
            row(*tables, source, plan.sx, plan.keep, out, plan.width);
        }
        previous = source;
    }
}

}  // namespace gamekit::convert
