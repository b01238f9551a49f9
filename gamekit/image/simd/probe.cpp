// The processor's features from cpuid and the system's register state on x86, from the system
// on 64-bit ARM (platform/processor.h), none elsewhere.
#include "gamekit/image/simd/probe.h"

#include "gamekit/platform/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>  // the compiler's
#endif

namespace gamekit::simd {
namespace {

#if defined(__x86_64__) || defined(__i386__)
struct CpuidWords {
    std::uint32_t eax, ebx, ecx, edx;
};

CpuidWords cpuid(std::uint32_t leaf, std::uint32_t subleaf) {
    CpuidWords words = {0, 0, 0, 0};
    // GCC's __get_cpuid_max answers unsigned, clang's int.
    const auto highest = static_cast<std::uint32_t>(__get_cpuid_max(leaf & 0x80000000u, nullptr));
    if (leaf <= highest) {
        __cpuid_count(leaf, subleaf, words.eax, words.ebx, words.ecx, words.edx);
    }
    return words;
}

constexpr bool hasAll(std::uint32_t word, std::uint32_t bits) {
    return (word & bits) == bits;
}

constexpr std::uint32_t bit(int n) {
    return std::uint32_t{1} << n;
}

// Each Highway group needs those before it, as Highway's own detection asks.
std::uint32_t detectFeatures() {
    const CpuidWords basic = cpuid(1, 0);
    const CpuidWords extended = cpuid(7, 0);
    const CpuidWords amd = cpuid(0x80000001u, 0);
    std::uint32_t features = 0;
    // SSSE3: SSE, SSE2 (edx 25, 26), SSE3, SSSE3 (ecx 0, 9).
    if (!hasAll(basic.edx, bit(25) | bit(26)) || !hasAll(basic.ecx, bit(0) | bit(9))) return 0;
    features |= kSsse3Group;
    // SSE4: SSE4.1, SSE4.2, CLMUL, AES (ecx 19, 20, 1, 25).
    if (!hasAll(basic.ecx, bit(19) | bit(20) | bit(1) | bit(25))) return features;
    features |= kSse4Group;
    // AVX2: AVX, FMA, F16C (ecx 28, 12, 29), AVX2, BMI, BMI2 (leaf 7 ebx 5, 3, 8), LZCNT
    // (0x80000001 ecx 5); and a system that saves the vector registers: OSXSAVE (ecx 27),
    // then the SSE and AVX states in XCR0 (bits 1, 2).
    if (!hasAll(basic.ecx, bit(28) | bit(12) | bit(29) | bit(27)) ||
        !hasAll(extended.ebx, bit(5) | bit(3) | bit(8)) || !hasAll(amd.ecx, bit(5))) {
        return features;
    }
    std::uint32_t xcr0 = 0, xcr0High = 0;
    __asm__("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
    if (!hasAll(xcr0, bit(1) | bit(2))) return features;
    features |= kAvx2Group;
    // The AVX-512 registers: the opmask and upper register states in XCR0 (bits 5, 6, 7).
    if (!hasAll(xcr0, bit(5) | bit(6) | bit(7))) return features;
    // The hand-written kernels: F, BW (leaf 7 ebx 16, 30) and VBMI (ecx 1).
    if (hasAll(extended.ebx, bit(16) | bit(30)) && hasAll(extended.ecx, bit(1))) {
        features |= kByteVectors512;
    }
    // AVX3: F, VL, DQ, BW, CD (leaf 7 ebx 16, 31, 17, 30, 28).
    if (!hasAll(extended.ebx, bit(16) | bit(31) | bit(17) | bit(30) | bit(28))) return features;
    features |= kAvx3Group;
    // AVX3_DL: VBMI, VBMI2, GFNI, VAES, VPCLMULQDQ, VNNI, BITALG, POPCNTDQ (leaf 7 ecx 1, 6,
    // 8, 9, 10, 11, 12, 14).
    if (hasAll(extended.ecx,
               bit(1) | bit(6) | bit(8) | bit(9) | bit(10) | bit(11) | bit(12) | bit(14))) {
        features |= kAvx3DlGroup;
    }
    return features;
}
#elif defined(__aarch64__)
// NEON is always there; Highway's NEON target is built with the AES instructions as well.
std::uint32_t detectFeatures() {
    return processorHasArmAes() ? std::uint32_t{kNeonAes} : std::uint32_t{0};
}
#else
std::uint32_t detectFeatures() {
    return 0;
}
#endif

}  // namespace

std::uint32_t processorFeatures() {
    static const std::uint32_t features = detectFeatures();
    return features;
}

}  // namespace gamekit::simd
