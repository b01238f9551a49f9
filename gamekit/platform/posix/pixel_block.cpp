// pixel_block.h on a POSIX host.
#include "gamekit/platform/pixel_block.h"

#include <sys/mman.h>

#include <cstdlib>

namespace gamekit {

void* allocatePixelBlock(std::size_t bytes) {
    // Blocks below a few huge pages gain little and would waste up to one of them.
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    if (bytes < 4 * kHugePage) return std::malloc(bytes);
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = std::aligned_alloc(kHugePage, whole);
    // Only a request: where huge pages are off or short, the block has ordinary pages.
    if (block != nullptr) madvise(block, whole, MADV_HUGEPAGE);
    return block;
}

}  // namespace gamekit
