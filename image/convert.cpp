// Box-filter conversion kernels, and the conversions of both picture classes, which map each
// stored pixel format onto a kernel by a fixed table. Integer arithmetic only: 16.16 positions,
// one reciprocal per call in place of a division per pixel.
#include "image/convert.h"

#include <cstddef>

#include "image/jpeg.h"
#include "image/tga.h"

namespace gamekit {
namespace {

constexpr std::int32_t kOne = 65536;  // 1.0 in 16.16 fixed point
// Positions are 16.16 numbers in 32 bits, so no side may reach 32768 pixels.
constexpr std::int32_t kLargestSide = 32767;
constexpr std::int32_t kLargestSourceBits = 8;
constexpr std::int32_t kLargestDestinationBits = 24;
constexpr std::int32_t kLargestPosition = 31;

struct Field {
    std::int32_t bits;
    std::int32_t position;
};

bool validPixelBytes(std::int32_t bytes) {
    return bytes >= 1 && bytes <= 4;
}

bool validSourceField(Field field) {
    return field.bits >= 1 && field.bits <= kLargestSourceBits && field.position >= 0 &&
           field.position <= kLargestPosition;
}

// A field may stick out above the pixel's bytes: only its low bits are stored, like any bits
// of a written pixel above its bytes. That loses nothing outside the pixel, so it is allowed.
bool validDestinationField(Field field) {
    return field.bits >= 0 && field.bits <= kLargestDestinationBits && field.position >= 0 &&
           field.position <= kLargestPosition;
}

std::uint32_t readPixel(const std::uint8_t* pixel, std::int32_t bytes) {
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < bytes; ++k) value |= std::uint32_t{pixel[k]} << (8 * k);
    return value;
}

void writePixel(std::uint8_t* pixel, std::int32_t bytes, std::uint32_t value) {
    for (std::int32_t k = 0; k < bytes; ++k) pixel[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

std::uint32_t fieldMask(std::int32_t bits) {
    return (std::uint32_t{1} << bits) - 1;
}

// Where the destination goes: up to three fields (unused ones have 0 bits).
struct Destination {
    std::uint8_t* buffer;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    Field fields[3];
    std::int32_t width;  // negative: the source's
    std::int32_t height;
};

// Where the source comes from. With a palette, a pixel is one index byte and field c takes
// byte 2 - c of its entry, an 8-bit value; otherwise field c is read from the packed pixel.
struct Source {
    const std::uint8_t* pixels;
    const std::uint8_t* palette;
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    Field fields[3];
    std::int32_t fieldCount;
    std::int32_t width;
    std::int32_t height;  // negative: rows stored bottom row first
};

bool validArguments(const Destination& to, const Source& from) {
    if (to.buffer == nullptr || from.pixels == nullptr) return false;
    if (!validPixelBytes(to.bytesPerPixel) || !validPixelBytes(from.bytesPerPixel)) return false;
    for (std::int32_t c = 0; c < from.fieldCount; ++c) {
        if (!validDestinationField(to.fields[c])) return false;
        if (from.palette == nullptr && !validSourceField(from.fields[c])) return false;
    }
    if (to.width > kLargestSide || to.height > kLargestSide) return false;
    // An empty picture has no pixel to sample: reading one would read outside it.
    if (from.width <= 0 || from.width > kLargestSide) return false;
    return from.height != 0 && from.height >= -kLargestSide && from.height <= kLargestSide;
}

// The box filter shared by the three kernels.
void scaleBoxes(const Destination& to, const Source& from) {
    if (!validArguments(to, from)) return;

    const std::uint8_t* firstRow = from.pixels;
    std::ptrdiff_t rowStep = from.stride;
    std::int32_t sourceHeight = from.height;
    if (sourceHeight < 0) {
        sourceHeight = -sourceHeight;
        firstRow = from.pixels + std::ptrdiff_t{sourceHeight - 1} * from.stride;
        rowStep = -rowStep;
    }
    const std::int32_t width = to.width < 0 ? from.width : to.width;
    const std::int32_t height = to.height < 0 ? sourceHeight : to.height;
    if (width == 0 || height == 0) return;

    const std::int32_t sx = from.width * kOne / width;
    const std::int32_t sy = sourceHeight * kOne / height;
    const std::int32_t boxWidth = sx / kOne == 0 ? 1 : sx / kOne;
    const std::int32_t boxHeight = sy / kOne == 0 ? 1 : sy / kOne;
    const std::uint32_t average = static_cast<std::uint32_t>(kOne / (boxWidth * boxHeight));

    std::uint32_t keep = ~std::uint32_t{0};
    for (std::int32_t c = 0; c < from.fieldCount; ++c) {
        keep &= ~(fieldMask(to.fields[c].bits) << to.fields[c].position);
    }

    std::int32_t rowPosition = 0;  // j * sy, as a running sum
    for (std::int32_t j = 0; j < height; ++j, rowPosition += sy) {
        std::uint8_t* out = to.buffer + std::ptrdiff_t{j} * to.stride;
        const std::uint8_t* boxTop = firstRow + std::ptrdiff_t{rowPosition / kOne} * rowStep;
        std::int32_t columnPosition = 0;
        for (std::int32_t i = 0; i < width; ++i, columnPosition += sx, out += to.bytesPerPixel) {
            const std::int32_t x = columnPosition / kOne;
            // Wide enough for any box: a box of more than 65536 pixels averages with 0 anyway.
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::int32_t r = 0; r < boxHeight; ++r) {
                const std::uint8_t* pixel =
                    boxTop + std::ptrdiff_t{r} * rowStep + std::ptrdiff_t{x} * from.bytesPerPixel;
                for (std::int32_t k = 0; k < boxWidth; ++k, pixel += from.bytesPerPixel) {
                    if (from.palette != nullptr) {
                        const std::uint8_t* entry = from.palette + 3 * std::ptrdiff_t{*pixel};
                        for (std::int32_t c = 0; c < from.fieldCount; ++c) sums[c] += entry[2 - c];
                    } else {
                        const std::uint32_t value = readPixel(pixel, from.bytesPerPixel);
                        for (std::int32_t c = 0; c < from.fieldCount; ++c) {
                            sums[c] +=
                                (value >> from.fields[c].position) & fieldMask(from.fields[c].bits);
                        }
                    }
                }
            }
            // The sum moves to an 8-bit scale, times the reciprocal it is the 8-bit average in
            // 16.16, and the shift keeps its top bits: no rounding, and it always fits.
            std::uint32_t result = readPixel(out, to.bytesPerPixel) & keep;
            for (std::int32_t c = 0; c < from.fieldCount; ++c) {
                const std::int32_t sourceBits =
                    from.palette != nullptr ? kLargestSourceBits : from.fields[c].bits;
                const std::uint64_t scaled =
                    (sums[c] << (kLargestSourceBits - sourceBits)) * average;
                const auto value = static_cast<std::uint32_t>(
                    scaled >> (kLargestDestinationBits - to.fields[c].bits));
                result |= value << to.fields[c].position;
            }
            writePixel(out, to.bytesPerPixel, result);
        }
    }
}

// How a stored pixel format feeds the kernels: its bytes, and the packed source fields red,
// green and blue (convertPixels) or the one field (convertChannel).
struct PixelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    Field red;
    Field green;
    Field blue;
};

struct ChannelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    Field field;
};

// 8-bit TGA pictures go through the palette instead (see TgaImage below).
constexpr PixelFormat kTgaPixelFormats[] = {
    {24, 3, {8, 16}, {8, 8}, {8, 0}},
    {32, 4, {8, 16}, {8, 8}, {8, 0}},
    {16, 2, {5, 10}, {5, 5}, {5, 0}},
};

// Grey pictures put their one byte into all three fields, as the grey palette of 8-bit TGA
// pictures does, so a grey photo converts like a colour one.
constexpr PixelFormat kJpegPixelFormats[] = {
    {24, 3, {8, 0}, {8, 8}, {8, 16}},
    {32, 4, {8, 0}, {8, 8}, {8, 16}},
    {16, 2, {5, 10}, {5, 5}, {5, 0}},
    {8, 1, {8, 0}, {8, 0}, {8, 0}},
};

// Of a 16-bit pixel the field takes the low 5 bits: the 24-bit rows take the first byte, and
// the low field is its counterpart in the 16-bit layout (blue in a TGA picture).
constexpr ChannelFormat kTgaChannelFormats[] = {
    {24, 3, {8, 0}},
    {32, 4, {8, 24}},
    {16, 2, {5, 0}},
};

constexpr ChannelFormat kJpegChannelFormats[] = {
    {24, 3, {8, 0}},
    {32, 4, {8, 24}},
    {16, 2, {5, 0}},
    {8, 1, {8, 0}},
};

template <typename Format, std::size_t n>
const Format* findFormat(const Format (&formats)[n], std::int32_t bitsPerPixel) {
    for (const Format& format : formats) {
        if (format.bitsPerPixel == bitsPerPixel) return &format;
    }
    return nullptr;
}

// The picture's pixels as the kernels see them; false when there is nothing to convert.
struct StoredPixels {
    const std::uint8_t* pixels;
    const std::uint8_t* palette;
    std::int32_t width;
    std::int32_t height;  // negative: bottom row first
};

// The header inside data is what the block was checked against at its load, so a depth field
// changed since then converts nothing rather than reading beyond the block.
bool tgaPixels(TgaImage& picture, StoredPixels* out) {
    if (picture.data == nullptr || picture.bitsPerPixel != picture.data[16]) return false;
    out->pixels = picture.pixelStart();
    out->palette = picture.palette();
    out->width = picture.headerWidth();
    out->height = picture.topRowFirst() ? picture.headerHeight() : -picture.headerHeight();
    return true;
}

bool jpegPixels(const JpegImage& picture, StoredPixels* out) {
    if (picture.data == nullptr) return false;
    out->pixels = picture.data;
    out->palette = nullptr;
    out->width = picture.width < 0 ? -picture.width : picture.width;
    out->height = picture.height < 0 ? -picture.height : picture.height;
    return true;
}

void convertPacked(const PixelFormat* format, const StoredPixels& stored, const Destination& to) {
    if (format == nullptr) return;
    const Source from = {stored.pixels,
                         nullptr,
                         format->bytesPerPixel,
                         format->bytesPerPixel * stored.width,
                         {format->red, format->green, format->blue},
                         3,
                         stored.width,
                         stored.height};
    scaleBoxes(to, from);
}

void convertOneField(const ChannelFormat* format, const StoredPixels& stored,
                     const Destination& to) {
    if (format == nullptr) return;
    const Source from = {stored.pixels,
                         nullptr,
                         format->bytesPerPixel,
                         format->bytesPerPixel * stored.width,
                         {format->field, {0, 0}, {0, 0}},
                         1,
                         stored.width,
                         stored.height};
    scaleBoxes(to, from);
}

}  // namespace

void scaleThreeChannels(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                        std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                        std::int32_t greenPosition, std::int32_t blueBits,
                        std::int32_t bluePosition, std::int32_t width, std::int32_t height,
                        const std::uint8_t* source, std::int32_t sourceBytesPerPixel,
                        std::int32_t sourceStride, std::int32_t sourceRedBits,
                        std::int32_t sourceRedPosition, std::int32_t sourceGreenBits,
                        std::int32_t sourceGreenPosition, std::int32_t sourceBlueBits,
                        std::int32_t sourceBluePosition, std::int32_t sourceWidth,
                        std::int32_t sourceHeight) {
    const Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    const Source from = {source,
                         nullptr,
                         sourceBytesPerPixel,
                         sourceStride,
                         {{sourceRedBits, sourceRedPosition},
                          {sourceGreenBits, sourceGreenPosition},
                          {sourceBlueBits, sourceBluePosition}},
                         3,
                         sourceWidth,
                         sourceHeight};
    scaleBoxes(to, from);
}

void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const Destination to = {destination, bytesPerPixel,
                            stride,      {{fieldBits, fieldPosition}, {0, 0}, {0, 0}},
                            width,       height};
    const Source from = {source,
                         nullptr,
                         sourceBytesPerPixel,
                         sourceStride,
                         {{sourceFieldBits, sourceFieldPosition}, {0, 0}, {0, 0}},
                         1,
                         sourceWidth,
                         sourceHeight};
    scaleBoxes(to, from);
}

void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight) {
    if (palette == nullptr) return;
    const Destination to = {
        destination, bytesPerPixel,
        stride,      {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,       height};
    const Source from = {source, palette,     1,           sourceStride, {{8, 0}, {8, 0}, {8, 0}},
                         3,      sourceWidth, sourceHeight};
    scaleBoxes(to, from);
}

// Both operations answer 0 whatever they wrote: a depth without a format, an empty picture or
// a destination the kernels refuse write nothing.

std::int32_t TgaImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t fieldBits,
                                      std::int32_t fieldPosition, std::int32_t width,
                                      std::int32_t height) {
    StoredPixels stored;
    if (!tgaPixels(*this, &stored)) return kDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        // The field is filled as the blue one, from palette byte 0; red and green take no bits.
        scaleIndexed(out, bytesPerPixel, stride, 0, 0, 0, 0, fieldBits, fieldPosition, width,
                     height, stored.pixels, stored.palette, stored.width, stored.width,
                     stored.height);
        return kDone;
    }
    const Destination to = {
        out, bytesPerPixel, stride, {{fieldBits, fieldPosition}, {0, 0}, {0, 0}}, width, height};
    convertOneField(findFormat(kTgaChannelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t TgaImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                     std::int32_t stride, std::int32_t redBits,
                                     std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                     std::int32_t redPosition, std::int32_t greenPosition,
                                     std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                     std::int32_t height) {
    StoredPixels stored;
    if (!tgaPixels(*this, &stored)) return kDone;
    auto* out = static_cast<std::uint8_t*>(destination);
    if (bitsPerPixel == 8) {
        scaleIndexed(out, bytesPerPixel, stride, redBits, redPosition, greenBits, greenPosition,
                     blueBits, bluePosition, width, height, stored.pixels, stored.palette,
                     stored.width, stored.width, stored.height);
        return kDone;
    }
    const Destination to = {
        out,    bytesPerPixel,
        stride, {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,  height};
    convertPacked(findFormat(kTgaPixelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t JpegImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                       std::int32_t stride, std::int32_t fieldBits,
                                       std::int32_t fieldPosition, std::int32_t width,
                                       std::int32_t height) {
    StoredPixels stored;
    if (!jpegPixels(*this, &stored)) return kDone;
    const Destination to = {static_cast<std::uint8_t*>(destination),      bytesPerPixel, stride,
                            {{fieldBits, fieldPosition}, {0, 0}, {0, 0}}, width,         height};
    convertOneField(findFormat(kJpegChannelFormats, bitsPerPixel), stored, to);
    return kDone;
}

std::int32_t JpegImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t redBits,
                                      std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                      std::int32_t redPosition, std::int32_t greenPosition,
                                      std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                      std::int32_t height) {
    StoredPixels stored;
    if (!jpegPixels(*this, &stored)) return kDone;
    const Destination to = {
        static_cast<std::uint8_t*>(destination),
        bytesPerPixel,
        stride,
        {{redBits, redPosition}, {greenBits, greenPosition}, {blueBits, bluePosition}},
        width,
        height};
    convertPacked(findFormat(kJpegPixelFormats, bitsPerPixel), stored, to);
    return kDone;
}

}  // namespace gamekit
