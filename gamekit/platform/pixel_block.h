// Memory for a whole picture's pixels.
#pragma once

#include <cstddef>

namespace gamekit {

// A block for a whole picture's pixels that is written before it is read, freed with std::free;
// null when memory is short. Its bytes are not set. On Linux a large block lies in huge pages
// where the system grants them on request, which spares most of the page faults of its first
// write (a few hundred instead of one every 4 KiB).
void* allocatePixelBlock(std::size_t bytes);

}  // namespace gamekit
