// TGA pictures: the whole file kept in memory as it was read, checked once when it is taken
// over so that every later operation stays inside the block; and TGA files written from a
// caller's pixels.
#include "gamekit/image/tga.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "gamekit/support/file.h"

namespace gamekit {

std::uint8_t greyPalette[kPaletteBytes];

namespace {

constexpr std::uint8_t kDefaultHeaderStart[12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDefaultDescriptor = 0x08;
constexpr std::uint8_t kTopRowFirst = 0x20;
constexpr std::int32_t kLargestSide = 0xFFFF;  // the header's 16-bit fields

constexpr std::uint8_t kTypeColourMapped = 1;
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeGrey = 3;

std::int32_t read16(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Whether the block is a file whose every operation stays inside it: the pixel operations
// read width * height pixels from the pixel start, the palette 768 bytes at 18. Compressed
// files and identifiers are refused since the pixels would be taken from the wrong place;
// depths the pixel operations do not know, and colour maps other than the one of 256 entries
// of 3 bytes that they read, likewise.
bool isSupportedBlock(const std::uint8_t* block, std::int32_t size) {
    if (block == nullptr || size < kTgaHeaderBytes) return false;
    const std::uint8_t identifierLength = block[0];
    const bool mapped = (block[1] & 0x01) != 0;
    const std::uint8_t type = block[2];
    const std::int32_t width = read16(block + 12);
    const std::int32_t height = read16(block + 14);
    const std::int32_t depth = block[16];
    if (identifierLength != 0) return false;
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32) return false;
    switch (type) {
        case kTypeColourMapped:
            if (!mapped || depth != 8) return false;
            break;
        case kTypeGrey:
            if (depth != 8) return false;
            break;
        case kTypeTrueColour:  // 8 bits too: this class's own saves of 8-bit pixels
            break;
        default:
            return false;
    }
    if (mapped && (read16(block + 5) != 256 || block[7] != 24)) return false;
    // A picture without pixels would leave the conversions nothing to scale from.
    if (width == 0 || height == 0) return false;
    const std::int64_t needed = std::int64_t{kTgaHeaderBytes} + (mapped ? kPaletteBytes : 0) +
                                std::int64_t{width} * height * (depth / 8);
    return size >= needed;
}

// Bytes 0 to 11 as written. Neither an identifier nor a colour map is ever written, so a header
// start that announces one would make the file unreadable: such a start is written with neither
// and with the uncompressed type that fits the depth, grey for 8 bits. Grey is 8 bits only, so
// a grey start saved deeper is written as true colour.
void writtenHeaderStart(const std::uint8_t* headerStart, std::int32_t bitsPerPixel,
                        std::uint8_t* out) {
    std::memcpy(out, headerStart, 12);
    out[0] = 0;
    if (headerStart[1] != 0) {
        out[1] = 0;
        std::memset(out + 3, 0, 5);
        out[2] = bitsPerPixel == 8 ? kTypeGrey : kTypeTrueColour;
    }
    if (out[2] == kTypeGrey && bitsPerPixel != 8) out[2] = kTypeTrueColour;
}

}  // namespace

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
        return kFailed;
    }
    return loadMemory(block, size);
}

std::int32_t TgaImage::loadMemory(std::uint8_t* block, std::int32_t size) {
    release();
    if (!isSupportedBlock(block, size)) {
        // Refused blocks are the picture's as well: freed here, once.
        std::free(block);
        width = height = bitsPerPixel = 0;
        return kFailed;
    }
    data = block;
    std::memcpy(headerStart, block, sizeof headerStart);
    width = read16(block + 12);
    height = read16(block + 14);
    bitsPerPixel = block[16];
    descriptor = block[17];
    return kDone;
}

std::int32_t TgaImage::saveFile(const char* name, const void* pixels, std::int32_t bits,
                                std::int32_t saveWidth, std::int32_t saveHeight) {
    // Sizes the header cannot hold, or a pixel count beyond the caller's buffer by our own
    // arithmetic, write no file at all rather than one whose header lies.
    if (saveWidth < 0 || saveWidth > kLargestSide || saveHeight < -kLargestSide ||
        saveHeight > kLargestSide || bits < 0 || bits > 255) {
        return kFailed;
    }
    const std::int32_t rows = saveHeight < 0 ? -saveHeight : saveHeight;
    const std::int64_t pixelBytes = std::int64_t{bits} * saveWidth * rows / 8;
    if (pixelBytes > std::numeric_limits<std::int32_t>::max()) return kFailed;
    if (pixels == nullptr && pixelBytes > 0) return kFailed;

    if (pixelBytes > std::numeric_limits<std::int32_t>::max() - kTgaHeaderBytes) return kFailed;

    if (saveHeight < 0) descriptor = kTopRowFirst;
    // The header and the pixels in one block through the file layer's writer, so that the file
    // is replaced whole or not at all: never a half-written picture under the name. A picture
    // is made again by whoever made it, so it is not waited for on the disk.
    const auto count = static_cast<std::int32_t>(pixelBytes);
    const std::int32_t total = kTgaHeaderBytes + count;
    auto* file = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(total)));
    if (file == nullptr) return kFailed;
    writtenHeaderStart(headerStart, bits, file);
    file[12] = static_cast<std::uint8_t>(saveWidth & 0xFF);
    file[13] = static_cast<std::uint8_t>(saveWidth >> 8);
    file[14] = static_cast<std::uint8_t>(rows & 0xFF);
    file[15] = static_cast<std::uint8_t>(rows >> 8);
    file[16] = static_cast<std::uint8_t>(bits);
    file[17] = descriptor;
    if (count > 0) std::memcpy(file + kTgaHeaderBytes, pixels, static_cast<std::size_t>(count));
    const bool whole = writeWholeFileUnsynced(name, file, total) == total;
    std::free(file);
    return whole ? kDone : kFailed;
}

std::int32_t TgaImage::release() {
    std::free(data);
    data = nullptr;
    return kDone;
}

std::int32_t TgaImage::spareOperation() {
    return kUnsupported;
}

std::int32_t TgaImage::copyRowsTo(void* destination, std::int32_t, std::int32_t stride) {
    if (data == nullptr) return kFailed;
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
    return kDone;
}

const std::uint8_t* TgaImage::palette() {
    return colourMapped() ? data + kTgaHeaderBytes : greyPalette;
}

bool TgaImage::colourMapped() const {
    return data != nullptr && (data[1] & 0x01) != 0;
}

bool TgaImage::topRowFirst() const {
    return data != nullptr && (data[17] & kTopRowFirst) != 0;
}

const std::uint8_t* TgaImage::pixelStart() const {
    if (data == nullptr) return nullptr;
    return data + kTgaHeaderBytes + (colourMapped() ? kPaletteBytes : 0);
}

std::int32_t TgaImage::headerWidth() const {
    return data == nullptr ? 0 : read16(data + 12);
}

std::int32_t TgaImage::headerHeight() const {
    return data == nullptr ? 0 : read16(data + 14);
}

}  // namespace gamekit
