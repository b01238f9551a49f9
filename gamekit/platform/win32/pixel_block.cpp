// pixel_block.h on Windows.
#include <cstdlib>

#include "gamekit/platform/pixel_block.h"

namespace gamekit {

// No large pages are asked for: Windows grants them only to accounts given the right.
void* allocatePixelBlock(std::size_t bytes) {
    return std::malloc(bytes);
}

}  // namespace gamekit
