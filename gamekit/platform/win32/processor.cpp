// processor.h on Windows: the features the system reports.
#include "gamekit/platform/processor.h"
#include "gamekit/platform/win32/win32.h"

namespace gamekit {

bool processorHasArmAes() {
#if defined(__aarch64__) && defined(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE)
    return IsProcessorFeaturePresent(PF_ARM_V8_CRYPTO_INSTRUCTIONS_AVAILABLE) != 0;
#else
    return false;
#endif
}

}  // namespace gamekit
