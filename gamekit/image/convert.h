// Box-filter conversion of packed pixels between layouts and sizes, in 16.16 fixed point. A
// pixel of 1 to 4 bytes is read as an unsigned little-endian number. A channel is one colour
// (red, green, blue) or the one value of a single-channel call; a field is where a channel lies
// in a pixel: a bit count and the position of its lowest bit. A negative source height means
// rows stored bottom row first; a negative destination width or height means the source's own.
// Only the bits of the filled fields of a destination pixel change.
//
// A call that breaks a rule below writes nothing, and says nothing: the calls return no status.
// - Neither buffer is null (nor, for scaleIndexed, the palette).
// - Both pixels have 1 to kMaxPixelBytes bytes.
// - A source field has 1 to kMaxSourceFieldBits bits, a destination field 0 to
//   kMaxDestinationFieldBits (0 fills nothing); every position is 0 to kMaxFieldPosition. A
//   destination field may stick out above the pixel's bytes: only its low bits are stored.
// - The source is 1 to kMaxConversionSide pixels wide and high, the destination at most that.
// A destination of width or height 0 is no error; it has nothing to write. The strides are the
// caller's: rows may lie either way, but each row of width pixels must fit its buffer.
//
// The source and the destination must not overlap, as for memcpy: no byte that a call reads
// (the source's rows, the palette) may lie where it writes. The kernels read and write in
// blocks of their own sizes, so a call on overlapping buffers gives bytes that depend on the
// kernel tier and on the sizes; converting a picture onto its own pixels needs a copy first.
#pragma once

#include <cstdint>

namespace gamekit {

// Positions are 16.16 numbers in 32 bits, so no side may reach 32768 pixels.
inline constexpr std::int32_t kMaxConversionSide = 32767;
inline constexpr std::int32_t kMaxPixelBytes = 4;
inline constexpr std::int32_t kMaxSourceFieldBits = 8;
inline constexpr std::int32_t kMaxDestinationFieldBits = 24;
inline constexpr std::int32_t kMaxFieldPosition = 31;

// A field of a pixel: its bit count and the position of its lowest bit.
struct PixelField {
    std::int32_t bits;
    std::int32_t position;
};

// A packed pixel layout: the bytes of a pixel and the fields of red, green and blue. alpha is
// where the alpha of a picture that has one goes, for convertChannel (0 bits: the layout has
// none); the conversions of red, green and blue leave its bits alone.
struct PixelLayout {
    std::int32_t bytesPerPixel;
    PixelField red;
    PixelField green;
    PixelField blue;
    PixelField alpha;
};

// The layouts that screens and files use, by the names `gamekit picture convert --layout`
// gives them. Packed 16-bit layouts are named from their top bits down, as screens name them:
// a little-endian word with red in the top bits (bit 15 of 5-5-5 is left alone). Layouts of
// whole bytes are named by their bytes in memory, first byte first: rgb888 is red, green, blue;
// bgr888 is the byte order of TGA files and of screen bitmaps.
inline constexpr PixelLayout kLayoutRgb565 = {2, {5, 11}, {6, 5}, {5, 0}, {0, 0}};
inline constexpr PixelLayout kLayoutRgb555 = {2, {5, 10}, {5, 5}, {5, 0}, {0, 0}};
inline constexpr PixelLayout kLayoutRgb888 = {3, {8, 0}, {8, 8}, {8, 16}, {0, 0}};
inline constexpr PixelLayout kLayoutBgr888 = {3, {8, 16}, {8, 8}, {8, 0}, {0, 0}};
inline constexpr PixelLayout kLayoutRgba8888 = {4, {8, 0}, {8, 8}, {8, 16}, {8, 24}};
inline constexpr PixelLayout kLayoutBgra8888 = {4, {8, 16}, {8, 8}, {8, 0}, {8, 24}};

// Each destination field is the box average of its source field, scaled from the source's bits
// to its own by keeping the top bits, without rounding.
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

// The same for one channel.
void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight);

// The source is one index byte a pixel into a palette of 256 entries of 3 bytes; bytes 2, 1
// and 0 of an entry feed the red, green and blue fields as 8-bit values.
void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight);

}  // namespace gamekit
