// Serpentine one-dimensional error diffusion, and the dithering of both picture classes. The
// state is one running error per channel, carried from row to row: nothing is allocated.
#include "gamekit/image/dither.h"

#include <cstddef>

#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"

namespace gamekit {
namespace {

// Counts above 8 keep the channel whole and counts below 0 keep nothing of it, as 8 and 0 do:
// the nearest counts that mean something, and no shift beyond a byte.
std::int32_t dropFor(std::int32_t bits) {
    if (bits > 8) bits = 8;
    if (bits < 0) bits = 0;
    return 8 - bits;
}

// One channel's rounding, kept as the error plus the half, F = E + H. The error never falls
// below -H (it starts at 0, and each step leaves it at least there), so v + E + H is never
// negative and the rule that clamps at 0 never applies; above 255 it clamps, counted as 255.
// Otherwise the new F is just the dropped low bits. The running F is the whole serial chain
// from one pixel to the next: an add and a select.
struct Channel {
    std::int32_t keepMask;  // every bit but the dropped ones: -2^drop
    std::int32_t lowMask;   // the dropped bits: 2^drop - 1
    std::int32_t carried;   // the error plus the half, 0 to 2^drop - 1
};

inline std::uint8_t ditherValue(Channel& channel, std::int32_t value) {
    const std::int32_t sum = channel.carried + value;
    if (sum > 255) [[unlikely]] {
        channel.carried = sum - 255;
        return static_cast<std::uint8_t>(255 & channel.keepMask);
    }
    channel.carried = sum & channel.lowMask;
    return static_cast<std::uint8_t>(sum - channel.carried);
}

// One row, from its last pixel when backwards. The byte count is a constant, so the three
// channels are three independent chains that the processor runs side by side.
template <int bytes, bool backwards>
void ditherRow(std::uint8_t* row, std::int32_t width, Channel* channels) {
    Channel c0 = channels[0], c1 = channels[1], c2 = channels[2];
    for (std::int32_t n = 0; n < width; ++n) {
        std::uint8_t* pixel = row + std::ptrdiff_t{backwards ? width - 1 - n : n} * bytes;
        pixel[0] = ditherValue(c0, pixel[0]);
        pixel[1] = ditherValue(c1, pixel[1]);
        pixel[2] = ditherValue(c2, pixel[2]);
    }
    channels[0] = c0;
    channels[1] = c1;
    channels[2] = c2;
}

template <int bytes>
void ditherRows(std::uint8_t* buffer, std::int32_t stride, std::int32_t width, std::int32_t height,
                Channel* channels) {
    for (std::int32_t r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + std::ptrdiff_t{r} * stride;
        // Even rows run from the last pixel, so each row starts where the one before ended.
        if (r % 2 == 0) {
            ditherRow<bytes, true>(row, width, channels);
        } else {
            ditherRow<bytes, false>(row, width, channels);
        }
    }
}

// The pixel data of a loaded 24- or 32-bit picture, or null. TGA pictures are taken from the
// header inside data, which the block was checked against at its load.
std::uint8_t* tgaPixels(TgaImage& picture) {
    if (picture.data == nullptr || picture.bitsPerPixel != picture.data[kTgaDepthOffset])
        return nullptr;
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
        channels[c].lowMask = (std::int32_t{1} << drops[c]) - 1;
        // E starts at 0, so F starts at the half: 2^(drop - 1), or 0 when nothing is dropped.
        channels[c].carried = drops[c] == 0 ? 0 : std::int32_t{1} << (drops[c] - 1);
    }
    // A fourth byte (alpha, mostly) is left as it was.
    if (bytesPerPixel == 3) {
        ditherRows<3>(buffer, stride, width, height, channels);
    } else {
        ditherRows<4>(buffer, stride, width, height, channels);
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
