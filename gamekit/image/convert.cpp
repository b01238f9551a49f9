// Box-filter conversion kernels, and the conversions of both picture classes, which map each
// stored pixel format onto a kernel by a fixed table. Integer arithmetic only: 16.16 positions,
// one reciprocal per call in place of a division per pixel. The common layouts take fast paths
// (rows in place, byte tables, box sums, vector kernels) that give the general kernel's bytes.
#include "gamekit/image/convert.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"

namespace gamekit {
namespace {

constexpr std::int32_t kOne = 65536;  // 1.0 in 16.16 fixed point
// Positions are 16.16 numbers in 32 bits, so no side may reach 32768 pixels.
constexpr std::int32_t kLargestSide = 32767;
constexpr std::int32_t kLargestSourceBits = 8;
constexpr std::int32_t kLargestDestinationBits = 24;
constexpr std::int32_t kLargestPosition = 31;

struct Field {
    std::int32_t bits;
    std::int32_t position;
};

bool validPixelBytes(std::int32_t bytes) {
    return bytes >= 1 && bytes <= 4;
}

bool validSourceField(Field field) {
    return field.bits >= 1 && field.bits <= kLargestSourceBits && field.position >= 0 &&
           field.position <= kLargestPosition;
}

// A field may stick out above the pixel's bytes: only its low bits are stored, like any bits
// of a written pixel above its bytes. That loses nothing outside the pixel, so it is allowed.
bool validDestinationField(Field field) {
    return field.bits >= 0 && field.bits <= kLargestDestinationBits && field.position >= 0 &&
           field.position <= kLargestPosition;
}

std::uint32_t readPixel(const std::uint8_t* pixel, std::int32_t bytes) {
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < bytes; ++k) value |= std::uint32_t{pixel[k]} << (8 * k);
    return value;
}

void writePixel(std::uint8_t* pixel, std::int32_t bytes, std::uint32_t value) {
    for (std::int32_t k = 0; k < bytes; ++k) pixel[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint32_t fieldMask(std::int32_t bits) {
    return (std::uint32_t{1} << bits) - 1;
}

// Where the destination goes: up to three fields (unused ones have 0 bits).
struct Destination {
    std::uint8_t* buffer;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    Field fields[3];
    std::int32_t width;  // negative: the source's
    std::int32_t height;
};

// Where the source comes from. With a palette, a pixel is one index byte and field c takes
// byte 2 - c of its entry, an 8-bit value; otherwise field c is read from the packed pixel.
struct Source {
    const std::uint8_t* pixels;
    const std::uint8_t* palette;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    Field fields[3];
    std::int32_t fieldCount;
    std::int32_t width;
    std::int32_t height;  // negative: rows stored bottom row first
};

bool validArguments(const Destination& to, const Source& from) {
    if (to.buffer == nullptr || from.pixels == nullptr) return false;
    if (!validPixelBytes(to.bytesPerPixel) || !validPixelBytes(from.bytesPerPixel)) return false;
    for (std::int32_t c = 0; c < from.fieldCount; ++c) {
        if (!validDestinationField(to.fields[c])) return false;
        if (from.palette == nullptr && !validSourceField(from.fields[c])) return false;
    }
    if (to.width > kLargestSide || to.height > kLargestSide) return false;
    // An empty picture has no pixel to sample: reading one would read outside it.
    if (from.width <= 0 || from.width > kLargestSide) return false;
    return from.height != 0 && from.height >= -kLargestSide && from.height <= kLargestSide;
}

// Everything the box filter needs, worked out once per call: the source from its top row down,
// the destination, the sizes and the box. The kernels below read only this.
struct Plan {
    std::uint8_t* out;  // destination row 0
    std::ptrdiff_t outStride;
    std::int32_t outBytes;
    Field outFields[3];
    std::int32_t width;  // destination, resolved
    std::int32_t height;
    const std::uint8_t* firstRow;  // the picture's top row
    std::ptrdiff_t rowStep;        // from a source row to the one below it in the picture
    const std::uint8_t* palette;
    std::int32_t sourceBytes;
    Field sourceFields[3];
    std::int32_t fieldCount;
    std::int32_t sx;  // 16.16 source distance between neighbouring destination pixels
    std::int32_t sy;
    std::int32_t boxWidth;
    std::int32_t boxHeight;
    std::uint32_t average;  // 65536 / box pixels
    std::uint32_t keep;     // the destination bits outside the filled fields
};

// False when there is nothing to write.
bool makePlan(const Destination& to, const Source& from, Plan* plan) {
    plan->firstRow = from.pixels;
    plan->rowStep = from.stride;
    std::int32_t sourceHeight = from.height;
    if (sourceHeight < 0) {
        sourceHeight = -sourceHeight;
        plan->firstRow = from.pixels + std::ptrdiff_t{sourceHeight - 1} * from.stride;
        plan->rowStep = -plan->rowStep;
    }
    plan->width = to.width < 0 ? from.width : to.width;
    plan->height = to.height < 0 ? sourceHeight : to.height;
    if (plan->width == 0 || plan->height == 0) return false;

    plan->out = to.buffer;
    plan->outStride = to.stride;
    plan->outBytes = to.bytesPerPixel;
    plan->palette = from.palette;
    plan->sourceBytes = from.bytesPerPixel;
    plan->fieldCount = from.fieldCount;
    plan->keep = ~std::uint32_t{0};
    for (std::int32_t c = 0; c < 3; ++c) {
        plan->outFields[c] = to.fields[c];
        // The bytes of a palette entry are 8-bit values.
        plan->sourceFields[c] = from.palette != nullptr ? Field{8, 0} : from.fields[c];
        if (c < from.fieldCount) {
            plan->keep &= ~(fieldMask(to.fields[c].bits) << to.fields[c].position);
        }
    }
    plan->sx = from.width * kOne / plan->width;
    plan->sy = sourceHeight * kOne / plan->height;
    plan->boxWidth = plan->sx / kOne == 0 ? 1 : plan->sx / kOne;
    plan->boxHeight = plan->sy / kOne == 0 ? 1 : plan->sy / kOne;
    plan->average = static_cast<std::uint32_t>(kOne / (plan->boxWidth * plan->boxHeight));
    return true;
}

// The whole part of a 16.16 position; positions are never negative.
inline std::int32_t wholePart(std::int32_t position) {
    return position >> 16;
}

// A field's value from its box sum: moved to an 8-bit scale, times the reciprocal it is the
// 8-bit average in 16.16, and the shift keeps its top bits: no rounding, and it always fits.
std::uint32_t scaledField(std::uint64_t sum, std::int32_t sourceBits, std::uint32_t average,
                          std::int32_t destinationBits) {
    return static_cast<std::uint32_t>(((sum << (kLargestSourceBits - sourceBits)) * average) >>
                                      (kLargestDestinationBits - destinationBits));
}

std::uint32_t pixelBits(std::int32_t bytes) {
    return bytes == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * bytes)) - 1;
}

bool keepsDestinationBits(const Plan& plan) {
    return (plan.keep & pixelBits(plan.outBytes)) != 0;
}

// The general kernel: any layout and any box, one source pixel at a time.
void scaleGeneral(const Plan& plan) {
    std::int32_t rowPosition = 0;  // j * sy, as a running sum
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        std::uint8_t* out = plan.out + j * plan.outStride;
        const std::uint8_t* boxTop =
            plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep;
        std::int32_t columnPosition = 0;
        for (std::int32_t i = 0; i < plan.width; ++i, columnPosition += plan.sx) {
            const std::int32_t x = wholePart(columnPosition);
            // Wide enough for any box: a box of more than 65536 pixels averages with 0 anyway.
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::int32_t r = 0; r < plan.boxHeight; ++r) {
                const std::uint8_t* pixel =
                    boxTop + r * plan.rowStep + std::ptrdiff_t{x} * plan.sourceBytes;
                for (std::int32_t k = 0; k < plan.boxWidth; ++k, pixel += plan.sourceBytes) {
                    if (plan.palette != nullptr) {
                        const std::uint8_t* entry = plan.palette + 3 * std::ptrdiff_t{*pixel};
                        for (std::int32_t c = 0; c < plan.fieldCount; ++c) sums[c] += entry[2 - c];
                    } else {
                        const std::uint32_t value = readPixel(pixel, plan.sourceBytes);
                        for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
                            sums[c] += (value >> plan.sourceFields[c].position) &
                                       fieldMask(plan.sourceFields[c].bits);
                        }
                    }
                }
            }
            std::uint8_t* pixel = out + std::ptrdiff_t{i} * plan.outBytes;
            std::uint32_t result = readPixel(pixel, plan.outBytes) & plan.keep;
            for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
                result |= scaledField(sums[c], plan.sourceFields[c].bits, plan.average,
                                      plan.outFields[c].bits)
                          << plan.outFields[c].position;
            }
            writePixel(pixel, plan.outBytes, result);
        }
    }
}

// --- Boxes of one pixel: same size and enlargements ---------------------------------------

// Whether each filled field is the source's field of the same bits in the same place, so that a
// row's filled bits are the source row's own.
bool fieldsStayInPlace(const Plan& plan) {
    if (plan.palette != nullptr || plan.sourceBytes != plan.outBytes) return false;
    for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
        const Field from = plan.sourceFields[c];
        const Field to = plan.outFields[c];
        if (to.bits != 0 && (to.bits != from.bits || to.position != from.position)) return false;
    }
    return true;
}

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

// For boxes of one pixel, a destination pixel's fields are a function of one source pixel;
// each field is a run of its bits moved, so the function is the OR of what each source byte
// gives. One table of 256 a source byte; for a palette source, one of its entries.
struct ByteTables {
    std::uint32_t of[4][256];
};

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
        const std::uint8_t* source =
            plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep;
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

// Below this many destination pixels a table, 256 entries a source byte, is not worth filling.
constexpr std::int64_t kPixelsPerTable = 256;

// --- Larger boxes: shrinks ----------------------------------------------------------------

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

// Sums in 32 bits: boxes of up to 65536 pixels, which is every box whose average is not 0.
constexpr std::int64_t kLargestSummedBox = 65536;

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
        const std::uint8_t* boxTop =
            plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep;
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

void scaleSummedBoxes(const Plan& plan) {
    if (plan.palette != nullptr) {
        sumBoxes<1, 3, Sampling::palette>(plan);
    } else if (fieldsAreBytes(plan)) {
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

// --- Vector kernels ------------------------------------------------------------------------

// Where the processor has 512-bit vectors with byte permutes: packed sources of any fields in
// boxes 1, 2 or 4 pixels wide at whole-number steps and of any height, 32 destination pixels at
// a time, each in a 32-bit lane; and palette sources at their own width, 64 at a time, a byte
// table each. Written with the compiler's vector types, and intrinsics for the byte tables; the
// portable kernels above are the fallback, and give the same bytes.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GAMEKIT_VECTOR_KERNELS 1
#define GAMEKIT_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

typedef std::uint8_t VectorBytes __attribute__((vector_size(64)));
typedef std::uint8_t HalfVectorBytes __attribute__((vector_size(32)));
typedef std::uint8_t QuarterVectorBytes __attribute__((vector_size(16)));
typedef std::uint32_t VectorWords __attribute__((vector_size(64)));

constexpr int kLanes = 16;

// Byte n of 16 words from 16 pixels of the given bytes: byte n % 4 of pixel n / 4, or a zero
// (index 64, the first byte of the second operand) above the pixel's bytes.
constexpr int spreadIndex(int bytes, int n) {
    return n % 4 < bytes ? bytes * (n / 4) + n % 4 : 64;
}

template <std::size_t... n>
GAMEKIT_VECTOR_TARGET inline VectorBytes joinHalves(HalfVectorBytes low, HalfVectorBytes high,
                                                    std::index_sequence<n...>) {
    return __builtin_shufflevector(low, high, static_cast<int>(n)...);
}

template <std::size_t... n>
GAMEKIT_VECTOR_TARGET inline HalfVectorBytes widenQuarter(QuarterVectorBytes quarter,
                                                          std::index_sequence<n...>) {
    return __builtin_shufflevector(quarter, quarter, static_cast<int>(n % 16)...);
}

// Exactly the bytes of 16 pixels, in registers: a part vector read as a whole one would cost
// a trip through memory. The bytes above them are copies, never used.
template <int bytes>
GAMEKIT_VECTOR_TARGET inline VectorBytes loadPixelBytes(const std::uint8_t* from) {
    constexpr auto all = std::make_index_sequence<64>{};
    if constexpr (bytes == 4) {
        VectorBytes whole;
        std::memcpy(&whole, from, sizeof whole);
        return whole;
    } else if constexpr (bytes == 3) {
        HalfVectorBytes low;
        QuarterVectorBytes high;
        std::memcpy(&low, from, sizeof low);
        std::memcpy(&high, from + sizeof low, sizeof high);
        return joinHalves(low, widenQuarter(high, std::make_index_sequence<32>{}), all);
    } else if constexpr (bytes == 2) {
        HalfVectorBytes half;
        std::memcpy(&half, from, sizeof half);
        return joinHalves(half, half, all);
    } else {
        QuarterVectorBytes quarter;
        std::memcpy(&quarter, from, sizeof quarter);
        const HalfVectorBytes half = widenQuarter(quarter, std::make_index_sequence<32>{});
        return joinHalves(half, half, all);
    }
}

template <int bytes, std::size_t... n>
GAMEKIT_VECTOR_TARGET inline VectorWords spread(VectorBytes raw, std::index_sequence<n...>) {
    const VectorBytes zero = {};
    return reinterpret_cast<VectorWords>(
        __builtin_shufflevector(raw, zero, spreadIndex(bytes, static_cast<int>(n))...));
}

// 16 pixels, each in a word of its own. Where the row has room behind them (whole), the bytes
// are read as one whole vector, which is quicker than putting it together from parts.
template <int bytes, bool whole>
GAMEKIT_VECTOR_TARGET inline VectorWords loadPixels(const std::uint8_t* from) {
    VectorBytes raw;
    if constexpr (whole) {
        std::memcpy(&raw, from, sizeof raw);
    } else {
        raw = loadPixelBytes<bytes>(from);
    }
    if constexpr (bytes == 4) {
        return reinterpret_cast<VectorWords>(raw);
    } else {
        return spread<bytes>(raw, std::make_index_sequence<64>{});
    }
}

template <bool whole>
GAMEKIT_VECTOR_TARGET inline VectorWords loadPixels(const std::uint8_t* from, std::int32_t bytes) {
    switch (bytes) {
        case 1:
            return loadPixels<1, whole>(from);
        case 2:
            return loadPixels<2, whole>(from);
        case 3:
            return loadPixels<3, whole>(from);
        default:
            return loadPixels<4, whole>(from);
    }
}

// Byte n of the low `bytes` bytes of 32 words packed, two vectors of 16 words: byte n % bytes
// of word n / bytes, the second vector's from index 64 on.
constexpr int lowBytesIndex(int bytes, int n) {
    const int word = n / bytes;
    return (word < kLanes ? 0 : 64 - 4 * kLanes) + 4 * word + n % bytes;
}

template <int bytes, int first, std::size_t... n>
GAMEKIT_VECTOR_TARGET inline auto packedLowBytes(VectorWords low, VectorWords high,
                                                 std::index_sequence<n...>) {
    return __builtin_shufflevector(reinterpret_cast<VectorBytes>(low),
                                   reinterpret_cast<VectorBytes>(high),
                                   lowBytesIndex(bytes, first + static_cast<int>(n))...);
}

// The low bytes of 32 words, two vectors of 16, as 32 pixels, in as few stores as they fill.
template <int bytes>
GAMEKIT_VECTOR_TARGET inline void storePixels(std::uint8_t* to, VectorWords low, VectorWords high) {
    if constexpr (bytes == 1) {
        const auto packed = packedLowBytes<1, 0>(low, high, std::make_index_sequence<32>{});
        std::memcpy(to, &packed, sizeof packed);
    } else if constexpr (bytes == 2) {
        const auto packed = packedLowBytes<2, 0>(low, high, std::make_index_sequence<64>{});
        std::memcpy(to, &packed, sizeof packed);
    } else if constexpr (bytes == 3) {
        const auto head = packedLowBytes<3, 0>(low, high, std::make_index_sequence<64>{});
        const auto tail = packedLowBytes<3, 64>(low, high, std::make_index_sequence<32>{});
        std::memcpy(to, &head, sizeof head);
        std::memcpy(to + sizeof head, &tail, sizeof tail);
    } else {
        std::memcpy(to, &low, sizeof low);
        std::memcpy(to + sizeof low, &high, sizeof high);
    }
}

GAMEKIT_VECTOR_TARGET inline void storePixels(std::uint8_t* to, std::int32_t bytes, VectorWords low,
                                              VectorWords high) {
    switch (bytes) {
        case 1:
            return storePixels<1>(to, low, high);
        case 2:
            return storePixels<2>(to, low, high);
        case 3:
            return storePixels<3>(to, low, high);
        default:
            return storePixels<4>(to, low, high);
    }
}

// Word n of the result: words 2n and 2n + 1 of left and right taken together, added.
template <std::size_t... n>
GAMEKIT_VECTOR_TARGET inline VectorWords addPairs(VectorWords left, VectorWords right,
                                                  std::index_sequence<n...>) {
    return __builtin_shufflevector(left, right, static_cast<int>(2 * n)...) +
           __builtin_shufflevector(left, right, static_cast<int>(2 * n + 1)...);
}

// What one field needs: where it is in the source, and how its sum becomes its value. For a
// box of one pixel the value is a run of the pixel's bits moved, in one step: `width` bits
// (the narrower field's) taken from bit `from`, put at bit `to`.
struct VectorField {
    std::int32_t position;
    std::uint32_t mask;
    std::int32_t up;    // to an 8-bit scale
    std::int32_t down;  // to the destination's bits
    std::int32_t place;
    std::int32_t from;
    std::uint32_t width;
    std::int32_t to;
};

VectorField vectorField(const Plan& plan, std::int32_t c) {
    const Field source = plan.sourceFields[c];
    const Field out = plan.outFields[c];
    const std::int32_t bits = source.bits < out.bits ? source.bits : out.bits;
    const std::int32_t from = source.position + source.bits - bits;
    const std::int32_t to = out.position + out.bits - bits;
    // A run that starts above the source pixel's 32 bits, or lands above the destination's,
    // gives nothing; a shift that far is no vector shift.
    const bool inside = from < 32 && to < 32;
    return {source.position,
            fieldMask(source.bits),
            kLargestSourceBits - source.bits,
            kLargestDestinationBits - out.bits,
            out.position,
            inside ? from : 0,
            inside ? fieldMask(bits) : 0,
            inside ? to : 0};
}

// What a row needs, copied out of the plan: in locals of the row function the compiler keeps
// them in registers, where a byte store could otherwise change them for all it knows.
struct VectorRow {
    std::int32_t width;
    std::int32_t outBytes;
    std::int32_t boxHeight;
    std::ptrdiff_t rowStep;
    std::uint32_t average;
    std::uint32_t keep;
    bool merge;
    VectorField fields[3];
};

template <int inBytes, int boxWidth, std::size_t... h>
GAMEKIT_VECTOR_TARGET inline void addRow(VectorWords (&parts)[boxWidth],
                                         const VectorWords (&pixels)[boxWidth],
                                         const VectorField& field, std::index_sequence<h...>) {
    ((parts[h] += (pixels[h] >> field.position) & field.mask), ...);
}

template <int boxWidth>
GAMEKIT_VECTOR_TARGET inline VectorWords sumAcross(const VectorWords (&parts)[boxWidth]) {
    constexpr auto lanes = std::make_index_sequence<kLanes>{};
    if constexpr (boxWidth == 1) {
        return parts[0];
    } else if constexpr (boxWidth == 2) {
        return addPairs(parts[0], parts[1], lanes);
    } else {
        return addPairs(addPairs(parts[0], parts[1], lanes), addPairs(parts[2], parts[3], lanes),
                        lanes);
    }
}

template <int inBytes, int boxWidth, bool whole, std::size_t... h>
GAMEKIT_VECTOR_TARGET inline void loadRow(VectorWords (&pixels)[boxWidth], const std::uint8_t* from,
                                          std::index_sequence<h...>) {
    ((pixels[h] = loadPixels<inBytes, whole>(from + h * kLanes * inBytes)), ...);
}

// A field of a box of one pixel: its bits moved.
GAMEKIT_VECTOR_TARGET inline VectorWords movedBits(VectorWords pixels, const VectorField& field) {
    return ((pixels >> field.from) & field.width) << field.to;
}

template <int boxWidth>
GAMEKIT_VECTOR_TARGET inline VectorWords scaledSum(const VectorWords (&parts)[boxWidth],
                                                   std::uint32_t average,
                                                   const VectorField& field) {
    return (((sumAcross<boxWidth>(parts) << field.up) * average) >> field.down) << field.place;
}

// 16 destination pixels from the boxes whose top left source pixel is at `from`.
template <int inBytes, int boxWidth, bool whole, std::size_t... c>
GAMEKIT_VECTOR_TARGET inline VectorWords vectorBlock(const VectorRow& row, const std::uint8_t* from,
                                                     std::index_sequence<c...>) {
    constexpr auto across = std::make_index_sequence<boxWidth>{};
    VectorWords parts[sizeof...(c)][boxWidth] = {};
    for (std::int32_t r = 0; r < row.boxHeight; ++r) {
        VectorWords pixels[boxWidth];
        loadRow<inBytes, boxWidth, whole>(pixels, from + r * row.rowStep, across);
        (addRow<inBytes, boxWidth>(parts[c], pixels, row.fields[c], across), ...);
    }
    return (scaledSum<boxWidth>(parts[c], row.average, row.fields[c]) | ...);
}

// 32 destination pixels from `first` on.
template <int inBytes, int boxWidth, int fieldCount, bool whole>
GAMEKIT_VECTOR_TARGET inline void vectorStep(const VectorRow& row, const std::uint8_t* boxTop,
                                             std::uint8_t* out, std::int32_t first) {
    constexpr auto each = std::make_index_sequence<fieldCount>{};
    const std::uint8_t* from = boxTop + std::ptrdiff_t{first} * boxWidth * inBytes;
    VectorWords low = vectorBlock<inBytes, boxWidth, whole>(row, from, each);
    VectorWords high =
        vectorBlock<inBytes, boxWidth, whole>(row, from + kLanes * boxWidth * inBytes, each);
    std::uint8_t* to = out + std::ptrdiff_t{first} * row.outBytes;
    if (row.merge) {
        low |= loadPixels<whole>(to, row.outBytes) & row.keep;
        high |= loadPixels<whole>(to + kLanes * row.outBytes, row.outBytes) & row.keep;
    }
    storePixels(to, row.outBytes, low, high);
}

// One destination row, 32 pixels at a time. The last 32 end at the row's end, over pixels
// done already: a pixel done twice comes out the same, as its fields come from the source.
template <int inBytes, int boxWidth, int fieldCount>
GAMEKIT_VECTOR_TARGET void vectorRow(const VectorRow& shared, const std::uint8_t* boxTop,
                                     std::uint8_t* out) {
    const VectorRow row = shared;
    // The source is boxWidth times as wide as the destination, exactly. A step reads whole
    // vectors while its last reads, of the source and of what the destination keeps, end inside
    // their rows.
    const std::ptrdiff_t sourceEnd = std::ptrdiff_t{row.width} * boxWidth * inBytes;
    const std::ptrdiff_t outEnd = std::ptrdiff_t{row.width} * row.outBytes;
    const std::ptrdiff_t vector = sizeof(VectorBytes);
    for (std::int32_t i = 0; i < row.width; i += 2 * kLanes) {
        const std::int32_t first = i + 2 * kLanes <= row.width ? i : row.width - 2 * kLanes;
        const bool whole =
            (std::ptrdiff_t{first} * boxWidth + (2 * boxWidth - 1) * kLanes) * inBytes + vector <=
                sourceEnd &&
            (!row.merge || std::ptrdiff_t{first + kLanes} * row.outBytes + vector <= outEnd);
        if (whole) {
            vectorStep<inBytes, boxWidth, fieldCount, true>(row, boxTop, out, first);
        } else {
            vectorStep<inBytes, boxWidth, fieldCount, false>(row, boxTop, out, first);
        }
    }
}

// 16 destination pixels of boxes of one pixel: each field's bits moved.
template <int inBytes, bool whole>
GAMEKIT_VECTOR_TARGET inline VectorWords onePixelBlock(const VectorRow& row,
                                                       const std::uint8_t* from) {
    const VectorWords pixels = loadPixels<inBytes, whole>(from);
    return movedBits(pixels, row.fields[0]) | movedBits(pixels, row.fields[1]) |
           movedBits(pixels, row.fields[2]);
}

// 32 destination pixels of boxes of one pixel from `first` on.
template <int inBytes, int outBytes, bool whole>
GAMEKIT_VECTOR_TARGET inline void onePixelStep(const VectorRow& row, const std::uint8_t* from,
                                               std::uint8_t* out, std::int32_t first) {
    const std::uint8_t* at = from + std::ptrdiff_t{first} * inBytes;
    VectorWords low = onePixelBlock<inBytes, whole>(row, at);
    VectorWords high = onePixelBlock<inBytes, whole>(row, at + kLanes * inBytes);
    std::uint8_t* to = out + std::ptrdiff_t{first} * outBytes;
    if (row.merge) {
        low |= loadPixels<outBytes, whole>(to) & row.keep;
        high |= loadPixels<outBytes, whole>(to + kLanes * outBytes) & row.keep;
    }
    storePixels<outBytes>(to, low, high);
}

// A destination row of boxes of one pixel, from the source row at `from`: the hot loop of
// conversions at the picture's own size, kept to the work itself. Fields beyond the first
// fieldCount move no bits.
template <int inBytes, int outBytes>
GAMEKIT_VECTOR_TARGET void onePixelRow(const VectorRow& shared, const std::uint8_t* from,
                                       std::uint8_t* out) {
    const VectorRow row = shared;
    const std::ptrdiff_t vector = sizeof(VectorBytes);
    std::int32_t i = 0;
    for (; i + 2 * kLanes <= row.width; i += 2 * kLanes) {
        // Whole reads while the last of the step, of the source and of what the destination
        // keeps, end inside their rows.
        const std::ptrdiff_t last = std::ptrdiff_t{i} + kLanes;
        if (last * inBytes + vector > std::ptrdiff_t{row.width} * inBytes) break;
        if (row.merge && last * outBytes + vector > std::ptrdiff_t{row.width} * outBytes) break;
        onePixelStep<inBytes, outBytes, true>(row, from, out, i);
    }
    // The last 32 end at the row's end, over pixels done already: a pixel done twice comes out
    // the same, as its fields come from the source.
    for (; i < row.width; i += 2 * kLanes) {
        const std::int32_t first = i + 2 * kLanes <= row.width ? i : row.width - 2 * kLanes;
        onePixelStep<inBytes, outBytes, false>(row, from, out, first);
    }
}

using VectorRowKernel = void (*)(const VectorRow&, const std::uint8_t*, std::uint8_t*);

template <int inBytes>
VectorRowKernel onePixelRowFor(std::int32_t outBytes) {
    switch (outBytes) {
        case 1:
            return onePixelRow<inBytes, 1>;
        case 2:
            return onePixelRow<inBytes, 2>;
        case 3:
            return onePixelRow<inBytes, 3>;
        default:
            return onePixelRow<inBytes, 4>;
    }
}

template <int inBytes, int boxWidth, int fieldCount>
GAMEKIT_VECTOR_TARGET void vectorBoxes(const Plan& plan) {
    VectorRow row = {plan.width,
                     plan.outBytes,
                     plan.boxHeight,
                     plan.rowStep,
                     plan.average,
                     plan.keep,
                     keepsDestinationBits(plan),
                     {}};
    for (int c = 0; c < 3; ++c) row.fields[c] = vectorField(plan, c);
    const bool onePixel = boxWidth == 1 && plan.boxHeight == 1;
    const VectorRowKernel kernel = onePixel ? onePixelRowFor<inBytes>(plan.outBytes)
                                            : vectorRow<inBytes, boxWidth, fieldCount>;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        kernel(row, plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep,
               plan.out + j * plan.outStride);
    }
}

template <int boxWidth, int fieldCount>
GAMEKIT_VECTOR_TARGET void vectorBoxesOf(const Plan& plan) {
    switch (plan.sourceBytes) {
        case 1:
            return vectorBoxes<1, boxWidth, fieldCount>(plan);
        case 2:
            return vectorBoxes<2, boxWidth, fieldCount>(plan);
        case 3:
            return vectorBoxes<3, boxWidth, fieldCount>(plan);
        default:
            return vectorBoxes<4, boxWidth, fieldCount>(plan);
    }
}

template <int boxWidth>
GAMEKIT_VECTOR_TARGET void vectorBoxesOf(const Plan& plan) {
    if (plan.fieldCount == 1) {
        vectorBoxesOf<boxWidth, 1>(plan);
    } else {
        vectorBoxesOf<boxWidth, 3>(plan);
    }
}

constexpr int kIndexLanes = 64;

// A row of index bytes through byte tables, 64 destination pixels at a time: one table of 256
// bytes (four vectors) for each destination byte of a pixel, and the destination's own bits,
// byte by byte, for the 64 pixels' bytes.
struct LookUpRow {
    VectorBytes tables[4][4];
    VectorBytes keep[4];
    std::int32_t width;
    bool merge;
};

// Byte n of each of the 64 indices' table entries.
GAMEKIT_VECTOR_TARGET inline VectorBytes lookUpBytes(const VectorBytes (&table)[4],
                                                     VectorBytes indices) {
    const __m512i at = reinterpret_cast<__m512i>(indices);
    const VectorBytes low = reinterpret_cast<VectorBytes>(_mm512_permutex2var_epi8(
        reinterpret_cast<__m512i>(table[0]), at, reinterpret_cast<__m512i>(table[1])));
    const VectorBytes high = reinterpret_cast<VectorBytes>(_mm512_permutex2var_epi8(
        reinterpret_cast<__m512i>(table[2]), at, reinterpret_cast<__m512i>(table[3])));
    const VectorBytes upper = reinterpret_cast<VectorBytes>(indices >= 128);
    return (high & upper) | (low & ~upper);
}

// Byte n of the m-th vector of 64 pixels of `bytes` bytes, from the bytes' planes: plane
// (64m + n) % bytes, index (64m + n) / bytes; planes 0 and 1 are the operands of the first
// step, the others of later steps, which keep what the earlier ones chose (index n).
constexpr int planeIndex(int bytes, int m, int n, int firstPlane) {
    const int at = 64 * m + n;
    const int plane = at % bytes;
    if (plane == firstPlane) return at / bytes;
    if (plane == firstPlane + 1) return 64 + at / bytes;
    return firstPlane == 0 ? 0 : n;
}

constexpr int keptIndex(int bytes, int m, int n, int plane) {
    const int at = 64 * m + n;
    return at % bytes == plane ? 64 + at / bytes : n;
}

// For 4 bytes: planes 2 and 3 were chosen in their own step.
constexpr int joinedIndex(int m, int n) {
    return (64 * m + n) % 4 >= 2 ? 64 + n : n;
}

template <int bytes, int m, std::size_t... n>
GAMEKIT_VECTOR_TARGET inline VectorBytes interleaved(const VectorBytes (&planes)[4],
                                                     std::index_sequence<n...>) {
    if constexpr (bytes == 1) {
        return planes[0];
    } else if constexpr (bytes == 2) {
        return __builtin_shufflevector(planes[0], planes[1],
                                       planeIndex(2, m, static_cast<int>(n), 0)...);
    } else if constexpr (bytes == 3) {
        const VectorBytes first = __builtin_shufflevector(
            planes[0], planes[1], planeIndex(3, m, static_cast<int>(n), 0)...);
        return __builtin_shufflevector(first, planes[2],
                                       keptIndex(3, m, static_cast<int>(n), 2)...);
    } else {
        const VectorBytes first = __builtin_shufflevector(
            planes[0], planes[1], planeIndex(4, m, static_cast<int>(n), 0)...);
        const VectorBytes second = __builtin_shufflevector(
            planes[2], planes[3], planeIndex(4, m, static_cast<int>(n), 2)...);
        return __builtin_shufflevector(first, second, joinedIndex(m, static_cast<int>(n))...);
    }
}

template <int bytes, std::size_t... m>
GAMEKIT_VECTOR_TARGET inline void lookUpStep(const LookUpRow& row, const std::uint8_t* from,
                                             std::uint8_t* out, std::index_sequence<m...>) {
    VectorBytes indices;
    std::memcpy(&indices, from, sizeof indices);
    VectorBytes planes[4] = {};
    for (int k = 0; k < bytes; ++k) planes[k] = lookUpBytes(row.tables[k], indices);
    VectorBytes vectors[bytes] = {interleaved<bytes, m>(planes, std::make_index_sequence<64>{})...};
    for (int v = 0; v < bytes; ++v) {
        if (row.merge) {
            VectorBytes kept;
            std::memcpy(&kept, out + 64 * v, sizeof kept);
            vectors[v] |= kept & row.keep[v];
        }
        std::memcpy(out + 64 * v, &vectors[v], sizeof vectors[v]);
    }
}

// The last 64 end at the row's end, over pixels done already: a pixel done twice comes out
// the same, as its fields come from the source.
template <int bytes>
GAMEKIT_VECTOR_TARGET void lookUpRow(const LookUpRow& row, const std::uint8_t* from,
                                     std::uint8_t* out) {
    for (std::int32_t i = 0; i < row.width; i += kIndexLanes) {
        const std::int32_t first = i + kIndexLanes <= row.width ? i : row.width - kIndexLanes;
        lookUpStep<bytes>(row, from + first, out + std::ptrdiff_t{first} * bytes,
                          std::make_index_sequence<bytes>{});
    }
}

GAMEKIT_VECTOR_TARGET void lookUpRows(const Plan& plan, const ByteTables& tables) {
    LookUpRow row;
    for (int k = 0; k < 4; ++k) {
        for (int b = 0; b < 256; ++b) {
            row.tables[k][b / 64][b % 64] = static_cast<std::uint8_t>(tables.of[0][b] >> (8 * k));
        }
        for (int n = 0; n < 64; ++n) {
            row.keep[k][n] =
                static_cast<std::uint8_t>(plan.keep >> (8 * ((64 * k + n) % plan.outBytes)));
        }
    }
    row.width = plan.width;
    row.merge = keepsDestinationBits(plan);
    void (*kernel)(const LookUpRow&, const std::uint8_t*, std::uint8_t*) =
        plan.outBytes == 1   ? lookUpRow<1>
        : plan.outBytes == 2 ? lookUpRow<2>
        : plan.outBytes == 3 ? lookUpRow<3>
                             : lookUpRow<4>;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height; ++j, rowPosition += plan.sy) {
        kernel(row, plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep,
               plan.out + j * plan.outStride);
    }
}

bool processorHasVectorKernels() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}
#endif

bool vectorKernelsWanted = true;

// Sums of up to 65536 pixels of 255 fit the words, and the scaled sum stays below 2^24.
bool scaleWithVectors(const Plan& plan) {
#if GAMEKIT_VECTOR_KERNELS
    if (!vectorKernelsWanted || !processorHasVectorKernels()) return false;
    if (plan.palette != nullptr || plan.width < 2 * kLanes) return false;
    if (std::int64_t{plan.boxWidth} * plan.boxHeight > kLargestSummedBox) return false;
    if (plan.sx != plan.boxWidth * kOne) return false;
    switch (plan.boxWidth) {
        case 1:
            vectorBoxesOf<1>(plan);
            return true;
        case 2:
            vectorBoxesOf<2>(plan);
            return true;
        case 4:
            vectorBoxesOf<4>(plan);
            return true;
        default:
            return false;
    }
#else
    (void)plan;
    return false;
#endif
}

// A palette source at its own width through its table: each destination byte is a byte of
// the entry of its index, and 64 indices at a time look up a byte each in one table of 256.
bool lookUpWithVectors(const Plan& plan, const ByteTables& tables) {
#if GAMEKIT_VECTOR_KERNELS
    if (!vectorKernelsWanted || !processorHasVectorKernels()) return false;
    if (plan.palette == nullptr || plan.width < kIndexLanes || plan.sx != kOne) return false;
    lookUpRows(plan, tables);
    return true;
#else
    (void)plan;
    (void)tables;
    return false;
#endif
}

// The box filter shared by the three kernels: rows in place, the vector kernels, the tables for
// boxes of one pixel, the box sums for larger ones, and the general kernel for everything else.
void scaleBoxes(const Destination& to, const Source& from) {
    if (!validArguments(to, from)) return;
    Plan plan;
    if (!makePlan(to, from, &plan)) return;
    const bool unitBoxes = plan.boxWidth == 1 && plan.boxHeight == 1;
    if (unitBoxes && plan.sx == kOne && fieldsStayInPlace(plan)) {
        scaleUnitBoxes(plan, nullptr);
        return;
    }
    if (scaleWithVectors(plan)) return;
    const std::int64_t pixels = std::int64_t{plan.width} * plan.height;
    if (unitBoxes && pixels >= kPixelsPerTable * tableCount(plan)) {
        ByteTables tables;
        fillTables(plan, &tables);
        if (!lookUpWithVectors(plan, tables)) scaleUnitBoxes(plan, &tables);
        return;
    }
    if (!unitBoxes && std::int64_t{plan.boxWidth} * plan.boxHeight <= kLargestSummedBox) {
        scaleSummedBoxes(plan);
        return;
    }
    scaleGeneral(plan);
}

// How a stored pixel format feeds the kernels: its bytes, and the packed source fields red,
// green and blue (convertPixels) or the one field (convertChannel).
struct PixelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    Field red;
    Field green;
    Field blue;
};

struct ChannelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    Field field;
};

// 8-bit TGA pictures go through the palette instead (see TgaImage below).
constexpr PixelFormat kTgaPixelFormats[] = {
    {24, 3, {8, 16}, {8, 8}, {8, 0}},
    {32, 4, {8, 16}, {8, 8}, {8, 0}},
    {16, 2, {5, 10}, {5, 5}, {5, 0}},
};

// Grey pictures put their one byte into all three fields, as the grey palette of 8-bit TGA
// pictures does, so a grey photo converts like a colour one.
constexpr PixelFormat kJpegPixelFormats[] = {
    {24, 3, {8, 0}, {8, 8}, {8, 16}},
    {32, 4, {8, 0}, {8, 8}, {8, 16}},
    {16, 2, {5, 10}, {5, 5}, {5, 0}},
    {8, 1, {8, 0}, {8, 0}, {8, 0}},
};

// Of a 16-bit pixel the field takes the low 5 bits: the 24-bit rows take the first byte, and
// the low field is its counterpart in the 16-bit layout (blue in a TGA picture).
constexpr ChannelFormat kTgaChannelFormats[] = {
    {24, 3, {8, 0}},
    {32, 4, {8, 24}},
    {16, 2, {5, 0}},
};

constexpr ChannelFormat kJpegChannelFormats[] = {
    {24, 3, {8, 0}},
    {32, 4, {8, 24}},
    {16, 2, {5, 0}},
    {8, 1, {8, 0}},
};

template <typename Format, std::size_t n>
const Format* findFormat(const Format (&formats)[n], std::int32_t bitsPerPixel) {
    for (const Format& format : formats) {
        if (format.bitsPerPixel == bitsPerPixel) return &format;
    }
    return nullptr;
}

// The picture's pixels as the kernels see them; false when there is nothing to convert.
struct StoredPixels {
    const std::uint8_t* pixels;
    const std::uint8_t* palette;
    std::int32_t width;
    std::int32_t height;  // negative: bottom row first
};

// The header inside data is what the block was checked against at its load, so a depth field
// changed since then converts nothing rather than reading beyond the block.
bool tgaPixels(TgaImage& picture, StoredPixels* out) {
    if (picture.data == nullptr || picture.bitsPerPixel != picture.data[16]) return false;
    out->pixels = picture.pixelStart();
    out->palette = picture.palette();
    out->width = picture.headerWidth();
    out->height = picture.topRowFirst() ? picture.headerHeight() : -picture.headerHeight();
    return true;
}

bool jpegPixels(const JpegImage& picture, StoredPixels* out) {
    if (picture.data == nullptr) return false;
    out->pixels = picture.data;
    out->palette = nullptr;
    out->width = picture.width < 0 ? -picture.width : picture.width;
    out->height = picture.height < 0 ? -picture.height : picture.height;
    return true;
}

void convertPacked(const PixelFormat* format, const StoredPixels& stored, const Destination& to) {
    if (format == nullptr) return;
    const Source from = {stored.pixels,
                         nullptr,
                         format->bytesPerPixel,
                         format->bytesPerPixel * stored.width,
                         {format->red, format->green, format->blue},
                         3,
                         stored.width,
                         stored.height};
    scaleBoxes(to, from);
}

void convertOneField(const ChannelFormat* format, const StoredPixels& stored,
                     const Destination& to) {
    if (format == nullptr) return;
    const Source from = {stored.pixels,
                         nullptr,
                         format->bytesPerPixel,
                         format->bytesPerPixel * stored.width,
                         {format->field, {0, 0}, {0, 0}},
                         1,
                         stored.width,
                         stored.height};
    scaleBoxes(to, from);
}

}  // namespace

void useVectorKernels(bool use) {
    vectorKernelsWanted = use;
}

void scaleThreeChannels(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                        std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                        std::int32_t greenPosition, std::int32_t blueBits,
                        std::int32_t bluePosition, std::int32_t width, std::int32_t height,
                        const std::uint8_t* source, std::int32_t sourceBytesPerPixel,
                        std::int32_t sourceStride, std::int32_t sourceRedBits,
                        std::int32_t sourceRedPosition, std::int32_t sourceGreenBits,
                        std::int32_t sourceGreenPosition, std::int32_t sourceBlueBits,
                        std::int32_t sourceBluePosition, std::int32_t sourceWidth,
                        std::int32_t sourceHeight) {
    const Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    const Source from = {source,
                         nullptr,
                         sourceBytesPerPixel,
                         sourceStride,
                         {{sourceRedBits, sourceRedPosition},
                          {sourceGreenBits, sourceGreenPosition},
                          {sourceBlueBits, sourceBluePosition}},
                         3,
                         sourceWidth,
                         sourceHeight};
    scaleBoxes(to, from);
}

void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const Destination to = {destination, bytesPerPixel,
                            stride,      {{fieldBits, fieldPosition}, {0, 0}, {0, 0}},
                            width,       height};
    const Source from = {source,
                         nullptr,
                         sourceBytesPerPixel,
                         sourceStride,
                         {{sourceFieldBits, sourceFieldPosition}, {0, 0}, {0, 0}},
                         1,
                         sourceWidth,
                         sourceHeight};
    scaleBoxes(to, from);
}

void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight) {
    if (palette == nullptr) return;
    const Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    const Source from = {source, palette,     1,           sourceStride, {{8, 0}, {8, 0}, {8, 0}},
                         3,      sourceWidth, sourceHeight};
    scaleBoxes(to, from);
}

// Both operations answer 0 whatever they wrote: a depth without a format, an empty picture or
// a destination the kernels refuse write nothing.

std::int32_t TgaImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t fieldBits,
                                      std::int32_t fieldPosition, std::int32_t width,
                                      std::int32_t height) {
    StoredPixels stored;
    if (!tgaPixels(*this, &stored)) return kDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        // The field is filled as the blue one, from palette byte 0; red and green take no bits.
        scaleIndexed(out, bytesPerPixel, stride, 0, 0, 0, 0, fieldBits, fieldPosition, width,
                     height, stored.pixels, stored.palette, stored.width, stored.width,
                     stored.height);
        return kDone;
    }
    const Destination to = {
        out, bytesPerPixel, stride, {{fieldBits, fieldPosition}, {0, 0}, {0, 0}}, width, height};
    convertOneField(findFormat(kTgaChannelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t TgaImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                     std::int32_t stride, std::int32_t redBits,
                                     std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                     std::int32_t redPosition, std::int32_t greenPosition,
                                     std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                     std::int32_t height) {
    StoredPixels stored;
    if (!tgaPixels(*this, &stored)) return kDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        scaleIndexed(out, bytesPerPixel, stride, redBits, redPosition, greenBits, greenPosition,
                     blueBits, bluePosition, width, height, stored.pixels, stored.palette,
                     stored.width, stored.width, stored.height);
        return kDone;
    }
    const Destination to = {
        out,    bytesPerPixel,
        stride, {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,  height};
    convertPacked(findFormat(kTgaPixelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t JpegImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                       std::int32_t stride, std::int32_t fieldBits,
                                       std::int32_t fieldPosition, std::int32_t width,
                                       std::int32_t height) {
    StoredPixels stored;
    if (!jpegPixels(*this, &stored)) return kDone;
    const Destination to = {static_cast<std::uint8_t*>(destination),      bytesPerPixel, stride,
                            {{fieldBits, fieldPosition}, {0, 0}, {0, 0}}, width,         height};
    convertOneField(findFormat(kJpegChannelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t JpegImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t redBits,
                                      std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                      std::int32_t redPosition, std::int32_t greenPosition,
                                      std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                      std::int32_t height) {
    StoredPixels stored;
    if (!jpegPixels(*this, &stored)) return kDone;
    const Destination to = {
        static_cast<std::uint8_t*>(destination),
        bytesPerPixel,
        stride,
        {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,
        height};
    convertPacked(findFormat(kJpegPixelFormats, bitsPerPixel), stored, to);
    return kDone;
}

}  // namespace gamekit
