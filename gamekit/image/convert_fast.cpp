// The portable fast paths of the box filter: rows copied in place, byte tables for boxes of one
// pixel, and box sums specialised on the source's layout for larger boxes. Each gives the
// general kernel's bytes.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {

// --- Boxes of one pixel: same size and enlargements ---------------------------------------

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

// --- Larger boxes: shrinks ----------------------------------------------------------------

namespace {

// How the box sums read a source pixel's fields: whole bytes, fields of a packed pixel, or the
// bytes of a palette entry.
enum class Sampling { bytes, packed, palette };

bool fieldsAreBytes(const Plan& plan) {
    for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
        const Field from = plan.sourceFields[c];
        if (from.bits != 8 || from.position % 8 != 0 || from.position / 8 >= plan.sourceBytes) {
            return false;
        }
    }
    return true;
}

// Field c of a source pixel, as the sampling reads it.
template <int inBytes, Sampling sampling>
inline std::uint32_t sampledField(const Plan& plan, const std::uint8_t* pixel, std::int32_t c,
                                  const std::int32_t (&at)[3], const std::uint32_t (&mask)[3]) {
    if constexpr (sampling == Sampling::bytes) {
        return pixel[at[c]];
    } else if constexpr (sampling == Sampling::palette) {
        return plan.palette[3 * std::ptrdiff_t{*pixel} + 2 - c];
    } else {
        return (readPixel(pixel, inBytes) >> plan.sourceFields[c].position) & mask[c];
    }
}

// The fields one by one, written out, so that the sums stay in registers.
template <int inBytes, int fields, Sampling sampling>
void sumBoxes(const Plan& plan) {
    const bool merge = keepsDestinationBits(plan);
    std::int32_t at[3];
    std::uint32_t mask[3];
    for (std::int32_t c = 0; c < 3; ++c) {
        at[c] = plan.sourceFields[c].position / 8;
        mask[c] = fieldMask(plan.sourceFields[c].bits);
    }
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        std::uint8_t* out = plan.out + j * plan.outStride;
        const std::uint8_t* boxTop = sourceRow(plan, rowPosition);
        std::int32_t column = 0;
        for (std::int32_t i = 0; i < plan.width; ++i, column += plan.sx, out += plan.outBytes) {
            const std::uint8_t* boxLeft = boxTop + std::ptrdiff_t{wholePart(column)} * inBytes;
            std::uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
            for (std::int32_t r = 0; r < plan.boxHeight; ++r) {
                const std::uint8_t* pixel = boxLeft + r * plan.rowStep;
                for (std::int32_t k = 0; k < plan.boxWidth; ++k, pixel += inBytes) {
                    sum0 += sampledField<inBytes, sampling>(plan, pixel, 0, at, mask);
                    if constexpr (fields == 3) {
                        sum1 += sampledField<inBytes, sampling>(plan, pixel, 1, at, mask);
                        sum2 += sampledField<inBytes, sampling>(plan, pixel, 2, at, mask);
                    }
                }
            }
            std::uint32_t result = merge ? readPixel(out, plan.outBytes) & plan.keep : 0;
            const std::uint32_t sums[3] = {sum0, sum1, sum2};
            for (int c = 0; c < fields; ++c) {
                result |= scaledField(sums[c], plan.sourceFields[c].bits, plan.average,
                                      plan.outFields[c].bits)
                          << plan.outFields[c].position;
            }
            writePixel(out, plan.outBytes, result);
        }
    }
}

template <int fields, Sampling sampling>
void sumBoxesOf(const Plan& plan) {
    switch (plan.sourceBytes) {
        case 1:
            return sumBoxes<1, fields, sampling>(plan);
        case 2:
            return sumBoxes<2, fields, sampling>(plan);
        case 3:
            return sumBoxes<3, fields, sampling>(plan);
        default:
            return sumBoxes<4, fields, sampling>(plan);
    }
}

// Byte fields in two passes a destination row: the box's rows added into 16-bit sums of each
// byte of the source row (a loop the compiler makes vector instructions of), then each
// destination pixel's boxWidth neighbours of those. Sums of up to 257 bytes fit 16 bits.
constexpr std::int64_t kMaxTwoPassBox = 257;

// The sums of each byte over the rows; the row of sums is the function's own (restrict), which
// lets the compiler use vector instructions.
void addRows(std::uint16_t* __restrict sums, const std::uint8_t* first, std::ptrdiff_t rowStep,
             std::int32_t rows, std::int32_t rowBytes) {
    for (std::int32_t n = 0; n < rowBytes; ++n) sums[n] = first[n];
    for (std::int32_t r = 1; r < rows; ++r) {
        const std::uint8_t* __restrict row = first + r * rowStep;
        for (std::int32_t n = 0; n < rowBytes; ++n) {
            sums[n] = static_cast<std::uint16_t>(sums[n] + row[n]);
        }
    }
}

template <int inBytes, int fields, int boxWidth>
void sumBytesInTwoPasses(const Plan& plan, std::uint16_t* sums, std::int32_t columns) {
    const bool merge = keepsDestinationBits(plan);
    const std::int32_t rowBytes = columns * inBytes;
    std::int32_t at[3];
    std::uint32_t down[3];
    std::uint32_t place[3];
    for (int c = 0; c < 3; ++c) {
        at[c] = plan.sourceFields[c].position / 8;
        down[c] = static_cast<std::uint32_t>(kMaxDestinationFieldBits - plan.outFields[c].bits);
        place[c] = static_cast<std::uint32_t>(plan.outFields[c].position);
    }
    const std::uint32_t average = plan.average;
    const std::uint32_t keep = plan.keep;
    const std::int32_t outBytes = plan.outBytes;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        const std::uint8_t* boxTop = sourceRow(plan, rowPosition);
        addRows(sums, boxTop, plan.rowStep, plan.boxHeight, rowBytes);
        std::uint8_t* out = plan.out + j * plan.outStride;
        std::int32_t column = 0;
        for (std::int32_t i = 0; i < plan.width; ++i, column += plan.sx, out += outBytes) {
            const std::uint16_t* box = sums + std::ptrdiff_t{wholePart(column)} * inBytes;
            std::uint32_t result = merge ? readPixel(out, outBytes) & keep : 0;
#pragma GCC unroll 3
            for (int c = 0; c < fields; ++c) {
                std::uint32_t sum = 0;
#pragma GCC unroll 4
                for (int k = 0; k < boxWidth; ++k) sum += box[k * inBytes + at[c]];
                // Below 2^24: the general kernel's value, without its 64-bit product.
                result |= ((sum * average) >> down[c]) << place[c];
            }
            writePixel(out, outBytes, result);
        }
    }
}

template <int inBytes, int fields>
bool sumBytesInTwoPasses(const Plan& plan, std::uint16_t* sums, std::int32_t columns) {
    switch (plan.boxWidth) {
        case 1:
            sumBytesInTwoPasses<inBytes, fields, 1>(plan, sums, columns);
            return true;
        case 2:
            sumBytesInTwoPasses<inBytes, fields, 2>(plan, sums, columns);
            return true;
        case 3:
            sumBytesInTwoPasses<inBytes, fields, 3>(plan, sums, columns);
            return true;
        case 4:
            sumBytesInTwoPasses<inBytes, fields, 4>(plan, sums, columns);
            return true;
        default:
            return false;
    }
}

template <int fields>
bool sumBytesInTwoPasses(const Plan& plan, std::uint16_t* sums, std::int32_t columns) {
    switch (plan.sourceBytes) {
        case 1:
            return sumBytesInTwoPasses<1, fields>(plan, sums, columns);
        case 2:
            return sumBytesInTwoPasses<2, fields>(plan, sums, columns);
        case 3:
            return sumBytesInTwoPasses<3, fields>(plan, sums, columns);
        default:
            return sumBytesInTwoPasses<4, fields>(plan, sums, columns);
    }
}

// False, nothing written, when the boxes are too big or too wide, or there is no memory for a
// row of sums.
bool sumBytesInTwoPasses(const Plan& plan) {
    if (std::int64_t{plan.boxWidth} * plan.boxHeight > kMaxTwoPassBox || plan.boxWidth > 4) {
        return false;
    }
    // Every source pixel that some box of a row reads.
    const std::int64_t last = (std::int64_t{plan.width - 1} * plan.sx) >> 16;
    const auto columns = static_cast<std::int32_t>(last + plan.boxWidth);
    auto* sums = static_cast<std::uint16_t*>(
        std::malloc(sizeof(std::uint16_t) * static_cast<std::size_t>(columns) * plan.sourceBytes));
    if (sums == nullptr) return false;
    const bool done = plan.fieldCount == 1 ? sumBytesInTwoPasses<1>(plan, sums, columns)
                                           : sumBytesInTwoPasses<3>(plan, sums, columns);
    std::free(sums);
    return done;
}

}  // namespace

void scaleSummedBoxes(const Plan& plan) {
    if (plan.palette != nullptr) {
        sumBoxes<1, 3, Sampling::palette>(plan);
    } else if (fieldsAreBytes(plan)) {
        if (sumBytesInTwoPasses(plan)) return;
        if (plan.fieldCount == 1) {
            sumBoxesOf<1, Sampling::bytes>(plan);
        } else {
            sumBoxesOf<3, Sampling::bytes>(plan);
        }
    } else if (plan.fieldCount == 1) {
        sumBoxesOf<1, Sampling::packed>(plan);
    } else {
        sumBoxesOf<3, Sampling::packed>(plan);
    }
}

}  // namespace gamekit::convert
