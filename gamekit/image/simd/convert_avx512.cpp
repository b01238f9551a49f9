// The kernels for processors with 512-bit vectors and byte permutes (AVX-512 F, BW and VBMI):
// packed sources of any fields in boxes 1, 2 or 4 pixels wide at whole-number steps and of any
// height, 32 destination pixels at a time, each in a 32-bit lane; and palette sources at their
// own width, 64 at a time, a byte table each. Written with the compiler's vector types, and
// intrinsics for the byte tables; they give the portable kernels' bytes.
//
// Built only for x86-64. The instruction set is given per function rather than to the whole
// file: the shared inline helpers this file uses then stay plain code, so that no copy of one
// that the linker keeps for the whole program can hold instructions other processors lack.
#include <immintrin.h>

#include <cstring>
#include <utility>

#include "gamekit/image/convert_plan.h"

#define GAMEKIT_VECTOR_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace gamekit::convert {
namespace {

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
            kMaxSourceFieldBits - source.bits,
            kMaxDestinationFieldBits - out.bits,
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
        kernel(row, sourceRow(plan, rowPosition), plan.out + j * plan.outStride);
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
        kernel(row, sourceRow(plan, rowPosition), plan.out + j * plan.outStride);
    }
}

// Sums of up to 65536 pixels of 255 fit the words, and the scaled sum stays below 2^24.
bool scaleWithVectors(const Plan& plan) {
    if (plan.palette != nullptr || plan.width < 2 * kLanes) return false;
    if (std::int64_t{plan.boxWidth} * plan.boxHeight > kMaxSummedBox) return false;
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
}

// A palette source at its own width through its table: each destination byte is a byte of
// the entry of its index, and 64 indices at a time look up a byte each in one table of 256.
bool lookUpWithVectors(const Plan& plan, const ByteTables& tables) {
    if (plan.palette == nullptr || plan.width < kIndexLanes || plan.sx != kOne) return false;
    lookUpRows(plan, tables);
    return true;
}

}  // namespace

// The tiers' table runs them where the processor has the instructions (simd/probe.h).
extern const VectorKernels kAvx512Kernels;
const VectorKernels kAvx512Kernels = {scaleWithVectors, lookUpWithVectors};

}  // namespace gamekit::convert
