/*
 * Translates between 24 header bytes and one kernel call. Decoding brings each field into range
 * with a remainder or a mask, so no input is refused and many headers can give the same plan.
 * Encoding checks no ranges: a value too large for its field is cut or spills into neighbouring
 * bits. Byte positions and offsets are written out in both functions, so change them together.
 */
#include "fuzz/tier_plans.h"

namespace gamekit::fuzz {
namespace {

using testing::Kernel;

constexpr int kMaxSourceWidth = 256;
constexpr int kMaxSourceRows = 6;
constexpr int kMaxWidth = 520;  // -1 to 518
constexpr int kMaxRows = 10;    // -1 to 8

int word(const std::uint8_t* at) {
    return at[0] | at[1] << 8;
}

void putWord(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Byte 0 the kind, 1 the pixel sizes, 2 to 7 the source fields, 8 to 13 the destination's,
// 14 to 19 the sizes, 20 and 21 the strides, 22 to 23 and the kind byte's top bits the
// dithering's bit counts.
TierPlan decodeTierPlan(const std::uint8_t (&h)[kTierPlanBytes]) {
    TierPlan plan;
    testing::Conversion& c = plan.conversion;
    const int kind = h[0] % 4;
    // Kinds 0 and 3 both use the three-channel kernel; only 3 dithers first.
    c.kernel = kind == 1 ? Kernel::one : kind == 2 ? Kernel::indexed : Kernel::three;
    plan.dither = kind == 3;
    c.sourceBytes = 1 + (h[1] & 3);
    if (plan.dither) c.sourceBytes = 3 + (h[1] & 1);
    if (c.kernel == Kernel::indexed) c.sourceBytes = 1;
    c.bytes = 1 + (h[1] >> 4 & 3);
    for (int k = 0; k < 3; ++k) {
        c.source[k] = {1 + h[2 + 2 * k] % 8, h[3 + 2 * k] % 32};
        c.to[k] = {h[8 + 2 * k] % 25, h[9 + 2 * k] % 32};
    }
    c.sourceWidth = 1 + word(h + 14) % kMaxSourceWidth;
    const int rows = 1 + h[16] % kMaxSourceRows;
    c.sourceHeight = h[16] & 0x80 ? -rows : rows;
    // Remainders 0 to 519 become -1 to 518, so empty and negative widths occur too; word 520 wraps
    // to -1 again.
    c.width = word(h + 17) % kMaxWidth - 1;
    c.height = h[19] % kMaxRows - 1;
    plan.sourcePadding = h[20] & 15;
    plan.sourceBackwards = (h[20] & 16) != 0;
    plan.padding = h[21] & 15;
    plan.backwards = (h[21] & 16) != 0;
    plan.ditherBits[0] = h[22] % 10 - 1;
    plan.ditherBits[1] = h[23] % 10 - 1;
    plan.ditherBits[2] = (h[0] >> 2) % 10 - 1;
    return plan;
}

std::vector<std::uint8_t> encodeTierPlan(const TierPlan& plan) {
    std::vector<std::uint8_t> h(kTierPlanBytes, 0);
    const testing::Conversion& c = plan.conversion;
    // Dithering is tested first, since such a plan also has Kernel::three and would otherwise be
    // written as kind 0.
    const int kind = plan.dither                   ? 3
                     : c.kernel == Kernel::one     ? 1
                     : c.kernel == Kernel::indexed ? 2
                                                   : 0;
    // For example, kind 3 with a count of 8 gives 3 | 9 << 2 = 39, and decoding takes 39 >> 2 = 9,
    // less 1.
    h[0] = static_cast<std::uint8_t>(kind | (plan.ditherBits[2] + 1) << 2);
    h[1] = static_cast<std::uint8_t>(plan.dither ? c.sourceBytes - 3 : c.sourceBytes - 1) |
           static_cast<std::uint8_t>((c.bytes - 1) << 4);
    for (int k = 0; k < 3; ++k) {
        h[2 + 2 * k] = static_cast<std::uint8_t>(c.source[k].bits - 1);
        h[3 + 2 * k] = static_cast<std::uint8_t>(c.source[k].position);
        // Stored without subtracting 1, because a destination field may have 0 bits.
        h[8 + 2 * k] = static_cast<std::uint8_t>(c.to[k].bits);
        h[9 + 2 * k] = static_cast<std::uint8_t>(c.to[k].position);
    }
    putWord(&h[14], c.sourceWidth - 1);
    const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
    h[16] = static_cast<std::uint8_t>((rows - 1) | (c.sourceHeight < 0 ? 0x80 : 0));
    // The added 1 keeps -1 representable: unshifted it would be stored as 65535 and decode to 14.
    putWord(&h[17], c.width + 1);
    h[19] = static_cast<std::uint8_t>(c.height + 1);
    h[20] = static_cast<std::uint8_t>(plan.sourcePadding | (plan.sourceBackwards ? 16 : 0));
    h[21] = static_cast<std::uint8_t>(plan.padding | (plan.backwards ? 16 : 0));
    h[22] = static_cast<std::uint8_t>(plan.ditherBits[0] + 1);
    h[23] = static_cast<std::uint8_t>(plan.ditherBits[1] + 1);
    return h;
}

}  // namespace gamekit::fuzz
