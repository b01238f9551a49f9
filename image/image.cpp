// The abstract picture: answers every operation as unsupported. (To be completed.)
#include "image/image.h"

namespace gamekit {

// Supplies the default answers behind the picture interface, so that a picture class overrides
// only what it can do. Operations with a result ignore their arguments and return kUnsupported,
// while dithering returns nothing and changes nothing. No state is read or kept here.
Image::~Image() = default;
std::int32_t Image::loadFile(const char*) {
    return kUnsupported;
}
std::int32_t Image::loadMemory(std::uint8_t*, std::int32_t) {
    return kUnsupported;
}
std::int32_t Image::saveFile(const char*, const void*, std::int32_t, std::int32_t, std::int32_t) {
    return kUnsupported;
}
std::int32_t Image::release() {
    return kUnsupported;
}
std::int32_t Image::spareOperation() {
    return kUnsupported;
}
std::int32_t Image::convertChannel(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t) {
    return kUnsupported;
}
std::int32_t Image::convertPixels(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) {
    return kUnsupported;
}
void Image::ditherPixels(std::int32_t, std::int32_t, std::int32_t) {}

// Gives null for any name, so a caller must test the result before calling through it.
Image* createImageForFile(const char*) {
    return nullptr;
}

}  // namespace gamekit
