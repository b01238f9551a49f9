// The abstract picture, which answers every operation as unsupported, and the choice of a
// picture class by file name.
#include "gamekit/image/image.h"

#include <cstring>
#include <new>

#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"

namespace gamekit {
Image::~Image() = default;

std::int32_t Image::loadFile(const char*) {
    return kImageUnsupported;
}

std::int32_t Image::loadMemory(std::uint8_t*, std::int32_t) {
    return kImageUnsupported;
}

std::int32_t Image::saveFile(const char*, const void*, std::int32_t, std::int32_t, std::int32_t) {
    return kImageUnsupported;
}

std::int32_t Image::release() {
    return kImageUnsupported;
}

std::int32_t Image::spareOperation() {
    return kImageUnsupported;
}

std::int32_t Image::convertChannel(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                   std::int32_t, std::int32_t, std::int32_t) {
    return kImageUnsupported;
}

std::int32_t Image::convertPixels(void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) {
    return kImageUnsupported;
}

void Image::ditherPixels(std::int32_t, std::int32_t, std::int32_t) {}

std::int32_t Image::convertPixels(void* destination, std::int32_t stride, const PixelLayout& layout,
                                  std::int32_t width, std::int32_t height) {
    return convertPixels(destination, 0, layout.bytesPerPixel, stride, layout.red.bits,
                         layout.green.bits, layout.blue.bits, 0, layout.red.position,
                         layout.green.position, layout.blue.position, 0, width, height);
}

Image* createImageForFile(const char* name) {
    if (name == nullptr) return nullptr;
    // A name that does not fit the buffer with its NUL gets no picture rather than a copy of
    // part of it, which could name a different kind of file.
    const std::size_t length = std::strlen(name);
    if (length >= std::size_t{kPictureNameBytes}) return nullptr;
    char lowered[kPictureNameBytes];
    std::memcpy(lowered, name, length + 1);
    // Only A to Z change, whatever the locale, as the handheld's runtime does.
    for (char* c = lowered; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
    }
    if (std::strstr(lowered, ".tga") != nullptr) return new (std::nothrow) TgaImage;
    if (std::strstr(lowered, ".jpg") != nullptr) return new (std::nothrow) JpegImage;
    return nullptr;
}

}  // namespace gamekit
