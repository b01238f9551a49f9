// The tiers' table, the processor's tiers among them, the cap from $GAMEKIT_SIMD and the tier
// in use. Highway's own dispatch lives in libhwy.so, whose start-up calibrates a timer in every
// process (milliseconds) and whose target mask is process-wide: its kernels are used
// header-only and chosen here.
#include "gamekit/image/simd/table.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "gamekit/image/simd/probe.h"

#ifdef GAMEKIT_WITH_HIGHWAY_KERNELS
#include "gamekit/image/simd/highway_settings.h"
// Only the macros of the targets the build compiles, from the same settings as the kernels'.
#include <hwy/detect_targets.h>
#endif

namespace gamekit {

// The entry points that Highway's targets compile (simd/convert_highway.cpp, dither.cpp), each
// in the namespace of its target.
#define GAMEKIT_HIGHWAY_ENTRIES(N)                           \
    namespace convert::N {                                   \
    bool scaleVectorBoxes(const Plan& plan);                 \
    }                                                        \
    namespace dither::N {                                    \
    extern const VectorKernel kVectorKernel;                 \
    }                                                        \
    namespace simd {                                         \
    constexpr auto kScale##N = convert::N::scaleVectorBoxes; \
    constexpr auto kDither##N = &dither::N::kVectorKernel;   \
    }

#ifdef GAMEKIT_WITH_AVX512_KERNELS
namespace convert {
extern const VectorKernels kAvx512Kernels;  // simd/convert_avx512.cpp
}
#endif

namespace simd {
namespace {

// A row takes this where the build has no Highway kernels for it. The null scale marks that, not
// the needs: zero needs are met by every processor.
constexpr HighwayKernels kNone = {0, 0, nullptr, nullptr};

#if defined(__x86_64__) || defined(__i386__) || defined(_M_X64)
constexpr bool kX86 = true;
#else
constexpr bool kX86 = false;
#endif
#if defined(__aarch64__)
constexpr bool kArm64 = true;
#else
constexpr bool kArm64 = false;
#endif

}  // namespace
}  // namespace simd

#ifndef GAMEKIT_WITH_HIGHWAY_KERNELS
// Without Highway the rows stay in the table with empty kernels, so indexing by tier works the
// same in every build. The names are expanded further down, inside simd's unnamed namespace, where
// kNone can be seen.
#define GAMEKIT_SSSE3 kNone
#define GAMEKIT_SSE4 kNone
#define GAMEKIT_AVX2 kNone
#define GAMEKIT_AVX512 kNone
#define GAMEKIT_NEON kNone
#else
#if HWY_TARGETS & HWY_SSSE3
// Used at gamekit's scope since the macro opens namespaces itself. The argument is pasted into the
// constants' names too, so N_SSSE3 gives the kScaleN_SSSE3 and kDitherN_SSSE3 that the row below
// takes.
GAMEKIT_HIGHWAY_ENTRIES(N_SSSE3)
#define GAMEKIT_SSSE3 \
    { HWY_SSSE3, kSsse3Group, kScaleN_SSSE3, kDitherN_SSSE3 }
#else
#define GAMEKIT_SSSE3 kNone
#endif
#if HWY_TARGETS & HWY_SSE4
GAMEKIT_HIGHWAY_ENTRIES(N_SSE4)
#define GAMEKIT_SSE4 \
    { HWY_SSE4, kSse4Group, kScaleN_SSE4, kDitherN_SSE4 }
#else
#define GAMEKIT_SSE4 kNone
#endif
#if HWY_TARGETS & HWY_AVX2
GAMEKIT_HIGHWAY_ENTRIES(N_AVX2)
#define GAMEKIT_AVX2 \
    { HWY_AVX2, kAvx2Group, kScaleN_AVX2, kDitherN_AVX2 }
#else
#define GAMEKIT_AVX2 kNone
#endif
// AVX3 runs on every processor with AVX-512; AVX3_DL, a build's only one when its baseline has
// it, on the newer ones.
#if HWY_TARGETS & HWY_AVX3
GAMEKIT_HIGHWAY_ENTRIES(N_AVX3)
#define GAMEKIT_AVX512 \
    { HWY_AVX3, kAvx3Group, kScaleN_AVX3, kDitherN_AVX3 }
#elif HWY_TARGETS & HWY_AVX3_DL
GAMEKIT_HIGHWAY_ENTRIES(N_AVX3_DL)
#define GAMEKIT_AVX512 \
    { HWY_AVX3_DL, kAvx3DlGroup, kScaleN_AVX3_DL, kDitherN_AVX3_DL }
#else
#define GAMEKIT_AVX512 kNone
#endif
#if HWY_TARGETS & HWY_NEON
GAMEKIT_HIGHWAY_ENTRIES(N_NEON)
#define GAMEKIT_NEON \
    { HWY_NEON, kNeonAes, kScaleN_NEON, kDitherN_NEON }
#else
#define GAMEKIT_NEON kNone
#endif
#endif  // GAMEKIT_WITH_HIGHWAY_KERNELS
#ifdef GAMEKIT_WITH_AVX512_KERNELS
#define GAMEKIT_HAND_WRITTEN_AVX512 &convert::kAvx512Kernels, kByteVectors512
#else
#define GAMEKIT_HAND_WRITTEN_AVX512 nullptr, 0
#endif

namespace simd {
namespace {

// One row a tier, in the order of SimdTier.
constexpr TierRow kTierRows[] = {
    {SimdTier::portable, "portable", true, kNone, nullptr, 0},
    {SimdTier::ssse3, "ssse3", kX86, GAMEKIT_SSSE3, nullptr, 0},
    {SimdTier::sse4, "sse4", kX86, GAMEKIT_SSE4, nullptr, 0},
    {SimdTier::avx2, "avx2", kX86, GAMEKIT_AVX2, nullptr, 0},
    {SimdTier::avx512, "avx512", kX86, GAMEKIT_AVX512, GAMEKIT_HAND_WRITTEN_AVX512},
    {SimdTier::neon, "neon", kArm64, GAMEKIT_NEON, nullptr, 0},
};

// Lookups index kTierRows by the tier's value, so a row out of place would hand out another tier's
// kernels. With sse4 and avx2 swapped, the third row would have value 3 where n is 2, and the
// build stops. The final count catches a row missing at the end.
constexpr bool rowsInOrder() {
    int n = 0;
    for (const TierRow& row : kTierRows) {
        if (static_cast<int>(row.tier) != n++) return false;
    }
    return n == static_cast<int>(std::size(kSimdTiers));
}
static_assert(rowsInOrder(), "one row a tier, in the order of SimdTier");

constexpr std::uint32_t tierBit(SimdTier tier) {
    return std::uint32_t{1} << static_cast<int>(tier);
}

// Needs of several bits are met only when all of them are present; needs of 0 always are.
bool has(std::uint32_t needs) {
    return (processorFeatures() & needs) == needs;
}

// The null test is what keeps an empty row out, as its needs of 0 would pass has().
bool highwayRuns(const TierRow& row) {
    return row.highway.scale != nullptr && has(row.highway.needs);
}

bool handWrittenRuns(const TierRow& row) {
    return row.handWritten != nullptr && has(row.handWrittenNeeds);
}

// Either kind of kernels is enough to make a tier available. A processor that stops at SSE4, in a
// build with all the x86 kernels, gets bits 0, 1 and 2: the value 7.
std::uint32_t availableTiers() {
    static const std::uint32_t tiers = [] {
        std::uint32_t found = tierBit(SimdTier::portable);
        for (const TierRow& row : kTierRows) {
            if (highwayRuns(row) || handWrittenRuns(row)) found |= tierBit(row.tier);
        }
        return found;
    }();
    return tiers;
}

// Rows ascend, so the last match is the best one. A cap of avx2 where only sse4 runs gives sse4,
// and with nothing else available the answer is portable.
SimdTier bestUpTo(SimdTier cap) {
    SimdTier best = SimdTier::portable;
    for (const TierRow& row : kTierRows) {
        if ((availableTiers() & tierBit(row.tier)) != 0 && row.tier <= cap) best = row.tier;
    }
    return best;
}

// What the kernels read: the tier in use, and its kernels.
struct InUse {
    // Three separate atomics: each is whole by itself, but a reader during a switch can see one
    // already changed and another not yet. The pointers lead to objects of static lifetime, so one
    // loaded before a switch stays valid after it.
    std::atomic<SimdTier> tier{SimdTier::portable};
    std::atomic<const HighwayKernels*> highway{nullptr};
    std::atomic<const convert::VectorKernels*> handWritten{nullptr};
};

// Expects an available tier and does not check. The Highway kernels may come from a lower row:
// where avx512 has only the hand-written ones, avx2's are kept beside them if they run.
void apply(InUse& state, SimdTier tier) {
    const HighwayKernels* highway = nullptr;
    if (tier != SimdTier::portable) {
        for (const TierRow& row : kTierRows) {
            if (row.tier <= tier && highwayRuns(row)) highway = &row.highway;
        }
    }
    // Hand-written kernels come from the tier's own row alone, so switching down to avx2 clears
    // them.
    const TierRow& row = kTierRows[static_cast<int>(tier)];
    state.highway.store(highway, std::memory_order_relaxed);
    state.handWritten.store(handWrittenRuns(row) ? row.handWritten : nullptr,
                            std::memory_order_relaxed);
    state.tier.store(tier, std::memory_order_relaxed);
}

// Chosen once, at the first use: the best the processor has, capped by $GAMEKIT_SIMD.
InUse& inUse() {
    static InUse state;
    // A static's initializer runs once, even with several threads arriving together. The state is
    // passed to apply() directly, as calling inUse() from here would re-enter this initialization.
    static const bool chosen = [] {
        // The last tier as cap excludes nothing, so an unset variable or an unmatched name leaves
        // the choice free. Names are compared exactly, capitals included.
        SimdTier cap = kSimdTiers[std::size(kSimdTiers) - 1];
        if (const char* asked = std::getenv("GAMEKIT_SIMD")) {
            for (const TierRow& row : kTierRows) {
                if (std::strcmp(asked, row.name) == 0) cap = row.tier;
            }
        }
        apply(state, bestUpTo(cap));
        return true;
    }();
    (void)chosen;
    return state;
}

}  // namespace

const TierRow& tierRow(SimdTier tier) {
    return kTierRows[static_cast<int>(tier)];
}

const HighwayKernels* highwayKernelsInUse() {
    return inUse().highway.load(std::memory_order_relaxed);
}

const convert::VectorKernels* handWrittenKernelsInUse() {
    return inUse().handWritten.load(std::memory_order_relaxed);
}

}  // namespace simd

const char* simdTierName(SimdTier tier) {
    return simd::tierRow(tier).name;
}

// The span points into a static array, so it stays valid after the return. An x86 build lists five
// tiers, a 64-bit ARM one portable and neon.
std::span<const SimdTier> simdTiersOfThisFamily() {
    static const auto family = [] {
        struct Tiers {
            SimdTier tiers[std::size(kSimdTiers)];
            std::size_t count = 0;
        } made{};
        for (const simd::TierRow& row : simd::kTierRows) {
            if (row.ofThisFamily) made.tiers[made.count++] = row.tier;
        }
        return made;
    }();
    return {family.tiers, family.count};
}

bool simdTierAvailable(SimdTier tier) {
    return (simd::availableTiers() & simd::tierBit(tier)) != 0;
}

const char* simdTierAbsence(SimdTier tier) {
    if (simdTierAvailable(tier)) return "";
    const simd::TierRow& row = simd::tierRow(tier);
    if (row.highway.scale == nullptr && row.handWritten == nullptr) {
        return "not built: another processor family, or a build without Highway";
    }
    return "the processor lacks its instructions";
}

bool useSimdTier(SimdTier tier) {
    if (!simdTierAvailable(tier)) return false;
    // inUse() makes the start-up choice before apply() replaces it, so $GAMEKIT_SIMD cannot
    // override this call later.
    simd::apply(simd::inUse(), tier);
    return true;
}

SimdTier simdTierInUse() {
    return simd::inUse().tier.load(std::memory_order_relaxed);
}

SimdTier highwayTierInUse() {
    const simd::HighwayKernels* highway = simd::highwayKernelsInUse();
    if (highway == nullptr) return SimdTier::portable;
    for (const simd::TierRow& row : simd::kTierRows) {
        // Compares addresses, which works because apply() stores a pointer into this very table
        // and not to a copy.
        if (&row.highway == highway) return row.tier;
    }
    return SimdTier::portable;
}

// Looks at neither $GAMEKIT_SIMD nor the tier in use, so it can be above simdTierInUse().
SimdTier bestSimdTier() {
    return simd::bestUpTo(kSimdTiers[std::size(kSimdTiers) - 1]);
}

}  // namespace gamekit
