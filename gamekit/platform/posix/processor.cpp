// processor.h on a POSIX host: the features the kernel reports in the auxiliary vector.
#include "gamekit/platform/processor.h"

#include <sys/auxv.h>

namespace gamekit {

bool processorHasArmAes() {
#if defined(__aarch64__) && defined(HWCAP_AES)
    return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#else
    return false;
#endif
}

}  // namespace gamekit
