// Serpentine one-dimensional error diffusion, and the dithering of both picture classes. The
// state is one running error per channel, carried from row to row: nothing is allocated.
#include "image/dither.h"

#include <cstddef>

#include "image/jpeg.h"
#include "image/tga.h"

namespace gamekit {
namespace {

struct Channel {
    std::int32_t keepMask;  // every bit but the dropped ones: -2^drop
    std::int32_t half;      // 2^(drop - 1), or 0 when nothing is dropped
    std::int32_t error;
};

// Counts above 8 keep the channel whole and counts below 0 keep nothing of it, as 8 and 0 do:
// the nearest counts that mean something, and no shift beyond a byte.
std::int32_t dropFor(std::int32_t bits) {
    if (bits > 8) bits = 8;
    if (bits < 0) bits = 0;
    return 8 - bits;
}

std::uint8_t ditherValue(Channel& channel, std::int32_t value) {
    const std::int32_t rounded = (value + channel.error + channel.half) & channel.keepMask;
    if (rounded > 255) {
        // Counted as 255, not as the value written, so a saturated run carries no error.
        channel.error += value - 255;
        return static_cast<std::uint8_t>(255 & channel.keepMask);
    }
    if (rounded < 0) {
        channel.error += value;
        return 0;
    }
    channel.error += value - rounded;
    return static_cast<std::uint8_t>(rounded);
}

// The pixel data of a loaded 24- or 32-bit picture, or null. TGA pictures are taken from the
// header inside data, which the block was checked against at its load.
std::uint8_t* tgaPixels(TgaImage& picture) {
    if (picture.data == nullptr || picture.bitsPerPixel != picture.data[16]) return nullptr;
    if (picture.bitsPerPixel != 24 && picture.bitsPerPixel != 32) return nullptr;
    return picture.data + (picture.pixelStart() - picture.data);
}

}  // namespace

void ditherChannels(std::uint8_t* buffer, std::int32_t bytesPerPixel, std::int32_t stride,
                    std::int32_t width, std::int32_t height, std::int32_t bits0, std::int32_t bits1,
                    std::int32_t bits2) {
    // Only pixels that hold bytes 0, 1 and 2 can be dithered.
    if (buffer == nullptr || bytesPerPixel < 3 || bytesPerPixel > 4) return;
    if (width <= 0 || height <= 0) return;
    const std::int32_t drops[3] = {dropFor(bits0), dropFor(bits1), dropFor(bits2)};
    if (drops[0] == 0 && drops[1] == 0 && drops[2] == 0) return;

    Channel channels[3];
    for (int c = 0; c < 3; ++c) {
        channels[c].keepMask = -(std::int32_t{1} << drops[c]);
        channels[c].half = drops[c] == 0 ? 0 : std::int32_t{1} << (drops[c] - 1);
        channels[c].error = 0;
    }
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + std::ptrdiff_t{r} * stride;
        // Even rows run from the last pixel, so each row starts where the one before ended.
        const bool backwards = r % 2 == 0;
        for (std::int32_t n = 0; n < width; ++n) {
            const std::int32_t column = backwards ? width - 1 - n : n;
            std::uint8_t* pixel = row + std::ptrdiff_t{column} * bytesPerPixel;
            // A fourth byte (alpha, mostly) is left as it was.
            for (int c = 0; c < 3; ++c) pixel[c] = ditherValue(channels[c], pixel[c]);
        }
    }
}

void TgaImage::ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2) {
    std::uint8_t* pixels = tgaPixels(*this);
    if (pixels == nullptr) return;
    const std::int32_t bytes = bitsPerPixel / 8;
    const std::int32_t pictureWidth = headerWidth();
    // Rows in storage order, whichever way up the picture is stored.
    ditherChannels(pixels, bytes, bytes * pictureWidth, pictureWidth, headerHeight(), bits0, bits1,
                   bits2);
}

// Four-component pictures are dithered like 32-bit TGA ones: their conversions read bytes 0, 1
// and 2 as the colour fields, so reducing those bytes is what a later conversion expects.
void JpegImage::ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2) {
    if (data == nullptr || (bitsPerPixel != 24 && bitsPerPixel != 32)) return;
    const std::int32_t bytes = bitsPerPixel / 8;
    const std::int32_t pictureWidth = width < 0 ? -width : width;
    const std::int32_t pictureHeight = height < 0 ? -height : height;
    ditherChannels(data, bytes, bytes * pictureWidth, pictureWidth, pictureHeight, bits0, bits1,
                   bits2);
}

}  // namespace gamekit
