// The portable fast paths for larger boxes (shrinks): box sums specialised on the source's
// layout. Each gives the general kernel's bytes.
#include <cstdlib>
#include <cstring>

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

// Byte fields into destination fields wider than 8 bits, in two passes a destination row: the
// box's rows added into 16-bit sums of each
// byte of the source row (a loop the compiler makes vector instructions of), then each
// destination pixel's boxWidth neighbours of those. Sums of up to 257 bytes fit 16 bits.
constexpr std::int64_t kMaxTwoPassBox = 257;

// The sums of each byte over the rows; the row of sums is the function's own (restrict), which
// lets the compiler use vector instructions. Boxes of 2 to 4 rows store each sum once.
template <int rows>
void addFewRows(std::uint16_t* __restrict sums, const std::uint8_t* first, std::ptrdiff_t rowStep,
                std::int32_t rowBytes) {
    for (std::int32_t n = 0; n < rowBytes; ++n) {
        std::uint16_t sum = first[n];
#pragma GCC unroll 4
        for (int r = 1; r < rows; ++r)
            sum = static_cast<std::uint16_t>(sum + first[r * rowStep + n]);
        sums[n] = sum;
    }
}

void addRows(std::uint16_t* __restrict sums, const std::uint8_t* first, std::ptrdiff_t rowStep,
             std::int32_t rows, std::int32_t rowBytes) {
    switch (rows) {
        case 2:
            return addFewRows<2>(sums, first, rowStep, rowBytes);
        case 3:
            return addFewRows<3>(sums, first, rowStep, rowBytes);
        case 4:
            return addFewRows<4>(sums, first, rowStep, rowBytes);
        default:
            break;
    }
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

// Byte fields into destination fields of up to 8 bits, a destination row in three passes, each
// over contiguous bytes but the last: the box's rows added into 16-bit sums of each source byte;
// each sum and those of the same byte in the boxWidth - 1 pixels after it made an 8-bit average,
// for every source pixel a box might start at; then each destination pixel built of the averages
// at its box's first pixel. An 8-bit destination field is that average, a narrower one its top
// bits: (sum * average) >> (24 - bits) is ((sum * average) >> 16) >> (8 - bits).

// The general kernel's (sum * average) >> 16, average = 65536 / pixels, for a box of a power of
// two pixels is sum / pixels. For the others, r = 65536 % pixels makes the product short of
// sum * 65536 / pixels by sum * r; with 255 * pixels * r < 65536 (every box of up to 16 pixels)
// that is less than 65536 and changes the quotient only when the division is exact and sum is
// not 0: then it is one less. So (sum - 1) / pixels for a sum above 0, whose division by a
// constant the compiler makes vector instructions of; a multiply's top half would not be.
template <int pixels>
constexpr bool kQuickAverage = (pixels & (pixels - 1)) == 0 ||
                               255 * pixels*(65536 % pixels) < 65536;

template <int pixels>
inline std::uint8_t averageOf(std::uint16_t sum, std::uint32_t average) {
    if constexpr (pixels == 0) {
        return static_cast<std::uint8_t>((std::uint32_t{sum} * average) >> 16);
    } else if constexpr ((pixels & (pixels - 1)) == 0) {
        return static_cast<std::uint8_t>(sum / pixels);
    } else {
        static_assert(kQuickAverage<pixels>);
        const std::uint16_t less = sum == 0 ? 0 : static_cast<std::uint16_t>(sum - 1);
        return static_cast<std::uint8_t>(less / pixels);
    }
}

// The averages of count bytes, each over boxWidth sums step apart; pixels is the box's, or 0 for
// one known at run time only.
template <typename Sum>
using AverageRow = void (*)(std::uint8_t* __restrict averages, const Sum* __restrict sums,
                            std::int32_t count, std::int32_t step, std::uint32_t average);

template <int boxWidth, int pixels, typename Sum>
void averageAcross(std::uint8_t* __restrict averages, const Sum* __restrict sums,
                   std::int32_t count, std::int32_t step, std::uint32_t average) {
    for (std::int32_t n = 0; n < count; ++n) {
        std::uint16_t sum = 0;
#pragma GCC unroll 4
        for (int k = 0; k < boxWidth; ++k) {
            sum = static_cast<std::uint16_t>(sum + sums[n + k * step]);
        }
        averages[n] = averageOf<pixels>(sum, average);
    }
}

// Of 16-bit sums of the box's rows.
template <int boxWidth>
AverageRow<std::uint16_t> averagesOfSums(std::int32_t boxHeight) {
    switch (boxHeight) {
        case 1:
            return averageAcross<boxWidth, boxWidth, std::uint16_t>;
        case 2:
            return averageAcross<boxWidth, 2 * boxWidth, std::uint16_t>;
        case 3:
            return averageAcross<boxWidth, 3 * boxWidth, std::uint16_t>;
        case 4:
            return averageAcross<boxWidth, 4 * boxWidth, std::uint16_t>;
        default:
            return averageAcross<boxWidth, 0, std::uint16_t>;
    }
}

AverageRow<std::uint16_t> averagesOfSums(std::int32_t boxWidth, std::int32_t boxHeight) {
    switch (boxWidth) {
        case 1:
            return averagesOfSums<1>(boxHeight);
        case 2:
            return averagesOfSums<2>(boxHeight);
        case 3:
            return averagesOfSums<3>(boxHeight);
        default:
            return averagesOfSums<4>(boxHeight);
    }
}

// Boxes of one row (and so at least two pixels wide) read the source row itself.
AverageRow<std::uint8_t> averagesOfBytes(std::int32_t boxWidth) {
    switch (boxWidth) {
        case 2:
            return averageAcross<2, 2, std::uint8_t>;
        case 3:
            return averageAcross<3, 3, std::uint8_t>;
        default:
            return averageAcross<4, 4, std::uint8_t>;
    }
}

// Where each destination field comes from among a source pixel's averages and how it is placed.
// An unused field takes all 8 bits off, which leaves 0.
struct FieldMoves {
    std::int32_t at[3];
    std::uint32_t drop[3];
    std::uint32_t place[3];
};

// starts[i] is where destination pixel i's box starts among the averages.
using PixelRow = void (*)(std::int32_t width, std::uint8_t* out, const std::uint8_t* averages,
                          const std::int32_t* starts, const FieldMoves& moves, std::uint32_t keep);

template <int outBytes, bool merge>
void packPixels(std::int32_t width, std::uint8_t* out, const std::uint8_t* averages,
                const std::int32_t* starts, const FieldMoves& moves, std::uint32_t keep) {
    const FieldMoves m = moves;
#pragma GCC unroll 2
    for (std::int32_t i = 0; i < width; ++i, out += outBytes) {
        const std::uint8_t* box = averages + starts[i];
        std::uint32_t result = merge ? readPixel(out, outBytes) & keep : 0;
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c) {
            result |= (std::uint32_t{box[m.at[c]]} >> m.drop[c]) << m.place[c];
        }
        writePixel(out, outBytes, result);
    }
}

// Every byte of the destination pixel is an 8-bit field from the same byte of the source's: the
// averages at the box are the pixel. A 3-byte pixel goes as a word whose last byte is the next
// pixel's, written after it; the averages have a spare byte for the last box's word.
template <int bytes>
void copyPixels(std::int32_t width, std::uint8_t* out, const std::uint8_t* averages,
                const std::int32_t* starts, const FieldMoves&, std::uint32_t) {
    constexpr int word = bytes == 3 ? 4 : bytes;
    const std::int32_t last = width - 1;
#pragma GCC unroll 4
    for (std::int32_t i = 0; i < last; ++i) {
        std::memcpy(out + std::ptrdiff_t{i} * bytes, averages + starts[i], word);
    }
    std::memcpy(out + std::ptrdiff_t{last} * bytes, averages + starts[last], bytes);
}

template <int outBytes>
PixelRow pixelRow(bool merge) {
    return merge ? packPixels<outBytes, true> : packPixels<outBytes, false>;
}

PixelRow pixelRow(const Plan& plan, bool inPlace) {
    const bool merge = keepsDestinationBits(plan);
    if (inPlace && !merge) {
        // Three fields of 8 bits fill three bytes at most.
        switch (plan.sourceBytes) {
            case 1:
                return copyPixels<1>;
            case 2:
                return copyPixels<2>;
            default:
                return copyPixels<3>;
        }
    }
    switch (plan.outBytes) {
        case 1:
            return pixelRow<1>(merge);
        case 2:
            return pixelRow<2>(merge);
        case 3:
            return pixelRow<3>(merge);
        default:
            return pixelRow<4>(merge);
    }
}

// False, nothing written, when a destination field is wider than 8 bits, the boxes are too big
// or too wide, or there is no memory for the rows.
bool averageBytes(const Plan& plan) {
    if (!byteAveragesTake(plan)) return false;
    FieldMoves moves;
    bool inPlace = plan.outBytes == plan.sourceBytes;
    for (std::int32_t c = 0; c < 3; ++c) {
        if (c >= plan.fieldCount) {
            moves.at[c] = 0;
            moves.drop[c] = 8;
            moves.place[c] = 0;
            continue;
        }
        const Field to = plan.outFields[c];
        moves.at[c] = plan.sourceFields[c].position / 8;
        moves.drop[c] = static_cast<std::uint32_t>(8 - to.bits);
        moves.place[c] = static_cast<std::uint32_t>(to.position);
        inPlace = inPlace && to.bits == 8 && to.position == 8 * moves.at[c];
    }
    const std::int32_t step = plan.sourceBytes;
    // Every source pixel that some box of a row starts at, and every one that it reads.
    const auto last = static_cast<std::int32_t>((std::int64_t{plan.width - 1} * plan.sx) >> 16);
    const std::int32_t count = (last + 1) * step;
    const std::int32_t rowBytes = (last + plan.boxWidth) * step;
    constexpr std::int32_t kSpare = 4;
    const std::size_t startsSize = sizeof(std::int32_t) * static_cast<std::size_t>(plan.width);
    const std::size_t sumsSize = sizeof(std::uint16_t) * static_cast<std::size_t>(rowBytes);
    auto* block = static_cast<std::uint8_t*>(
        std::malloc(startsSize + sumsSize + static_cast<std::size_t>(count) + kSpare));
    if (block == nullptr) return false;
    auto* starts = reinterpret_cast<std::int32_t*>(block);
    auto* sums = reinterpret_cast<std::uint16_t*>(block + startsSize);
    std::uint8_t* averages = block + startsSize + sumsSize;
    std::memset(averages + count, 0, kSpare);
    std::int32_t column = 0;
    for (std::int32_t i = 0; i < plan.width; ++i, column += plan.sx) {
        starts[i] = wholePart(column) * step;
    }

    const AverageRow<std::uint16_t> ofSums = averagesOfSums(plan.boxWidth, plan.boxHeight);
    const AverageRow<std::uint8_t> ofBytes = averagesOfBytes(plan.boxWidth);
    const PixelRow pack = pixelRow(plan, inPlace);
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        const std::uint8_t* boxTop = sourceRow(plan, rowPosition);
        if (plan.boxHeight == 1) {
            ofBytes(averages, boxTop, count, step, plan.average);
        } else {
            addRows(sums, boxTop, plan.rowStep, plan.boxHeight, rowBytes);
            ofSums(averages, sums, count, step, plan.average);
        }
        pack(plan.width, plan.out + j * plan.outStride, averages, starts, moves, plan.keep);
    }
    std::free(block);
    return true;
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

bool byteAveragesTake(const Plan& plan) {
    if (plan.palette != nullptr || !fieldsAreBytes(plan)) return false;
    if (std::int64_t{plan.boxWidth} * plan.boxHeight > kMaxTwoPassBox || plan.boxWidth > 4) {
        return false;
    }
    for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
        if (plan.outFields[c].bits > 8) return false;
    }
    return true;
}

void scaleSummedBoxes(const Plan& plan) {
    if (plan.palette != nullptr) {
        sumBoxes<1, 3, Sampling::palette>(plan);
    } else if (fieldsAreBytes(plan)) {
        if (averageBytes(plan) || sumBytesInTwoPasses(plan)) return;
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
