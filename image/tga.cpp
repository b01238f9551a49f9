// TGA pictures. (To be completed.)
#include "image/tga.h"

namespace gamekit {

// Reads a picture's layout out of the header bytes at the front of data, which is how the
// dithering finds its pixels and their extent. None of these readers tests data for null, so the
// caller does that first, as tgaPixels does.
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

bool TgaImage::colourMapped() const {
    return (data[1] & 0x01) != 0;
}
bool TgaImage::topRowFirst() const {
    return (data[17] & 0x20) != 0;
}
// With a colour map the pixels begin at 18 + 768 = byte 786, otherwise at byte 18.
const std::uint8_t* TgaImage::pixelStart() const {
    return data + kTgaHeaderBytes + (colourMapped() ? kPaletteBytes : 0);
}
// Low byte first: bytes 0x40 and 0x01 give 64 + 256 = 320.
std::int32_t TgaImage::headerWidth() const {
    return data[12] | (data[13] << 8);
}
std::int32_t TgaImage::headerHeight() const {
    return data[14] | (data[15] << 8);
}

}  // namespace gamekit
