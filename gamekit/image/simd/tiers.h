// The kernel tiers of the conversions and the dithering: the portable kernels, and vector
// kernels for each instruction set that the build has them for and the processor runs. One tier
// is in use at a time, by both: at the start the best the processor has, or the best at or
// below the one that $GAMEKIT_SIMD names (portable, ssse3, sse4, avx2, avx512 or neon; another
// value is ignored). Every tier gives the same bytes. For the tests and benchmarks that compare
// them; not installed.
#pragma once

#include <cstdint>
#include <span>

namespace gamekit {

// In order: a tier is only ever capped to one before it. One row each in simd/table.cpp.
enum class SimdTier { portable, ssse3, sse4, avx2, avx512, neon };

inline constexpr SimdTier kSimdTiers[] = {SimdTier::portable, SimdTier::ssse3,  SimdTier::sse4,
                                          SimdTier::avx2,     SimdTier::avx512, SimdTier::neon};

const char* simdTierName(SimdTier tier);

// The tiers a processor of this build's family can have, in order: the others could never run
// here, built or not.
std::span<const SimdTier> simdTiersOfThisFamily();

// Whether the build has the tier's kernels and the processor can run them; the portable tier
// is always available.
bool simdTierAvailable(SimdTier tier);

// Why an unavailable tier is missing, in a few words; empty for an available one.
const char* simdTierAbsence(SimdTier tier);

// Uses the tier from now on, with nothing above it. False, nothing changed, for a tier that
// is not available.
bool useSimdTier(SimdTier tier);

// The tier of the Highway-written kernels that the chooser takes now: the tier in use where
// they have it, the best below it otherwise; portable for none.
SimdTier highwayTierInUse();

SimdTier simdTierInUse();

// The best available tier.
SimdTier bestSimdTier();

}  // namespace gamekit
