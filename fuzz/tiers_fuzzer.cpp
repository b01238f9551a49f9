// Differential fuzz target for the kernel tiers. The input is a plan (fuzz/tier_plans.h) and
// the bytes of the source, palette and destination; every tier the processor and the build have
// runs the call (after dithering the source, for one kind of plan) on the same bytes, and any
// byte that differs from the reference kernels ends the run with the plan and the tier.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/tier_plans.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/simd/tiers.h"
#include "tests/image/oracle.h"

namespace {

using namespace gamekit;
using Bytes = std::vector<std::uint8_t>;

// Rows of rowBytes in a block that ends with the row last in memory, so that a read past it
// shows; filled from the input's bytes, cycling, from `from` on.
struct Rows {
    Bytes bytes;
    std::ptrdiff_t stride = 0;
    int rows = 0;
    std::uint8_t* first() {
        if (bytes.empty()) return bytes.data();
        return stride >= 0 ? bytes.data() : bytes.data() + (rows - 1) * -stride;
    }
};

Rows makeRows(int rowBytes, int rows, int padding, bool backwards, const std::uint8_t* data,
              std::size_t size, std::size_t from) {
    Rows out;
    const int magnitude = rowBytes + padding;
    out.stride = backwards ? -magnitude : magnitude;
    out.rows = rows;
    if (rows <= 0 || rowBytes <= 0) return out;  // a destination of width or height 0
    out.bytes.resize(static_cast<std::size_t>(magnitude) * (rows - 1) + rowBytes);
    for (std::size_t k = 0; k < out.bytes.size(); ++k) {
        out.bytes[k] = size == 0 ? 0 : data[(from + k * 7) % size];
    }
    return out;
}

// The source (dithered first where the plan says so) and the destination after the call.
struct Outcome {
    Bytes source;
    Bytes destination;
};

Outcome run(bool reference, const fuzz::TierPlan& plan, Rows source, Rows destination,
            const Bytes& palette) {
    const testing::Conversion& c = plan.conversion;
    if (plan.dither) {
        const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
        if (reference) {
            oracle::ditherChannels(source.first(), c.sourceBytes, source.stride, c.sourceWidth,
                                   rows, plan.ditherBits);
        } else {
            ditherChannels(source.first(), c.sourceBytes, static_cast<std::int32_t>(source.stride),
                           c.sourceWidth, rows, plan.ditherBits[0], plan.ditherBits[1],
                           plan.ditherBits[2]);
        }
    }
    testing::runConversion(reference, c, destination.first(), destination.stride, source.first(),
                           source.stride, palette.data());
    return {std::move(source.bytes), std::move(destination.bytes)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < fuzz::kTierPlanBytes) return 0;
    std::uint8_t header[fuzz::kTierPlanBytes];
    std::memcpy(header, data, sizeof header);
    const fuzz::TierPlan plan = fuzz::decodeTierPlan(header);
    data += sizeof header;
    size -= sizeof header;
    const testing::Conversion& c = plan.conversion;
    const int rows = c.sourceHeight < 0 ? -c.sourceHeight : c.sourceHeight;
    const Rows source = makeRows(c.sourceWidth * c.sourceBytes, rows, plan.sourcePadding,
                                 plan.sourceBackwards, data, size, 0);
    const Rows destination =
        makeRows(testing::destinationWidth(c) * c.bytes, testing::destinationHeight(c),
                 plan.padding, plan.backwards, data, size, 3);
    Bytes palette(768);
    for (std::size_t k = 0; k < palette.size(); ++k) {
        palette[k] = size == 0 ? 0 : data[(5 + k * 3) % size];
    }

    const Outcome expected = run(true, plan, source, destination, palette);
    const SimdTier before = simdTierInUse();
    for (const SimdTier tier : kSimdTiers) {
        if (!useSimdTier(tier)) continue;
        const Outcome actual = run(false, plan, source, destination, palette);
        if (actual.source != expected.source || actual.destination != expected.destination) {
            const std::string what =
                std::string("the ") + simdTierName(tier) + " tier differs " +
                (actual.source != expected.source ? "in the dithering" : "in the conversion") +
                " from the reference: " + testing::describe(c);
            fuzz::failCheck(what.c_str(), __FILE__, __LINE__);
        }
    }
    useSimdTier(before);
    return 0;
}
