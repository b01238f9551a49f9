// What the processor (and the system, which must save the wider registers) lets the vector
// tiers use, found once. Inside the image layer; not installed.
#pragma once

#include <cstdint>

namespace gamekit::simd {

// Groups of instructions as the tiers need them. Each of the x86 groups up to kAvx3DlGroup is
// Highway's set for its target of that name, and implies the ones before it.
enum ProcessorFeature : std::uint32_t {
    kSsse3Group = 1u << 0,      // SSE, SSE2, SSE3, SSSE3
    kSse4Group = 1u << 1,       // SSE4.1, SSE4.2, CLMUL, AES
    kAvx2Group = 1u << 2,       // AVX, AVX2, FMA, F16C, BMI, BMI2, LZCNT
    kAvx3Group = 1u << 3,       // AVX-512 F, VL, DQ, BW, CD
    kAvx3DlGroup = 1u << 4,     // AVX-512 VBMI, VBMI2, GFNI, VAES, VPCLMULQDQ, VNNI, BITALG, ...
    kByteVectors512 = 1u << 5,  // AVX-512 F, BW and VBMI: the hand-written kernels
    kNeonAes = 1u << 6,         // NEON with the AES instructions (Highway's NEON target)
};

// The features of the processor this runs on, as ProcessorFeature bits.
std::uint32_t processorFeatures();

}  // namespace gamekit::simd
