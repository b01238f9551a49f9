// Builds without Highway: no vector tiers of it, and the chooser keeps to the others.
#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {

std::uint32_t highwayTiers() {
    return 0;
}

std::uint32_t highwayTiersBuilt() {
    return 0;
}

void capHighway(SimdTier) {}

bool highwayScale(const Plan&) {
    return false;
}

}  // namespace gamekit::convert

namespace gamekit {

SimdTier highwayTierInUse() {
    return SimdTier::portable;
}

}  // namespace gamekit
