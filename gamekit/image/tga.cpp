// TGA pictures: the whole file kept in memory as it was read, checked once when it is taken
// over so that every later operation stays inside the block; and TGA files written from a
// caller's pixels.
#include "gamekit/image/tga.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "gamekit/image/convert.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/pixel_formats.h"
#include "gamekit/support/file.h"

namespace gamekit {

std::uint8_t greyPalette[kPaletteBytes];

namespace {

constexpr std::uint8_t kDefaultHeaderStart[kTgaHeaderStartBytes] = {0, 0, 2, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDefaultDescriptor = 0x08;
constexpr std::uint8_t kTopRowFirst = 0x20;
constexpr std::int32_t kMaxHeaderSide = 0xFFFF;  // the header's 16-bit fields
constexpr std::uint8_t kMapped = 0x01;
// The colour map's first entry, length and entry bits.
constexpr int kMapSpecificationOffset = 3;
constexpr int kMapSpecificationBytes = 5;

constexpr std::uint8_t kTypeColourMapped = 1;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeGrey = 3;

std::int32_t read16(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Whether the block is a file whose every operation stays inside it: the pixel operations
// read width * height pixels from the pixel start, the palette 768 bytes at 18.
bool isSupportedBlock(const std::uint8_t* block, std::int32_t size) {
    return block != nullptr && !describeTgaRefusal(block, size, nullptr, 0);
}

// Bytes 0 to 11 as written. Neither an identifier nor a colour map is ever written, so a header
// start that announces one would make the file unreadable: such a start is written with neither
// and with the uncompressed type that fits the depth, grey for 8 bits. Grey is 8 bits only, so
// a grey start saved deeper is written as true colour.
void writtenHeaderStart(const std::uint8_t* headerStart, std::int32_t bitsPerPixel,
                        std::uint8_t* out) {
    std::memcpy(out, headerStart, kTgaHeaderStartBytes);
    out[kTgaIdentifierLengthOffset] = 0;
    if (headerStart[kTgaMapTypeOffset] != 0) {
        out[kTgaMapTypeOffset] = 0;
        std::memset(out + kMapSpecificationOffset, 0, kMapSpecificationBytes);
        out[kTgaImageTypeOffset] = bitsPerPixel == 8 ? kTypeGrey : kTypeTrueColour;
    }
    if (out[kTgaImageTypeOffset] == kTypeGrey && bitsPerPixel != 8) {
        out[kTgaImageTypeOffset] = kTypeTrueColour;
    }
}

// How a stored depth feeds the conversions: its bytes, and the packed fields of red, green
// and blue (convertPixels) or the one field (convertChannel). 8-bit pictures go through the
// palette instead.
constexpr PixelFormat kPixelFormats[] = {
    {.bitsPerPixel = 24,
     .bytesPerPixel = 3,
     .redBits = 8,
     .redPosition = 16,
     .greenBits = 8,
     .greenPosition = 8,
     .blueBits = 8,
     .bluePosition = 0},
    {.bitsPerPixel = 32,
     .bytesPerPixel = 4,
     .redBits = 8,
     .redPosition = 16,
     .greenBits = 8,
     .greenPosition = 8,
     .blueBits = 8,
     .bluePosition = 0},
    {.bitsPerPixel = 16,
     .bytesPerPixel = 2,
     .redBits = 5,
     .redPosition = 10,
     .greenBits = 5,
     .greenPosition = 5,
     .blueBits = 5,
     .bluePosition = 0},
};

// Of a 16-bit pixel the field takes the low 5 bits: the 24-bit rows take the first byte, and
// the low field is its counterpart in the 16-bit layout (blue).
constexpr ChannelFormat kChannelFormats[] = {
    {.bitsPerPixel = 24, .bytesPerPixel = 3, .fieldBits = 8, .fieldPosition = 0},
    {.bitsPerPixel = 32, .bytesPerPixel = 4, .fieldBits = 8, .fieldPosition = 24},
    {.bitsPerPixel = 16, .bytesPerPixel = 2, .fieldBits = 5, .fieldPosition = 0},
};

// The picture's pixels as the conversions see them; false when there is nothing to convert.
struct StoredPixels {
    const std::uint8_t* pixels;
    const std::uint8_t* palette;
    std::int32_t width;
    std::int32_t height;  // negative: bottom row first
};

// The header inside data is what the block was checked against at its load, so a depth field
// changed since then converts nothing rather than reading beyond the block.
bool storedPixels(TgaImage& picture, StoredPixels* out) {
    if (picture.data == nullptr || picture.bitsPerPixel != picture.data[kTgaDepthOffset]) {
        return false;
    }
    out->pixels = picture.pixelStart();
    out->palette = picture.palette();
    out->width = picture.headerWidth();
    out->height = picture.topRowFirst() ? picture.headerHeight() : -picture.headerHeight();
    return true;
}

}  // namespace

// Compressed files and identifiers are refused since the pixels would be taken from the wrong
// place; depths the pixel operations do not know, and colour maps other than the one of 256
// entries of 3 bytes that they read, likewise.
bool describeTgaRefusal(const std::uint8_t* block, std::int64_t size, char* reason,
                        std::int32_t capacity) {
    // Only a caller that asks for the reason pays for its text.
    const auto refuse = [&](const char* format, auto... values) {
        if (reason != nullptr && capacity > 0) {
            std::snprintf(reason, static_cast<std::size_t>(capacity), format, values...);
        }
        return true;
    };
    if (size < kTgaHeaderBytes) {
        return refuse("%lld bytes, fewer than the %d of a TGA header",
                      static_cast<long long>(size < 0 ? 0 : size), kTgaHeaderBytes);
    }
    const int identifierLength = block[kTgaIdentifierLengthOffset];
    const bool mapped = (block[kTgaMapTypeOffset] & kMapped) != 0;
    const int type = block[kTgaImageTypeOffset];
    const std::int32_t width = read16(block + kTgaWidthOffset);
    const std::int32_t height = read16(block + kTgaHeightOffset);
    const int depth = block[kTgaDepthOffset];
    if (type == 9 || type == 10 || type == 11) {
        return refuse(
            "run-length encoded (image type %d); only the uncompressed types 1, 2 and 3 "
            "are read",
            type);
    }
    if (type != kTypeColourMapped && type != kTypeTrueColour && type != kTypeGrey) {
        return refuse(
            "image type %d; only types 1 (colour-mapped), 2 (true colour) and 3 (grey) "
            "are read",
            type);
    }
    if (identifierLength != 0) {
        return refuse("an image identifier of %d bytes; only files without one are read",
                      identifierLength);
    }
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) {
        return refuse("%d bits per pixel; only 8, 16, 24 and 32 are read", depth);
    }
    if (type == kTypeColourMapped && !mapped) {
        return refuse("%s", "image type 1 without a colour map");
    }
    if (type == kTypeColourMapped && depth != 8) {
        return refuse("a colour-mapped picture of %d bits per pixel; only 8 are read", depth);
    }
    if (type == kTypeGrey && depth != 8) {
        return refuse("a grey picture of %d bits per pixel; only 8 are read", depth);
    }
    const std::int32_t mapLength = read16(block + kTgaMapLengthOffset);
    const int mapBits = block[kTgaMapEntryBitsOffset];
    if (mapped && (mapLength != 256 || mapBits != 24)) {
        return refuse(
            "a colour map of %d entries of %d bits; only maps of 256 entries of 24 bits "
            "are read",
            read16(block + 5), block[7]);
    }
    // A picture without pixels would leave the conversions nothing to scale from.
    if (width == 0 || height == 0) {
        return refuse("%d x %d pixels; a picture has at least one pixel a side", width, height);
    }
    const std::int64_t needed = std::int64_t{kTgaHeaderBytes} + (mapped ? kPaletteBytes : 0) +
                                std::int64_t{width} * height * (depth / 8);
    if (size < needed) {
        return refuse("%lld bytes, fewer than the %lld that its header announces",
                      static_cast<long long>(size), static_cast<long long>(needed));
    }
    return false;
}

TgaImage::TgaImage() {
    data = nullptr;
    std::memcpy(headerStart, kDefaultHeaderStart, sizeof headerStart);
    descriptor = kDefaultDescriptor;
    for (int i = 0; i < 256; ++i) {
        greyPalette[3 * i] = greyPalette[3 * i + 1] = greyPalette[3 * i + 2] =
            static_cast<std::uint8_t>(i);
    }
}

TgaImage::~TgaImage() {
    std::free(data);
}

std::int32_t TgaImage::loadFile(const char* name) {
    std::uint8_t* block = nullptr;
    const std::int32_t size = readWholeFile(name, &block);
    if (size <= 0) {
        std::free(block);  // a block allocated but not read is still ours
        return kImageFailed;
    }
    return loadMemory(block, size);
}

std::int32_t TgaImage::loadMemory(std::uint8_t* block, std::int32_t size) {
    release();
    if (!isSupportedBlock(block, size)) {
        // Refused blocks are the picture's as well: freed here, once.
        std::free(block);
        width = height = bitsPerPixel = 0;
        return kImageFailed;
    }
    data = block;
    std::memcpy(headerStart, block, sizeof headerStart);
    width = read16(block + kTgaWidthOffset);
    height = read16(block + kTgaHeightOffset);
    bitsPerPixel = block[kTgaDepthOffset];
    descriptor = block[kTgaDescriptorOffset];
    return kImageDone;
}

std::int32_t TgaImage::saveFile(const char* name, const void* pixels, std::int32_t bits,
                                std::int32_t saveWidth, std::int32_t saveHeight) {
    // Sizes the header cannot hold, or a pixel count beyond the caller's buffer by our own
    // arithmetic, write no file at all rather than one whose header lies.
    if (saveWidth < 0 || saveWidth > kMaxHeaderSide || saveHeight < -kMaxHeaderSide ||
        saveHeight > kMaxHeaderSide || bits < 0 || bits > 255) {
        return kImageFailed;
    }
    const std::int32_t rows = saveHeight < 0 ? -saveHeight : saveHeight;
    const std::int64_t pixelBytes = std::int64_t{bits} * saveWidth * rows / 8;
    if (pixelBytes > std::numeric_limits<std::int32_t>::max()) return kImageFailed;
    if (pixels == nullptr && pixelBytes > 0) return kImageFailed;

    if (pixelBytes > std::numeric_limits<std::int32_t>::max() - kTgaHeaderBytes)
        return kImageFailed;

    if (saveHeight < 0) descriptor = kTopRowFirst;
    // The header and the pixels through the file layer's writer as one file, so that it is
    // replaced whole or not at all: never a half-written picture under the name. A picture is
    // made again by whoever made it, so it is not waited for on the disk.
    const auto count = static_cast<std::int32_t>(pixelBytes);
    std::uint8_t file[kTgaHeaderBytes];
    writtenHeaderStart(headerStart, bits, file);
    file[12] = static_cast<std::uint8_t>(saveWidth & 0xFF);
    file[13] = static_cast<std::uint8_t>(saveWidth >> 8);
    file[14] = static_cast<std::uint8_t>(rows & 0xFF);
    file[15] = static_cast<std::uint8_t>(rows >> 8);
    file[16] = static_cast<std::uint8_t>(bits);
    file[17] = descriptor;
    const bool whole = writeWholeFileUnsynced(name, file, kTgaHeaderBytes, pixels, count) ==
                       kTgaHeaderBytes + count;
    return whole ? kImageDone : kImageFailed;
}

std::int32_t TgaImage::release() {
    std::free(data);
    data = nullptr;
    return kImageDone;
}

std::int32_t TgaImage::spareOperation() {
    return kImageUnsupported;
}

std::int32_t TgaImage::copyRowsTo(void* destination, std::int32_t, std::int32_t stride) {
    if (data == nullptr) return kImageFailed;
    // The header's sizes, not the public fields: they are what the block was checked against.
    const std::int32_t rowBytes = headerWidth();
    const std::int32_t rows = headerHeight();
    const std::uint8_t* source = pixelStart();
    const bool topFirst = topRowFirst();
    auto* out = static_cast<std::uint8_t*>(destination);
    for (std::int32_t i = 0; i < rows; ++i) {
        const std::int32_t row = topFirst ? i : rows - 1 - i;
        std::memcpy(out + std::int64_t{row} * stride, source + std::int64_t{i} * rowBytes,
                    static_cast<std::size_t>(rowBytes));
    }
    return kImageDone;
}

const std::uint8_t* TgaImage::palette() {
    return colourMapped() ? data + kTgaHeaderBytes : greyPalette;
}

bool TgaImage::colourMapped() const {
    return data != nullptr && (data[kTgaMapTypeOffset] & kMapped) != 0;
}

bool TgaImage::topRowFirst() const {
    return data != nullptr && (data[kTgaDescriptorOffset] & kTopRowFirst) != 0;
}

const std::uint8_t* TgaImage::pixelStart() const {
    if (data == nullptr) return nullptr;
    return data + kTgaHeaderBytes + (colourMapped() ? kPaletteBytes : 0);
}

std::int32_t TgaImage::headerWidth() const {
    return data == nullptr ? 0 : read16(data + kTgaWidthOffset);
}

std::int32_t TgaImage::headerHeight() const {
    return data == nullptr ? 0 : read16(data + kTgaHeightOffset);
}

// Both conversions answer 0 whatever they wrote: a depth without a format, an empty picture or
// a destination the kernels refuse write nothing.

std::int32_t TgaImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t fieldBits,
                                      std::int32_t fieldPosition, std::int32_t width,
                                      std::int32_t height) {
    StoredPixels stored;
    if (!storedPixels(*this, &stored)) return kImageDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        // The field is filled as the blue one, from palette byte 0; red and green take no bits.
        scaleIndexed(out, bytesPerPixel, stride, 0, 0, 0, 0, fieldBits, fieldPosition, width,
                     height, stored.pixels, stored.palette, stored.width, stored.width,
                     stored.height);
        return kImageDone;
    }
    const ChannelFormat* format = findFormat(kChannelFormats, bitsPerPixel);
    if (format == nullptr) return kImageDone;
    scaleOneChannel(out, bytesPerPixel, stride, fieldBits, fieldPosition, width, height,
                    stored.pixels, format->bytesPerPixel, format->bytesPerPixel * stored.width,
                    format->fieldBits, format->fieldPosition, stored.width, stored.height);
    return kImageDone;
}

std::int32_t TgaImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                     std::int32_t stride, std::int32_t redBits,
                                     std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                     std::int32_t redPosition, std::int32_t greenPosition,
                                     std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                     std::int32_t height) {
    StoredPixels stored;
    if (!storedPixels(*this, &stored)) return kImageDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        scaleIndexed(out, bytesPerPixel, stride, redBits, redPosition, greenBits, greenPosition,
                     blueBits, bluePosition, width, height, stored.pixels, stored.palette,
                     stored.width, stored.width, stored.height);
        return kImageDone;
    }
    const PixelFormat* format = findFormat(kPixelFormats, bitsPerPixel);
    if (format == nullptr) return kImageDone;
    scaleThreeChannels(out, bytesPerPixel, stride, redBits, redPosition, greenBits, greenPosition,
                       blueBits, bluePosition, width, height, stored.pixels, format->bytesPerPixel,
                       format->bytesPerPixel * stored.width, format->redBits, format->redPosition,
                       format->greenBits, format->greenPosition, format->blueBits,
                       format->bluePosition, stored.width, stored.height);
    return kImageDone;
}

// Rows in storage order, whichever way up the picture is stored; only 24- and 32-bit pictures
// whose header still says so.
void TgaImage::ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2) {
    if (data == nullptr || bitsPerPixel != data[kTgaDepthOffset]) return;
    if (bitsPerPixel != 24 && bitsPerPixel != 32) return;
    std::uint8_t* pixels = data + (pixelStart() - data);
    const std::int32_t bytes = bitsPerPixel / 8;
    const std::int32_t pictureWidth = headerWidth();
    ditherChannels(pixels, bytes, bytes * pictureWidth, pictureWidth, headerHeight(), bits0, bits1,
                   bits2);
}

}  // namespace gamekit
