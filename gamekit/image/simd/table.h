// Inside the image layer: the table of the kernel tiers, one row each, and the kernels of the
// tier in use, which the conversions' chooser and the dithering read. Not installed.
//
// A new tier is a value of SimdTier (simd/tiers.h) and its row in table.cpp; its kernels come
// from the files that hold them (Highway compiles them for every target it has, so a Highway
// target needs nothing more there), and its instructions from probe.cpp where it needs ones
// that no other tier does.
#pragma once

#include <cstdint>

#include "gamekit/image/simd/tiers.h"

namespace gamekit {
namespace convert {
struct Plan;
struct VectorKernels;  // convert_plan.h
}  // namespace convert
namespace dither {
struct VectorKernel;  // dither.cpp
}  // namespace dither

namespace simd {

// The kernels Highway compiles for one of its targets; all null where the build has none.
struct HighwayKernels {
    std::int64_t target;  // HWY_AVX2 and so on; 0 for none
    std::uint32_t needs;  // ProcessorFeature bits
    bool (*scale)(const convert::Plan& plan);
    const dither::VectorKernel* dither;
};

struct TierRow {
    SimdTier tier;
    const char* name;        // as $GAMEKIT_SIMD names it
    bool ofThisFamily;       // a processor this build runs on may have it
    HighwayKernels highway;  // the conversions' and the dithering's vector kernels
    // The hand-written AVX-512 kernels, tried after Highway's; null where not built.
    const convert::VectorKernels* handWritten;
    std::uint32_t handWrittenNeeds;
};

const TierRow& tierRow(SimdTier tier);

// The Highway kernels of the tier in use (or of the best tier below it that has them), null on
// the portable tier and where none runs.
const HighwayKernels* highwayKernelsInUse();

// The hand-written kernels of the tier in use where the processor runs them, else null.
const convert::VectorKernels* handWrittenKernelsInUse();

}  // namespace simd
}  // namespace gamekit
