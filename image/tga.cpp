// TGA pictures. (To be completed.)
#include "image/tga.h"

namespace gamekit {

std::uint8_t greyPalette[kPaletteBytes];

TgaImage::TgaImage() : headerStart{0, 0, 2}, descriptor(8) {}
TgaImage::~TgaImage() = default;
std::int32_t TgaImage::loadFile(const char*) {
    return kFailed;
}
std::int32_t TgaImage::loadMemory(std::uint8_t*, std::int32_t) {
    return kFailed;
}
std::int32_t TgaImage::saveFile(const char*, const void*, std::int32_t, std::int32_t,
                                std::int32_t) {
    return kDone;
}
std::int32_t TgaImage::release() {
    return kDone;
}
std::int32_t TgaImage::spareOperation() {
    return kUnsupported;
}
std::int32_t TgaImage::copyRowsTo(void*, std::int32_t, std::int32_t) {
    return kDone;
}
const std::uint8_t* TgaImage::palette() {
    return greyPalette;
}

}  // namespace gamekit
