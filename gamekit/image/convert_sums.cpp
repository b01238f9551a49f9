// The portable fast paths for larger boxes (shrinks): box sums specialised on the source's
// layout. Each gives the general kernel's bytes.
#include <cstdlib>

#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {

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
