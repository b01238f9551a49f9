// The kernel tiers the image tests run on, and how a test's name and output show one.
#pragma once

#include <ostream>
#include <span>

#include "gamekit/image/simd/tiers.h"

namespace gamekit {

// The tiers' table's tiers that a processor of this build's family can have: the others could
// never run here, and a skip per family and tier would only hide the skips that matter.
inline std::span<const SimdTier> testedTiers() {
    return simdTiersOfThisFamily();
}

// gtest prints a parameter through this, found by its namespace.
inline void PrintTo(SimdTier tier, std::ostream* out) {
    *out << simdTierName(tier);
}

}  // namespace gamekit
