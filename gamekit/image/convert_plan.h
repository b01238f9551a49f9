// Inside the conversion module: the checked arguments, the plan every kernel reads, and the
// kernels the chooser picks from. Not installed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gamekit/image/convert.h"

// GCC (from 12) and clang lower generic vectors and their shuffles to whatever the target has;
// other compilers take the plain loops. Only where the baseline has a 128-bit vector unit: on
// 32-bit x86 without SSE2 they would be split into scalars and change the ABI of the helpers.
#if defined(__GNUC__) && (defined(__clang__) || __GNUC__ >= 12) && \
    (defined(__SSE2__) || defined(__ARM_NEON))
#define GAMEKIT_GENERIC_VECTORS 1
#endif

namespace gamekit::convert {

inline constexpr std::int32_t kOne = 65536;  // 1.0 in 16.16 fixed point

struct Field {
    std::int32_t bits;
    std::int32_t position;
};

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

// Everything the box filter needs, worked out once per call: the source from its top row down,
// the destination, the sizes and the box. The kernels read only this.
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

// For boxes of one pixel, a destination pixel's fields are a function of one source pixel;
// each field is a run of its bits moved, so the function is the OR of what each source byte
// gives. One table of 256 a source byte; for a palette source, one of its entries.
struct ByteTables {
    std::uint32_t of[4][256];
};

// Below this many destination pixels a table, 256 entries a source byte, is not worth filling.
inline constexpr std::int64_t kPixelsPerTable = 256;

// Sums in 32 bits: boxes of up to 65536 pixels, which is every box whose average is not 0.
inline constexpr std::int64_t kMaxSummedBox = 65536;

inline std::uint32_t readPixel(const std::uint8_t* pixel, std::int32_t bytes) {
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < bytes; ++k) value |= std::uint32_t{pixel[k]} << (8 * k);
    return value;
}

inline void writePixel(std::uint8_t* pixel, std::int32_t bytes, std::uint32_t value) {
    for (std::int32_t k = 0; k < bytes; ++k) pixel[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

inline std::uint32_t fieldMask(std::int32_t bits) {
    return (std::uint32_t{1} << bits) - 1;
}

// The whole part of a 16.16 position; positions are never negative.
inline std::int32_t wholePart(std::int32_t position) {
    return position >> 16;
}

// A field's value from its box sum: moved to an 8-bit scale, times the reciprocal it is the
// 8-bit average in 16.16, and the shift keeps its top bits: no rounding, and it always fits.
inline std::uint32_t scaledField(std::uint64_t sum, std::int32_t sourceBits, std::uint32_t average,
                                 std::int32_t destinationBits) {
    return static_cast<std::uint32_t>(((sum << (kMaxSourceFieldBits - sourceBits)) * average) >>
                                      (kMaxDestinationFieldBits - destinationBits));
}

inline std::uint32_t pixelBits(std::int32_t bytes) {
    return bytes == 4 ? ~std::uint32_t{0} : (std::uint32_t{1} << (8 * bytes)) - 1;
}

inline bool keepsDestinationBits(const Plan& plan) {
    return (plan.keep & pixelBits(plan.outBytes)) != 0;
}

// The source's top row for destination row j, whose source position is rowPosition.
inline const std::uint8_t* sourceRow(const Plan& plan, std::int32_t rowPosition) {
    return plan.firstRow + std::ptrdiff_t{wholePart(rowPosition)} * plan.rowStep;
}

inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;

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

// The refusal rules of the public operations (see convert.h); false refuses.
bool validArguments(const Destination& to, const Source& from);

// False when there is nothing to write.
bool makePlan(const Destination& to, const Source& from, Plan* plan);

// The general kernel: any layout and any box, one source pixel at a time.
void scaleGeneral(const Plan& plan);

// The portable fast paths, each giving the general kernel's bytes.

// Whether each filled field is the source's field of the same bits in the same place, so that a
// row's filled bits are the source row's own.
bool fieldsStayInPlace(const Plan& plan);
std::int32_t tableCount(const Plan& plan);
void fillTables(const Plan& plan, ByteTables* tables);
// Boxes of one pixel: pixels in place when tables is null (the fields stay in place), else
// through the tables.
void scaleUnitBoxes(const Plan& plan, const ByteTables* tables);
// Boxes of one pixel at a step of one pixel where every filled field is a whole source byte,
// without tables; false, nothing written, for a plan it does not take.
bool scaleByteFields(const Plan& plan);
// Boxes of up to kMaxSummedBox pixels.
void scaleSummedBoxes(const Plan& plan);
// Whether the box sums take the plan as averages of whole rows of bytes: byte fields into fields
// of up to 8 bits, boxes of up to 4 across.
bool byteAveragesTake(const Plan& plan);

// The hand-written kernels for 512-bit vectors with byte permutes (simd/convert_avx512.cpp),
// the AVX-512 tier's in the tiers' table; each returns false for a plan it does not take,
// writing nothing.
struct VectorKernels {
    bool (*scale)(const Plan& plan);
    bool (*lookUp)(const Plan& plan, const ByteTables& tables);
};

// The box filter behind the public operations: checks, plans and picks a kernel.
void scaleBoxes(const Destination& to, const Source& from);

}  // namespace gamekit::convert
