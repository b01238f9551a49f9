// Reference kernels for the box-filter conversion and the dithering, written step by step with no
// shortcut: the tests check the product's kernels against them over many layouts, so that faster
// kernels can replace the product's safely. Same arguments as the kernels of image/convert.h; they
// check nothing, so callers keep to the kernels' ranges (sources of 1 to 8 bits, destinations of 0
// to 24 bits, positions below 32, 1 to 4 bytes a pixel, sides of 1 to 32767 pixels).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gamekit::oracle {

void scaleThreeChannels(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                        std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                        std::int32_t greenPosition, std::int32_t blueBits,
                        std::int32_t bluePosition, std::int32_t width, std::int32_t height,
                        const std::uint8_t* source, std::int32_t sourceBytesPerPixel,
                        std::int32_t sourceStride, std::int32_t sourceRedBits,
                        std::int32_t sourceRedPosition, std::int32_t sourceGreenBits,
                        std::int32_t sourceGreenPosition, std::int32_t sourceBlueBits,
                        std::int32_t sourceBluePosition, std::int32_t sourceWidth,
                        std::int32_t sourceHeight);

void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight);

void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight);

// The serpentine rounding as the dithering rules state it: E, H and M per channel, and both
// clamps. Counts outside 0 to 8 act as the nearest bound, as the kernel documents; a fourth
// byte is left alone.
void ditherChannels(std::uint8_t* buffer, std::int32_t bytesPerPixel, std::ptrdiff_t stride,
                    std::int32_t width, std::int32_t height, const std::int32_t (&bits)[3]);

}  // namespace gamekit::oracle
