// Screen bitmaps from picture files: the file is read whole, loaded by the picture class its
// name asks for, converted into the blue, green, red rows of a 24-bit bitmap, top row first,
// and copied into a bitmap section made on the window's device context; and BMP files of them.
#include "gamekit/image/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gamekit/image/convert.h"
#include "gamekit/image/image.h"
#include "gamekit/image/tga.h"
#include "gamekit/support/file.h"

namespace gamekit {
namespace {

constexpr char16_t kBoxText[] = u"some file";
constexpr char16_t kNotFound[] = u"file not found";
constexpr char16_t kUnknownFormat[] = u"unknown file format";

constexpr std::uint32_t kBmpFileHeaderBytes = 14;
constexpr std::uint32_t kBmpPixelsOffset = kBmpFileHeaderBytes + sizeof(BitmapInfoHeader);

void putLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void showFailure(const char16_t* caption) {
    messageBox(nullptr, kBoxText, caption, kMessageBoxOk);
}

std::int64_t magnitude(std::int32_t value) {
    return value < 0 ? -std::int64_t{value} : value;
}

}  // namespace

BitmapHandle loadPictureBitmapWithPixels(WindowHandle window, const char* name,
                                         BitmapInfoHeader* header, void** pixels) {
    if (name == nullptr || name[0] == '\0') {
        showFailure(kNotFound);
        return nullptr;
    }
    std::uint8_t* block = nullptr;
    const std::int32_t size = readWholeFile(name, &block);
    if (size <= 0) {
        std::free(block);  // a block allocated but not read is ours all the same
        showFailure(kNotFound);
        return nullptr;
    }
    Image* picture = createImageForFile(name);
    if (picture == nullptr) {
        std::free(block);
        showFailure(kUnknownFormat);
        return nullptr;
    }
    // A TgaImage takes the block over in every case and frees it itself; a JpegImage only
    // reads it. The interface has no query for this, so the class tells.
    const bool pictureOwnsBlock = dynamic_cast<TgaImage*>(picture) != nullptr;
    // The status is not consulted: a picture whose width is still 0 did not load, and a JPEG
    // picture that failed after its size was known is shown as far as it was decoded.
    picture->loadMemory(block, size);

    const std::int64_t width = magnitude(picture->width);
    const std::int64_t height = magnitude(picture->height);
    const std::int64_t stride = (3 * width + 3) & ~std::int64_t{3};
    const std::size_t imageSize = static_cast<std::size_t>(stride * height);
    std::uint8_t* converted = nullptr;
    if (width > 0 && height > 0 && width <= kMaxConversionSide && height <= kMaxConversionSide) {
        // Zeroed, so that the row padding reaches the bitmap as 0. No memory: no bitmap.
        converted = static_cast<std::uint8_t*>(std::calloc(imageSize, 1));
        if (converted != nullptr) {
            picture->convertPixels(converted, 0, 3, static_cast<std::int32_t>(stride), 8, 8, 8, 0,
                                   16, 8, 0, 0, static_cast<std::int32_t>(width),
                                   static_cast<std::int32_t>(height));
        }
    }
    delete picture;
    if (!pictureOwnsBlock) std::free(block);
    if (width == 0 || height == 0) {
        showFailure(kNotFound);
        return nullptr;
    }
    if (converted == nullptr) return nullptr;

    BitmapInfoHeader info = {};
    info.size = sizeof info;
    info.width = static_cast<std::int32_t>(width);
    info.height = -static_cast<std::int32_t>(height);  // rows stored top row first
    info.planes = 1;
    info.bitCount = 24;
    info.compression = 0;
    info.sizeImage = static_cast<std::uint32_t>(imageSize);
    DeviceContext context = getDeviceContext(window);
    void* bits = nullptr;
    BitmapHandle bitmap = createDibSection(context, &info, kDibRgbColours, &bits, nullptr, 0);
    if (context != nullptr) releaseDeviceContext(window, context);
    if (bitmap == nullptr || bits == nullptr) {
        // A bitmap without pixel memory is of no use to the caller, who could not free it.
        if (bitmap != nullptr) deleteObject(bitmap);
        std::free(converted);
        return nullptr;
    }
    std::memcpy(bits, converted, imageSize);
    std::free(converted);
    if (header != nullptr) *header = info;
    if (pixels != nullptr) *pixels = bits;
    return bitmap;
}

BitmapHandle loadPictureBitmap(WindowHandle window, const char* name) {
    return loadPictureBitmapWithPixels(window, name, nullptr, nullptr);
}

bool writeBitmapFile(const char* name, const BitmapInfoHeader& header, const void* pixels) {
    if (pixels == nullptr && header.sizeImage != 0) return false;
    const std::size_t total = kBmpPixelsOffset + std::size_t{header.sizeImage};
    // writeWholeFile takes a count of 31 bits.
    if (total > static_cast<std::size_t>(INT32_MAX)) return false;
    auto* file = static_cast<std::uint8_t*>(std::malloc(total));
    if (file == nullptr) return false;

    // Little-endian fields, whatever the host's own order.
    std::memset(file, 0, kBmpPixelsOffset);
    file[0] = 'B';
    file[1] = 'M';
    putLittleEndian(file + 2, static_cast<std::uint32_t>(total), 4);
    putLittleEndian(file + 10, kBmpPixelsOffset, 4);
    std::uint8_t* info = file + kBmpFileHeaderBytes;
    putLittleEndian(info, header.size, 4);
    putLittleEndian(info + 4, static_cast<std::uint32_t>(header.width), 4);
    putLittleEndian(info + 8, static_cast<std::uint32_t>(header.height), 4);
    putLittleEndian(info + 12, header.planes, 2);
    putLittleEndian(info + 14, header.bitCount, 2);
    putLittleEndian(info + 16, header.compression, 4);
    putLittleEndian(info + 20, header.sizeImage, 4);
    putLittleEndian(info + 24, static_cast<std::uint32_t>(header.xPelsPerMeter), 4);
    putLittleEndian(info + 28, static_cast<std::uint32_t>(header.yPelsPerMeter), 4);
    putLittleEndian(info + 32, header.coloursUsed, 4);
    putLittleEndian(info + 36, header.coloursImportant, 4);
    if (header.sizeImage != 0) std::memcpy(file + kBmpPixelsOffset, pixels, header.sizeImage);

    const auto count = static_cast<std::int32_t>(total);
    // A screen bitmap is made again by whoever made it: replaced whole, not waited for.
    const bool written = writeWholeFileUnsynced(name, file, count) == count;
    std::free(file);
    return written;
}

}  // namespace gamekit
