// The kernel tiers the image tests run on, and how a test's name and output show one.
#pragma once

#include <ostream>
#include <span>

#include "gamekit/image/convert_tiers.h"

namespace gamekit {

// The tiers a processor of this build's family can have: the others could never run here, and
// a skip per family and tier would only hide the skips that matter.
inline constexpr SimdTier kFamilyTiers[] = {
    SimdTier::portable,
#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
    SimdTier::ssse3,    SimdTier::sse4, SimdTier::avx2, SimdTier::avx512,
#elif defined(__aarch64__)
    SimdTier::neon,
#endif
};

inline std::span<const SimdTier> testedTiers() {
    return kFamilyTiers;
}

// gtest prints a parameter through this, found by its namespace.
inline void PrintTo(SimdTier tier, std::ostream* out) {
    *out << simdTierName(tier);
}

}  // namespace gamekit
