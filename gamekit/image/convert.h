// Box-filter conversion of packed pixels between layouts and sizes, in 16.16 fixed point. A
// pixel of 1 to 4 bytes is read as an unsigned little-endian number; a field is a bit count and
// a bit position. A negative source height means rows stored bottom row first; a negative
// destination width or height means the source's own. Only the bits of the filled fields of a
// destination pixel change.
#pragma once

#include <cstdint>

namespace gamekit {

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

// The source is one index byte a pixel into a palette of 256 entries of 3 bytes; bytes 2, 1
// and 0 of an entry feed the red, green and blue fields.
void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight);

// Whether the kernels may use the processor's vector instructions where it has them (the
// default). Either way they give the same bytes; off, the portable kernels alone do the work,
// which serves to compare the two.
void useVectorKernels(bool use);

}  // namespace gamekit
