// The input of the tiers fuzz target: a fixed header that is one call of a conversion kernel
// (and, for one kind, a dithering before it), then bytes that fill the source, the palette and
// the destination. Shared with the seed generator, which writes such inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/image/plans.h"

namespace gamekit::fuzz {

inline constexpr std::size_t kTierPlanBytes = 24;

struct TierPlan {
    testing::Conversion conversion;
    bool dither = false;  // the source, 3 or 4 bytes a pixel, dithered before the conversion
    std::int32_t ditherBits[3] = {8, 8, 8};
    int sourcePadding = 0;  // bytes after each row, 0 to 15
    bool sourceBackwards = false;
    int padding = 0;
    bool backwards = false;
};

// Any header gives a plan inside the kernels' ranges, small enough to run quickly.
TierPlan decodeTierPlan(const std::uint8_t (&header)[kTierPlanBytes]);

// The header that decodes to the plan (for plans inside the ranges decodeTierPlan gives).
std::vector<std::uint8_t> encodeTierPlan(const TierPlan& plan);

}  // namespace gamekit::fuzz
