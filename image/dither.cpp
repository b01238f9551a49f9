// Serpentine error diffusion and the dithering of both picture classes. (To be completed.)
#include "image/dither.h"

#include "image/jpeg.h"
#include "image/tga.h"

namespace gamekit {

void ditherChannels(std::uint8_t*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t, std::int32_t, std::int32_t) {}
void TgaImage::ditherPixels(std::int32_t, std::int32_t, std::int32_t) {}
void JpegImage::ditherPixels(std::int32_t, std::int32_t, std::int32_t) {}

}  // namespace gamekit
