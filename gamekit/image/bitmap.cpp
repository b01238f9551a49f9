// Screen bitmaps from picture files: the file is read whole and its pixels go straight into the
// blue, green, red rows of a 24-bit bitmap section made on the window's device context, top row
// first (a JPEG stream decoded into them, a TGA picture converted into them); and BMP files.
#include "gamekit/image/bitmap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gamekit/image/convert.h"
#include "gamekit/image/image.h"
#include "gamekit/image/jpeg.h"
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

// The bitmap section that a picture is converted into, made once its size is known.
struct PictureSection {
    WindowHandle window;
    BitmapInfoHeader info = {};
    BitmapHandle bitmap = nullptr;
    void* bits = nullptr;
};

// Makes the section of a picture of the size (a side may be negative; its magnitude counts)
// and answers its first row and stride; null, and no section, for an empty picture, a side
// above kMaxConversionSide, or no bitmap or pixel memory from the platform.
std::uint8_t* sectionRows(void* target, std::int32_t pictureWidth, std::int32_t pictureHeight,
                          std::size_t* rowStride) {
    auto* section = static_cast<PictureSection*>(target);
    const std::int64_t width = magnitude(pictureWidth);
    const std::int64_t height = magnitude(pictureHeight);
    if (width <= 0 || height <= 0 || width > kMaxConversionSide || height > kMaxConversionSide) {
        return nullptr;
    }
    const std::int64_t stride = (3 * width + 3) & ~std::int64_t{3};
    BitmapInfoHeader& info = section->info;
    info.size = sizeof info;
    info.width = static_cast<std::int32_t>(width);
    info.height = -static_cast<std::int32_t>(height);  // rows stored top row first
    info.planes = 1;
    info.bitCount = 24;
    info.compression = 0;
    info.sizeImage = static_cast<std::uint32_t>(stride * height);
    DeviceContext context = getDeviceContext(section->window);
    void* bits = nullptr;
    BitmapHandle bitmap = createDibSection(context, &info, kDibRgbColours, &bits, nullptr, 0);
    if (context != nullptr) releaseDeviceContext(section->window, context);
    if (bitmap == nullptr || bits == nullptr) {
        // A bitmap without pixel memory is of no use to the caller, who could not free it.
        if (bitmap != nullptr) deleteObject(bitmap);
        return nullptr;
    }
    section->bitmap = bitmap;
    section->bits = bits;
    *rowStride = static_cast<std::size_t>(stride);
    return static_cast<std::uint8_t*>(bits);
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
    PictureSection section{window};
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (dynamic_cast<JpegImage*>(picture) != nullptr) {
        // Decoded straight into the section, which is made as soon as the size is known; the
        // picture object has nothing to hold. The status is not consulted: a picture whose
        // decode failed after its size was known is shown as far as it was decoded.
        delete picture;
        const BgrRowsTarget target{&sectionRows, &section};
        decodeJpegAsBgr(block, size, target, &width, &height);
        std::free(block);
    } else {
        // A TgaImage takes the block over in every case and frees it itself. The status is
        // not consulted either: a picture whose width is still 0 did not load.
        picture->loadMemory(block, size);
        width = picture->width;
        height = picture->height;
        std::size_t stride = 0;
        auto* rows = sectionRows(&section, picture->width, picture->height, &stride);
        if (rows != nullptr) {
            const std::int32_t w = picture->width < 0 ? -picture->width : picture->width;
            const std::int32_t h = picture->height < 0 ? -picture->height : picture->height;
            // The conversion writes every byte of each pixel, and only those; the row
            // padding is set here.
            const std::size_t pixelBytes = 3 * static_cast<std::size_t>(w);
            for (std::int32_t y = 0; y < h; ++y) {
                std::memset(rows + y * stride + pixelBytes, 0, stride - pixelBytes);
            }
            picture->convertPixels(rows, 0, 3, static_cast<std::int32_t>(stride), 8, 8, 8, 0, 16, 8,
                                   0, 0, w, h);
        }
        delete picture;
    }
    if (width == 0 || height == 0) {
        showFailure(kNotFound);
        return nullptr;
    }
    if (section.bitmap == nullptr) return nullptr;
    if (header != nullptr) *header = section.info;
    if (pixels != nullptr) *pixels = section.bits;
    return section.bitmap;
}

BitmapHandle loadPictureBitmap(WindowHandle window, const char* name) {
    return loadPictureBitmapWithPixels(window, name, nullptr, nullptr);
}

void bmpFileHeaders(const BitmapInfoHeader& header, std::uint8_t (&out)[kBmpHeadersBytes]) {
    static_assert(kBmpHeadersBytes == kBmpPixelsOffset);
    const std::size_t total = kBmpPixelsOffset + std::size_t{header.sizeImage};
    // Little-endian fields, whatever the host's own order.
    std::memset(out, 0, sizeof out);
    out[0] = 'B';
    out[1] = 'M';
    putLittleEndian(out + 2, static_cast<std::uint32_t>(total), 4);
    putLittleEndian(out + 10, kBmpPixelsOffset, 4);
    std::uint8_t* info = out + kBmpFileHeaderBytes;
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
}

bool writeBitmapFile(const char* name, const BitmapInfoHeader& header, const void* pixels) {
    if (pixels == nullptr && header.sizeImage != 0) return false;
    const std::size_t total = kBmpPixelsOffset + std::size_t{header.sizeImage};
    // The file layer takes counts of 31 bits.
    if (total > static_cast<std::size_t>(INT32_MAX)) return false;

    std::uint8_t file[kBmpHeadersBytes];
    bmpFileHeaders(header, file);
    const auto count = static_cast<std::int32_t>(total);
    // A screen bitmap is made again by whoever made it: replaced whole, not waited for; the
    // pixels follow the headers as they are.
    return writeWholeFileUnsynced(name, file, static_cast<std::int32_t>(kBmpPixelsOffset), pixels,
                                  static_cast<std::int32_t>(header.sizeImage)) == count;
}

}  // namespace gamekit
