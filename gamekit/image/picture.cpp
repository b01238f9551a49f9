// Pictures from a game's side, over the picture interface: the one place that knows which class
// keeps a loaded block, and the scaled, dithered copy that the tool makes too.
#include "gamekit/image/picture.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "gamekit/image/dither.h"
#include "gamekit/image/tga.h"
#include "gamekit/support/file.h"
#include "gamekit/support/pack.h"

namespace gamekit {
namespace {

PictureHandle refused(std::int32_t code, std::int32_t* status) {
    if (status != nullptr) *status = code;
    return nullptr;
}

std::int32_t magnitude(std::int32_t side) {
    return side < 0 ? -side : side;
}

// The bytes of the name: a matching entry of the mounted packs, else the file. 0 or less, and
// no block, when neither gives any.
std::int32_t readPictureBytes(const char* name, std::uint8_t** block) {
    if (const PackRecord* entry = findPackEntry(name); entry != nullptr) {
        return readPackEntry(entry, block);
    }
    return readWholeFile(name, block);
}

}  // namespace

PictureHandle loadPicture(const char* name, std::int32_t* status) {
    PictureHandle picture(createImageForFile(name));
    if (picture == nullptr) return refused(kImageUnsupported, status);
    std::uint8_t* block = nullptr;
    const std::int32_t size = readPictureBytes(name, &block);
    if (size <= 0) {
        std::free(block);
        return refused(kImageFailed, status);
    }
    // A TgaImage keeps the block as its data (and frees it at once when it refuses it); a
    // JpegImage decodes it into a block of its own and leaves it to us.
    const bool keepsBlock = dynamic_cast<TgaImage*>(picture.get()) != nullptr;
    const std::int32_t loaded = picture->loadMemory(block, size);
    if (!keepsBlock) std::free(block);
    if (loaded != kImageDone || picture->data == nullptr) return refused(kImageFailed, status);
    if (status != nullptr) *status = kImageDone;
    return picture;
}

PictureHandle ditheredCopy(Image& picture, std::int32_t width, std::int32_t height, DitherBits bits,
                           bool keepAlpha, std::int32_t* status) {
    if (picture.data == nullptr || picture.width == 0 || picture.height == 0) {
        return refused(kImageFailed, status);
    }
    if (width < 0) width = magnitude(picture.width);
    if (height < 0) height = magnitude(picture.height);
    if (width == 0 || height == 0 || width > kMaxConversionSide || height > kMaxConversionSide) {
        return refused(kImageFailed, status);
    }
    for (const std::int32_t b : {bits.red, bits.green, bits.blue}) {
        if (b < 0 || b > 8) return refused(kImageFailed, status);
    }
    const std::int32_t bytes = keepAlpha && picture.bitsPerPixel == 32 ? 4 : 3;
    const std::int64_t size = kTgaHeaderBytes + std::int64_t{width} * height * bytes;
    if (size > INT32_MAX) return refused(kImageFailed, status);

    // An uncompressed true-colour TGA file, top row first, that the copy takes over.
    auto* block = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(size), 1));
    if (block == nullptr) return refused(kImageFailed, status);
    block[kTgaImageTypeOffset] = 2;
    block[kTgaWidthOffset] = static_cast<std::uint8_t>(width & 0xFF);
    block[kTgaWidthOffset + 1] = static_cast<std::uint8_t>(width >> 8);
    block[kTgaHeightOffset] = static_cast<std::uint8_t>(height & 0xFF);
    block[kTgaHeightOffset + 1] = static_cast<std::uint8_t>(height >> 8);
    block[kTgaDepthOffset] = static_cast<std::uint8_t>(8 * bytes);
    block[kTgaDescriptorOffset] = 0x20;
    std::uint8_t* pixels = block + kTgaHeaderBytes;
    const std::int32_t stride = width * bytes;
    const std::int32_t converted =
        picture.convertPixels(pixels, 0, bytes, stride, 8, 8, 8, 0, 16, 8, 0, 0, width, height);
    if (converted != kImageDone) {
        std::free(block);
        return refused(converted, status);
    }
    if (bytes == 4) picture.convertChannel(pixels, 0, bytes, stride, 8, 24, width, height);
    // Bytes 0, 1 and 2 of the copy are blue, green and red.
    ditherChannels(pixels, bytes, stride, width, height, bits.blue, bits.green, bits.red);

    PictureHandle copy(new (std::nothrow) TgaImage);
    if (copy == nullptr) {
        std::free(block);
        return refused(kImageFailed, status);
    }
    if (copy->loadMemory(block, static_cast<std::int32_t>(size)) != kImageDone) {
        return refused(kImageFailed, status);
    }
    if (status != nullptr) *status = kImageDone;
    return copy;
}

}  // namespace gamekit
