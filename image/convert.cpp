// Box-filter conversion kernels and the conversions of both picture classes. (To be completed.)
#include "image/convert.h"

#include "image/jpeg.h"
#include "image/tga.h"

namespace gamekit {

std::int32_t TgaImage::convertChannel(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t TgaImage::convertPixels(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                     std::int32_t) {
    return 0;
}
std::int32_t JpegImage::convertChannel(void*, std::int32_t, std::int32_t, std::int32_t,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return 0;
}
std::int32_t JpegImage::convertPixels(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                      std::int32_t) {
    return 0;
}

}  // namespace gamekit
