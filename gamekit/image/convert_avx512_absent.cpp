// Builds whose target has no 512-bit vector kernels (other processors, or a compiler without
// the instructions): the chooser keeps to the portable kernels.
#include "gamekit/image/convert_plan.h"

namespace gamekit::convert {

const VectorKernels* avx512Kernels() {
    return nullptr;
}

}  // namespace gamekit::convert
