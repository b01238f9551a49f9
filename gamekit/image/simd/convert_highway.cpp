// The vector tiers of the box filter, written once with Highway and built once for each
// instruction set it has (SSSE3, SSE4, AVX2 and AVX-512 on x86-64, NEON on aarch64), each build
// an object of its own; the tiers' table (simd/table.cpp) picks the set at run time. They take
// sources whose fields are whole bytes (24- and 32-bit pictures, grey ones) and destinations whose
// fields fit a byte each or a 16-bit pixel, for the boxes of the common scalings: the picture's own
// width, twice it, and shrinks by whole numbers up to 4 across. Whatever else comes, they decline,
// and the portable kernels take it.
//
// Every pixel comes out as the general kernel makes it: the value of a field is
// ((sum * average) >> (24 - bits)) << position, and for fields of at most 8 bits that is the
// 8-bit average (sum * average) >> 16 cut to its top bits, which these kernels compute in
// 8- or 16-bit lanes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gamekit/image/convert_plan.h"

#include "gamekit/image/simd/highway_settings.h"
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gamekit/image/simd/convert_highway.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Highway's fallbacks without vectors of its own lack the operations below, and the tiers'
// table has no row for them: the portable kernels stand for them. A build of this file for one
// target has nothing for the others.
#if GAMEKIT_HIGHWAY_THIS_TARGET
HWY_BEFORE_NAMESPACE();
namespace gamekit::convert::HWY_NAMESPACE {
namespace {

namespace hn = hwy::HWY_NAMESPACE;

// What a kernel needs of the plan, worked out once per call. A destination field of up to 8
// bits lies in one byte of the pixel or in two neighbours: the low part is the value moved up
// within its byte, the high part the value moved down into the next.
struct Layout {
    std::int32_t byteOf[3];    // the source byte of each field
    std::int32_t drop[3];      // 8 - destination bits
    std::int32_t shift[3];     // the field's position within its byte
    std::int32_t plane[3];     // the destination byte; -1 for a field that fills nothing
    std::int32_t spill[3];     // for a field reaching into the next byte, 8 - shift; else 0
    std::uint8_t keepByte[4];  // the destination bits kept, byte by byte
    bool merge;
    // For enlarging 24-bit pixels whose destination bytes are each a source byte: the byte
    // shuffles, see doublingRow.
    bool doubles;
    std::uint8_t doubling[3][16];
};

// 8 source pixels of 3 bytes make 16 destination pixels, 48 bytes: three vectors of 16, each a
// shuffle of the 16 source bytes from one of these offsets, which all end inside the 24.
constexpr std::int32_t kDoublingFrom[3] = {0, 6, 8};

// Whether each destination byte is a whole source byte (the fields whole bytes, in place or
// reordered, nothing kept), and the shuffles that double the pixels then.
bool makeDoubling(const Layout& layout, const Plan& plan, std::uint8_t (&doubling)[3][16]) {
    if (plan.sourceBytes != 3 || plan.outBytes != 3 || layout.merge) return false;
    std::int32_t from[3];
    for (std::int32_t k = 0; k < 3; ++k) {
        from[k] = -1;
        for (std::int32_t c = 0; c < 3; ++c) {
            if (layout.plane[c] == k && layout.drop[c] == 0 && layout.shift[c] == 0) {
                from[k] = layout.byteOf[c];
            }
        }
        if (from[k] < 0) return false;
    }
    for (std::int32_t j = 0; j < 3; ++j) {
        for (std::int32_t t = 0; t < 16; ++t) {
            const std::int32_t at = 16 * j + t;
            const std::int32_t pixel = at / 3;
            doubling[j][t] =
                static_cast<std::uint8_t>(3 * (pixel / 2) + from[at % 3] - kDoublingFrom[j]);
        }
    }
    return true;
}

// Whether the fields suit the kernels: 8-bit source fields in whole bytes of the pixel, and
// destination fields of up to 8 bits.
bool makeLayout(const Plan& plan, Layout* layout) {
    for (std::int32_t c = 0; c < 3; ++c) {
        layout->byteOf[c] = 0;
        layout->drop[c] = 0;
        layout->shift[c] = 0;
        layout->plane[c] = -1;  // the kernels always work three fields; the others fill nothing
        layout->spill[c] = 0;
    }
    for (std::int32_t c = 0; c < plan.fieldCount; ++c) {
        const Field from = plan.sourceFields[c];
        const Field to = plan.outFields[c];
        if (from.bits != 8 || from.position % 8 != 0 || from.position / 8 >= plan.sourceBytes) {
            return false;
        }
        if (to.bits > 8) return false;
        layout->byteOf[c] = from.position / 8;
        layout->drop[c] = 8 - to.bits;
        if (to.bits == 0 || to.position >= 8 * plan.outBytes) continue;
        layout->plane[c] = to.position / 8;
        layout->shift[c] = to.position % 8;
        if (to.position % 8 + to.bits > 8 && to.position / 8 + 1 < plan.outBytes) {
            layout->spill[c] = 8 - to.position % 8;
        }
    }
    for (int k = 0; k < 4; ++k) {
        layout->keepByte[k] = static_cast<std::uint8_t>(plan.keep >> (8 * k));
    }
    layout->merge = keepsDestinationBits(plan);
    layout->doubles = false;
    return true;
}

using D8 = hn::ScalableTag<std::uint8_t>;
using V8 = hn::Vec<D8>;
using D16 = hn::RepartitionToWide<D8>;
using V16 = hn::Vec<D16>;

// The byte planes of `lanes` pixels of `bytes` bytes from `from`: plane k holds byte k of each.
template <int bytes, class D>
HWY_INLINE void loadPlanes(D d, const std::uint8_t* from, hn::Vec<D> (&planes)[4]) {
#pragma GCC unroll 4
    for (int k = bytes; k < 4; ++k) planes[k] = hn::Zero(d);
    if constexpr (bytes == 1) {
        planes[0] = hn::LoadU(d, from);
    } else if constexpr (bytes == 2) {
        hn::LoadInterleaved2(d, from, planes[0], planes[1]);
    } else if constexpr (bytes == 3) {
        hn::LoadInterleaved3(d, from, planes[0], planes[1], planes[2]);
    } else {
        hn::LoadInterleaved4(d, from, planes[0], planes[1], planes[2], planes[3]);
    }
}

template <int bytes>
HWY_INLINE void storePlanes(D8 d, const V8 (&planes)[4], std::uint8_t* to) {
    if constexpr (bytes == 1) {
        hn::StoreU(planes[0], d, to);
    } else if constexpr (bytes == 2) {
        hn::StoreInterleaved2(planes[0], planes[1], d, to);
    } else if constexpr (bytes == 3) {
        hn::StoreInterleaved3(planes[0], planes[1], planes[2], d, to);
    } else {
        hn::StoreInterleaved4(planes[0], planes[1], planes[2], planes[3], d, to);
    }
}

// Plane k of four, chosen by branches rather than an index, which would put the planes in memory.
template <class V>
HWY_INLINE V pick(const V (&planes)[4], std::int32_t k) {
    return k == 0 ? planes[0] : k == 1 ? planes[1] : k == 2 ? planes[2] : planes[3];
}

// The layout of the commonest conversion, pictures of blue, green and red bytes to 5-6-5, as
// constants: a kernel of its own then has its shifts and picks folded.
constexpr Layout kTo565 = {{2, 1, 0}, {3, 2, 3}, {3, 5, 0}, {1, 0, 0}, {0, 3, 0},
                           {},        false,     false,     {}};

bool sameShape(const Layout& a, const Layout& b) {
    for (int c = 0; c < 3; ++c) {
        if (a.byteOf[c] != b.byteOf[c] || a.drop[c] != b.drop[c] || a.shift[c] != b.shift[c] ||
            a.plane[c] != b.plane[c] || a.spill[c] != b.spill[c]) {
            return false;
        }
    }
    return a.merge == b.merge;
}

// (v >> right) << left in each byte: one 16-bit shift, and a mask that drops what crossed
// from the neighbouring byte.
HWY_INLINE V8 movedBits(V8 v, std::int32_t right, std::int32_t left) {
    const D8 d8;
    const D16 d16;
    const V8 mask = hn::Set(d8, static_cast<std::uint8_t>((0xFF >> right) << left));
    if (left == right) return hn::And(v, mask);
    const V16 wide = hn::BitCast(d16, v);
    const V16 moved = left > right ? hn::ShiftLeftSame(wide, left - right)
                                   : hn::ShiftRightSame(wide, right - left);
    return hn::And(hn::BitCast(d8, moved), mask);
}

// Writes one block of destination pixels from the 8-bit averages of its fields, and the same
// into the `copies` rows below, outStride apart (never when merging). With a layout of
// constants, fixed, 16-bit pixels go byte by byte too, which the folded shifts make quicker.
template <int outBytes, bool fixed>
HWY_INLINE void writeBlock(const Layout& layout, const V8 (&value)[3], std::uint8_t* to,
                           std::int32_t copies, std::ptrdiff_t outStride) {
    const D8 d8;
    if constexpr (outBytes == 2 && !fixed) {
        // Two-byte pixels as 16-bit numbers: fewer steps than byte by byte.
        const D16 d16;
        const hn::Half<D8> dh;
        const std::size_t half = hn::Lanes(d16);
        V16 low = hn::Zero(d16), high = hn::Zero(d16);
#pragma GCC unroll 4
        for (int c = 0; c < 3; ++c) {
            if (layout.plane[c] < 0) continue;
            const int position = 8 * layout.plane[c] + layout.shift[c];
            const V16 l = hn::PromoteTo(d16, hn::LowerHalf(dh, value[c]));
            const V16 h = hn::PromoteTo(d16, hn::UpperHalf(dh, value[c]));
            low = hn::Or(low, hn::ShiftLeftSame(hn::ShiftRightSame(l, layout.drop[c]), position));
            high = hn::Or(high, hn::ShiftLeftSame(hn::ShiftRightSame(h, layout.drop[c]), position));
        }
        auto* words = reinterpret_cast<std::uint16_t*>(to);
        if (layout.merge) {
            const V16 keep = hn::Set(
                d16, static_cast<std::uint16_t>(layout.keepByte[0] | (layout.keepByte[1] << 8)));
            low = hn::Or(low, hn::And(hn::LoadU(d16, words), keep));
            high = hn::Or(high, hn::And(hn::LoadU(d16, words + half), keep));
        }
        for (std::int32_t t = 0; t <= copies; ++t) {
            auto* row = reinterpret_cast<std::uint16_t*>(to + t * outStride);
            hn::StoreU(low, d16, row);
            hn::StoreU(high, d16, row + half);
        }
        return;
    }
    V8 planes[4] = {hn::Zero(d8), hn::Zero(d8), hn::Zero(d8), hn::Zero(d8)};
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c) {
        if (layout.plane[c] < 0) continue;
        const V8 low = movedBits(value[c], layout.drop[c], layout.shift[c]);
#pragma GCC unroll 4
        for (int k = 0; k < outBytes; ++k) {
            if (layout.plane[c] == k) planes[k] = hn::Or(planes[k], low);
        }
        if (layout.spill[c] != 0) {
            const V8 high = movedBits(value[c], layout.drop[c] + layout.spill[c], 0);
#pragma GCC unroll 4
            for (int k = 1; k < outBytes; ++k) {
                if (layout.plane[c] + 1 == k) planes[k] = hn::Or(planes[k], high);
            }
        }
    }
    if (layout.merge) {
        V8 old[4];
        loadPlanes<outBytes>(d8, to, old);
#pragma GCC unroll 4
        for (int k = 0; k < outBytes; ++k) {
            planes[k] = hn::Or(planes[k], hn::And(old[k], hn::Set(d8, layout.keepByte[k])));
        }
    }
    // Stored again rather than copied: a copy would read back bytes just stored, and wait.
    for (std::int32_t t = 0; t <= copies; ++t)
        storePlanes<outBytes>(d8, planes, to + t * outStride);
}

// One destination row's vector part: `blocks` blocks of lanes pixels. Enlarging (an
// `enlarge` of 2) reads half a block of source pixels and doubles each; a box of boxWidth x
// boxHeight sums that many source pixels for each destination pixel.
template <int inBytes, int outBytes, int boxWidth, bool enlarge, bool fixed = false>
void vectorRow(const Plan& plan, const Layout& shared, const std::uint8_t* boxTop,
               std::uint8_t* out, std::int32_t blocks, std::int32_t last, std::int32_t copies,
               std::ptrdiff_t outStride) {
    // In locals the compiler keeps them in registers; through the reference it would read them
    // again after every byte stored, which might have changed them for all it knows.
    const Layout layout = fixed ? kTo565 : shared;
    const std::int32_t boxHeight = plan.boxHeight;
    const std::ptrdiff_t rowStep = plan.rowStep;
    const D8 d8;
    const D16 d16;
    const hn::Half<D8> dh;
    const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(d8));
    const std::int32_t halfLanes = lanes / 2;
    HWY_ALIGN std::uint16_t sums[3][4 * HWY_MAX_BYTES];
    const V16 average = hn::Set(d16, static_cast<std::uint16_t>(plan.average));
    const std::int32_t count = last < 0 ? blocks : blocks + 1;
    for (std::int32_t b = 0; b < count; ++b) {
        // The first pixel of the block: the last block ends at the row's end, over pixels done
        // already, which come out the same again.
        const std::ptrdiff_t first = b < blocks ? std::ptrdiff_t{b} * lanes : last;
        V8 value[3];
        if constexpr (enlarge) {
            // Each source byte twice: a byte widened to 16 bits, and a copy of it above.
            hn::Vec<decltype(dh)> planes[4];
            loadPlanes<inBytes>(dh, boxTop + first / 2 * inBytes, planes);
#pragma GCC unroll 4
            for (int c = 0; c < 3; ++c) {
                const V16 wide = hn::PromoteTo(d16, pick(planes, layout.byteOf[c]));
                value[c] = hn::BitCast(d8, hn::Or(wide, hn::ShiftLeft<8>(wide)));
            }
        } else if constexpr (boxWidth == 0) {  // a box of one pixel
            V8 planes[4];
            loadPlanes<inBytes>(d8, boxTop + first * inBytes, planes);
#pragma GCC unroll 4
            for (int c = 0; c < 3; ++c) value[c] = pick(planes, layout.byteOf[c]);
        } else {
            // Chunk by chunk of lanes source pixels: the box's rows summed in 16-bit lanes, in
            // registers, two neighbours at once where the box is even; then the rest of each
            // destination pixel's boxWidth neighbours added.
            const std::uint8_t* left = boxTop + first * boxWidth * inBytes;
            const V16 lowBytes = hn::Set(d16, 0xFF);
            V16 across[3][2];
#pragma GCC unroll 4
            for (int k = 0; k < boxWidth; ++k) {
                V16 sum[3][2];
#pragma GCC unroll 4
                for (int c = 0; c < 3; ++c) sum[c][0] = sum[c][1] = hn::Zero(d16);
                const std::uint8_t* chunk = left + std::ptrdiff_t{k} * lanes * inBytes;
                for (std::int32_t r = 0; r < boxHeight; ++r) {
                    V8 planes[4];
                    loadPlanes<inBytes>(d8, chunk + r * rowStep, planes);
#pragma GCC unroll 4
                    for (int c = 0; c < 3; ++c) {
                        const V8 p = pick(planes, layout.byteOf[c]);
                        if constexpr (boxWidth % 2 == 0) {
                            const V16 both = hn::BitCast(d16, p);
                            sum[c][0] = hn::Add(sum[c][0], hn::Add(hn::And(both, lowBytes),
                                                                   hn::ShiftRight<8>(both)));
                        } else {
                            sum[c][0] =
                                hn::Add(sum[c][0], hn::PromoteTo(d16, hn::LowerHalf(dh, p)));
                            sum[c][1] =
                                hn::Add(sum[c][1], hn::PromoteTo(d16, hn::UpperHalf(dh, p)));
                        }
                    }
                }
#pragma GCC unroll 4
                for (int c = 0; c < 3; ++c) {
                    if constexpr (boxWidth == 1) {
                        across[c][0] = sum[c][0];
                        across[c][1] = sum[c][1];
                    } else if constexpr (boxWidth == 2) {
                        across[c][k] = sum[c][0];
                    } else if constexpr (boxWidth == 4) {
                        // Pairs of pairs: 32-bit lanes, whose low halves come out in order.
                        const hn::RepartitionToWide<D16> d32;
                        const auto quads = hn::BitCast(d32, sum[c][0]);
                        const auto four = hn::Add(hn::And(quads, hn::Set(d32, 0xFFFF)),
                                                  hn::ShiftRight<16>(quads));
                        if (k % 2 == 0) {
                            across[c][k / 2] = hn::BitCast(d16, four);
                        } else {
                            across[c][k / 2] =
                                hn::ConcatEven(d16, hn::BitCast(d16, four), across[c][k / 2]);
                        }
                    } else {
                        hn::Store(sum[c][0], d16, sums[c] + k * lanes);
                        hn::Store(sum[c][1], d16, sums[c] + k * lanes + halfLanes);
                    }
                }
            }
#pragma GCC unroll 4
            for (int c = 0; c < 3; ++c) {
                if constexpr (boxWidth == 3) {
#pragma GCC unroll 4
                    for (int part = 0; part < 2; ++part) {
                        V16 s0, s1, s2;
                        hn::LoadInterleaved3(d16, sums[c] + part * halfLanes * 3, s0, s1, s2);
                        across[c][part] = hn::Add(hn::Add(s0, s1), s2);
                    }
                }
                // The averages are below 256: their low bytes, in order.
                value[c] = hn::ConcatEven(d8, hn::BitCast(d8, hn::MulHigh(across[c][1], average)),
                                          hn::BitCast(d8, hn::MulHigh(across[c][0], average)));
            }
        }
        writeBlock<outBytes, fixed>(layout, value, out + first * outBytes, copies, outStride);
    }
}

using RowKernel = void (*)(const Plan&, const Layout&, const std::uint8_t*, std::uint8_t*,
                           std::int32_t, std::int32_t, std::int32_t, std::ptrdiff_t);

// doublingRow and fiveSixFiveRow.
#include "gamekit/image/simd/convert_highway_shuffles.inc"  // IWYU pragma: keep

template <int inBytes, int boxWidth, bool enlarge>
RowKernel rowKernelFor(std::int32_t outBytes) {
    switch (outBytes) {
        case 1:
            return vectorRow<inBytes, 1, boxWidth, enlarge>;
        case 2:
            return vectorRow<inBytes, 2, boxWidth, enlarge>;
        case 3:
            return vectorRow<inBytes, 3, boxWidth, enlarge>;
        default:
            return vectorRow<inBytes, 4, boxWidth, enlarge>;
    }
}

template <int inBytes>
RowKernel rowKernelFor(std::int32_t outBytes, std::int32_t boxWidth, bool enlarge) {
    if (enlarge) return rowKernelFor<inBytes, 0, true>(outBytes);
    switch (boxWidth) {
        case 0:
            return rowKernelFor<inBytes, 0, false>(outBytes);
        case 1:
            return rowKernelFor<inBytes, 1, false>(outBytes);
        case 2:
            return rowKernelFor<inBytes, 2, false>(outBytes);
        case 3:
            return rowKernelFor<inBytes, 3, false>(outBytes);
        default:
            return rowKernelFor<inBytes, 4, false>(outBytes);
    }
}

}  // namespace

// Whether destination pixel i's box starts at source pixel boxWidth * i all along the row: the
// step may be a little longer (1024 pixels shrunk to 341), as long as what it adds up to stays
// below one pixel by the row's last.
bool wholeSteps(const Plan& plan) {
    const std::int64_t extra = std::int64_t{plan.sx} - std::int64_t{plan.boxWidth} * kOne;
    return extra >= 0 && extra * (plan.width - 1) < kOne;
}

// The vector part of each row here, the rest (fewer pixels than a block) by the general
// kernel, which starts at a whole source pixel: the blocks end where a destination pixel
// begins on one.
bool scaleVectorBoxes(const Plan& plan) {
    if (plan.palette != nullptr) return false;
    Layout layout;
    if (!makeLayout(plan, &layout)) return false;
    const bool unitBoxes = plan.boxWidth == 1 && plan.boxHeight == 1;
    const bool enlarge = unitBoxes && plan.sx == kOne / 2;
    std::int32_t boxWidth = -1;  // 0 for a box of one pixel at the source's width
    if (enlarge) {
        boxWidth = 0;
    } else if (unitBoxes && wholeSteps(plan)) {
        // Boxes of one pixel at steps of one pixel, or a little more (33 pixels to 32): pixel i
        // of each row is source pixel i. Their factor, 65536, does not fit a 16-bit lane.
        boxWidth = 0;
    } else if (!unitBoxes && plan.boxWidth <= 4 && plan.boxWidth * plan.boxHeight <= 257 &&
               wholeSteps(plan)) {
        // 257 bytes of 255 sum below 65536, and boxes of two pixels or more have factors of
        // 32768 or less: both fit 16-bit lanes.
        boxWidth = plan.boxWidth;
    }
    if (boxWidth < 0) return false;
#if HWY_ARCH_X86 && HWY_TARGET > HWY_AVX2
    // With 128-bit vectors the portable byte averages are quicker on every shrink measured
    // (by 2, 3 and 4, and across only).
    if (boxWidth > 0 && byteAveragesTake(plan)) return false;
#endif
    const std::int32_t lanes = static_cast<std::int32_t>(hn::Lanes(D8()));
    const std::int32_t blocks = plan.width / lanes;
    if (blocks == 0) return false;

    RowKernel kernel = nullptr;
    // Pictures at their own size to 5-6-5 have a kernel of their own.
    const bool to565 = boxWidth == 0 && !enlarge && plan.outBytes == 2 && sameShape(layout, kTo565);
    switch (plan.sourceBytes) {
        case 1:
            kernel = rowKernelFor<1>(plan.outBytes, boxWidth, enlarge);
            break;
        case 2:  // rare with byte fields: left to the portable kernels, for a leaner build
            return false;
        case 3:
            if (to565) {
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX2
                kernel = fiveSixFiveRow;
#else
                kernel = vectorRow<3, 2, 0, false, true>;
#endif
                break;
            }
            layout.doubles = enlarge && makeDoubling(layout, plan, layout.doubling);
            kernel =
                layout.doubles ? doublingRow : rowKernelFor<3>(plan.outBytes, boxWidth, enlarge);
            break;
        default:
            if (to565) {
                kernel = vectorRow<4, 2, 0, false, true>;
                break;
            }
            kernel = rowKernelFor<4>(plan.outBytes, boxWidth, enlarge);
            break;
    }
    // A last block over the row's end where the row is not a whole number of blocks; when
    // enlarging it starts on an even pixel, a whole source pixel, and may leave one.
    std::int32_t last = -1;
    std::int32_t done = blocks * lanes;
    if (done < plan.width) {
        last = enlarge ? (plan.width - lanes) & ~1 : plan.width - lanes;
        done = last + lanes;
    }
    const std::size_t doneBytes = static_cast<std::size_t>(done) * plan.outBytes;
    const bool rowsApart = plan.outStride >= std::ptrdiff_t{plan.width} * plan.outBytes ||
                           plan.outStride <= -std::ptrdiff_t{plan.width} * plan.outBytes;
    // Rows of boxes of one pixel from the same source row are the same row, written with the
    // first (unless the destination keeps bits of its own, or its rows overlap).
    const bool repeat = unitBoxes && !layout.merge && rowsApart;
    std::int32_t rowPosition = 0;
    for (std::int32_t j = 0; j < plan.height;) {
        const std::uint8_t* boxTop = sourceRow(plan, rowPosition);
        std::int32_t copies = 0;
        while (repeat && j + copies + 1 < plan.height &&
               sourceRow(plan, rowPosition + (copies + 1) * plan.sy) == boxTop) {
            ++copies;
        }
        kernel(plan, layout, boxTop, plan.out + j * plan.outStride, blocks, last, copies,
               plan.outStride);
        j += copies + 1;
        rowPosition += (copies + 1) * plan.sy;
    }
    if (done < plan.width) {
        Plan rest = plan;
        rest.out += doneBytes;
        rest.firstRow += (std::int64_t{done} * plan.sx >> 16) * plan.sourceBytes;
        rest.width = plan.width - done;
        scaleGeneral(rest);
    }
    return true;
}

}  // namespace gamekit::convert::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // GAMEKIT_HIGHWAY_THIS_TARGET
