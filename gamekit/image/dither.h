// Serpentine one-dimensional error diffusion of bytes 0, 1 and 2 of each pixel, in place.
#pragma once

#include <cstdint>

namespace gamekit {

// Rounds each of the three channel bytes to its bit count (0 to 8), carrying the rounding error
// to the next pixel visited: even rows from the last pixel, odd rows from the first.
void ditherChannels(std::uint8_t* buffer, std::int32_t bytesPerPixel, std::int32_t stride,
                    std::int32_t width, std::int32_t height, std::int32_t bits0, std::int32_t bits1,
                    std::int32_t bits2);

}  // namespace gamekit
