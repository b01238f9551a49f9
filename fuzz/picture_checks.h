// What the TGA and JPEG targets do with a loaded picture: conversions into destination buffers
// of exactly the size a layout needs (so a write outside shows), dithering with its promise
// checked, and a screen bitmap made from the same bytes as a file.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

#include "gamekit/image/image.h"

namespace gamekit::fuzz {

// Pictures of more pixels than this are loaded but not converted at their own size: the
// fuzzer's time goes to parsing, not to moving pixels.
inline constexpr std::int64_t kMaxConvertedPixels = 128 * 128;

// The picture's stored pixels, as the pixel operations read them.
struct PixelView {
    std::uint8_t* pixels;
    std::int32_t width;
    std::int32_t height;
    std::int32_t bytesPerPixel;
};

// What ditherPixels promises for a picture: bytes 0, 1 and 2 of every pixel reduced, the pixels
// left as they are, or nothing to check (a choice of the class that may change).
enum class DitherPromise { reduces, unchanged, open };

// A few conversions (convertPixels and convertChannel) into layouts and sizes taken from the
// input, each output byte read afterwards, and the bits outside the filled fields checked.
void convertAtFuzzedLayouts(Image& picture, FuzzedDataProvider& input);

// ditherPixels with bit counts taken from the input, then the promise checked: reduced means
// every channel is a multiple of 2^(8 - bits), with the counts clamped to 0..8.
void ditherAndCheck(Image& picture, const PixelView& view, DitherPromise promise,
                    FuzzedDataProvider& input);

// Writes the bytes to a scratch file of that name and makes a screen bitmap of it; width and
// height are those of the same bytes loaded as a picture (0 when they did not load). Checks
// that a bitmap comes exactly when the picture has pixels and fits the conversions, with the
// picture's size and zero row padding, and reads all of its pixels.
void checkScreenBitmap(const char* fileName, const std::uint8_t* bytes, std::size_t size,
                       std::int32_t width, std::int32_t height);

}  // namespace gamekit::fuzz
