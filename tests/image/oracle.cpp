// Reference kernels for the box-filter conversion: each step as the conversion rules state it,
// positions as products rather than running sums, in 64-bit arithmetic, one pixel at a time.
#include "tests/image/oracle.h"

#include <algorithm>

namespace gamekit::oracle {
namespace {

// Assembles a pixel with its first byte in the low 8 bits, whatever the host's byte order: {0x00,
// 0xF8} reads as 0xF800. Each byte is widened before the shift, so a fourth byte of 0x80 or more
// cannot run into a sign bit.
std::uint64_t readPixel(const std::uint8_t* pixel, std::int32_t bytes) {
    std::uint64_t value = 0;
    for (std::int32_t k = 0; k < bytes; ++k) value += std::uint64_t{pixel[k]} << (8 * k);
    return value;
}

// The inverse of readPixel. Bits of value above the pixel's last byte are dropped, which boxFilter
// relies on, since its keep mask has ones all the way up to bit 63.
void writePixel(std::uint8_t* pixel, std::int32_t bytes, std::uint64_t value) {
    for (std::int32_t k = 0; k < bytes; ++k)
        pixel[k] = static_cast<std::uint8_t>((value >> (8 * k)) & 0xFF);
}

// Gives 31 for 5 bits and 0 for 0 bits, so an absent field covers nothing. The count must stay
// below 64, or the shift is undefined.
std::uint64_t mask(std::int32_t bits) {
    return (std::uint64_t{1} << bits) - 1;
}

// The source as the kernels see it: fields[c] of a pixel, each of sourceBits[c] bits.
struct SourceView {
    const std::uint8_t* pixels;
    // When set, each pixel's first byte picks an entry of three bytes, and bits and positions are
    // not read.
    const std::uint8_t* palette;  // null: packed pixels
    std::int32_t bytesPerPixel;
    std::int32_t stride;
    std::int32_t bits[3];
    std::int32_t positions[3];
    std::int32_t fieldCount;
    std::int32_t width;
    // Negative when the rows are stored bottom row first; the magnitude is the row count.
    std::int32_t height;
};

// Walks the destination pixel by pixel, sums the matching box of source pixels for each field, and
// writes the averages into the destination's fields. Field c of the source always feeds field c of
// the destination, so callers must list both in the same order.
void boxFilter(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
               const std::int32_t* bits, const std::int32_t* positions, std::int32_t width,
               std::int32_t height, const SourceView& source) {
    // Rows stored bottom row first: begin at the last stored row and step backwards.
    std::int64_t sourceHeight = source.height;
    const std::uint8_t* start = source.pixels;
    std::int64_t direction = 1;
    if (sourceHeight < 0) {
        sourceHeight = -sourceHeight;
        // For a height of -3 this is pixels + 2 * stride, and the rows are then read in the order
        // 2, 1, 0.
        start = source.pixels + (sourceHeight - 1) * source.stride;
        direction = -1;
    }
    // A negative destination side is the source's own.
    std::int64_t destinationWidth = width < 0 ? source.width : width;
    std::int64_t destinationHeight = height < 0 ? sourceHeight : height;
    // Has to come before the two divisions below, which would otherwise divide by zero.
    if (destinationWidth == 0 || destinationHeight == 0) return;
    // The source distance between neighbouring destination pixels, in 16.16.
    const std::int64_t sx = (std::int64_t{source.width} * 65536) / destinationWidth;
    // Truncated, like sx. Shrinking 5 pixels to 2 gives 163840, or 2.5: the boxes are 2 wide and
    // start at 0 and 2, so the fifth pixel is not sampled. Rounding down both the start and the
    // size keeps each box inside the source.
    const std::int64_t sy = (sourceHeight * 65536) / destinationHeight;
    // Boxes of at least one pixel, so an enlargement samples single pixels.
    std::int64_t bw = sx / 65536;
    if (bw == 0) bw = 1;
    std::int64_t bh = sy / 65536;
    if (bh == 0) bh = 1;
    // The reciprocal of the box's area in 16.16, also truncated, so an average can fall just
    // short: three pixels of 255 give 765 * 21845 >> 16 = 254. Faster kernels must reproduce this
    // loss to compare equal.
    const std::uint64_t f = 65536 / static_cast<std::uint64_t>(bw * bh);
    std::uint64_t fieldBits = 0;
    for (std::int32_t c = 0; c < source.fieldCount; ++c) fieldBits |= mask(bits[c]) << positions[c];
    // The destination bits that belong to no field. They survive the conversion, as an alpha byte
    // does when only red, green and blue are written.
    const std::uint64_t keep = ~fieldBits;
    // Each destination pixel: the sums of its box, scaled and merged.
    for (std::int64_t j = 0; j < destinationHeight; ++j) {
        std::uint8_t* rowStart = destination + j * stride;
        const std::int64_t y = (j * sy) / 65536;
        for (std::int64_t i = 0; i < destinationWidth; ++i) {
            std::uint8_t* pixel = rowStart + i * bytesPerPixel;
            const std::uint64_t d = readPixel(pixel, bytesPerPixel);
            const std::int64_t x = (i * sx) / 65536;
            std::uint64_t sums[3] = {0, 0, 0};
            for (std::int64_t r = 0; r < bh; ++r) {
                const std::uint8_t* sourceRow = start + direction * (y + r) * source.stride;
                for (std::int64_t c = 0; c < bw; ++c) {
                    const std::uint8_t* p = sourceRow + (x + c) * source.bytesPerPixel;
                    for (std::int32_t k = 0; k < source.fieldCount; ++k) {
                        if (source.palette != nullptr) {
                            // Fields run red, green, blue while a palette entry is stored blue,
                            // green, red, hence 2 - k: red is byte 2 of the entry.
                            sums[k] += source.palette[3 * p[0] + 2 - k];
                        } else {
                            const std::uint64_t value = readPixel(p, source.bytesPerPixel);
                            sums[k] += (value >> source.positions[k]) & mask(source.bits[k]);
                        }
                    }
                }
            }
            std::uint64_t result = d & keep;
            for (std::int32_t k = 0; k < source.fieldCount; ++k) {
                const std::int32_t sourceBits = source.palette != nullptr ? 8 : source.bits[k];
                // The left factor brings the source field to 8 bits, and f turns the sum into an
                // average with 16 fraction bits, 24 bits in all; the shift keeps the top bits[k]
                // of them. One 5-bit pixel of 31 becomes 248 in 8 bits, not 255, as low bits are
                // filled with zeros. The product stays below 2^24, so v fits its field without a
                // mask, and a field of 0 bits gets 0.
                const std::uint64_t v =
                    ((sums[k] * (std::uint64_t{1} << (8 - sourceBits))) * f) >> (24 - bits[k]);
                result |= v << positions[k];
            }
            writePixel(pixel, bytesPerPixel, result);
        }
    }
}

}  // namespace

// Packs both layouts in red, green, blue order for boxFilter, with a null palette to select packed
// pixels.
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
    const std::int32_t bits[3] = {redBits, greenBits, blueBits};
    const std::int32_t positions[3] = {redPosition, greenPosition, bluePosition};
    const SourceView view = {source,
                             nullptr,
                             sourceBytesPerPixel,
                             sourceStride,
                             {sourceRedBits, sourceGreenBits, sourceBlueBits},
                             {sourceRedPosition, sourceGreenPosition, sourceBluePosition},
                             3,
                             sourceWidth,
                             sourceHeight};
    boxFilter(destination, bytesPerPixel, stride, bits, positions, width, height, view);
}

// With a field count of 1 the zeros in the other two slots are never used, and the destination's
// other fields keep their bits. A fourth channel can therefore be added after the colours are
// converted.
void scaleOneChannel(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                     std::int32_t fieldBits, std::int32_t fieldPosition, std::int32_t width,
                     std::int32_t height, const std::uint8_t* source,
                     std::int32_t sourceBytesPerPixel, std::int32_t sourceStride,
                     std::int32_t sourceFieldBits, std::int32_t sourceFieldPosition,
                     std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const std::int32_t bits[3] = {fieldBits, 0, 0};
    const std::int32_t positions[3] = {fieldPosition, 0, 0};
    const SourceView view = {source,
                             nullptr,
                             sourceBytesPerPixel,
                             sourceStride,
                             {sourceFieldBits, 0, 0},
                             {sourceFieldPosition, 0, 0},
                             1,
                             sourceWidth,
                             sourceHeight};
    boxFilter(destination, bytesPerPixel, stride, bits, positions, width, height, view);
}

// Palette bytes count as 8-bit fields, and the zero positions are placeholders. The palette must
// not be null: boxFilter would then take the index byte itself as red, green and blue alike.
void scaleIndexed(std::uint8_t* destination, std::int32_t bytesPerPixel, std::int32_t stride,
                  std::int32_t redBits, std::int32_t redPosition, std::int32_t greenBits,
                  std::int32_t greenPosition, std::int32_t blueBits, std::int32_t bluePosition,
                  std::int32_t width, std::int32_t height, const std::uint8_t* source,
                  const std::uint8_t* palette, std::int32_t sourceStride, std::int32_t sourceWidth,
                  std::int32_t sourceHeight) {
    const std::int32_t bits[3] = {redBits, greenBits, blueBits};
    const std::int32_t positions[3] = {redPosition, greenPosition, bluePosition};
    const SourceView view = {source,    palette, 1,           sourceStride, {8, 8, 8},
                             {0, 0, 0}, 3,       sourceWidth, sourceHeight};
    boxFilter(destination, bytesPerPixel, stride, bits, positions, width, height, view);
}

// Rounds each channel to its kept bits and carries the accumulated error to the next pixel
// visited. bits[c] belongs to byte c of the pixel, whatever colour that is, and a pixel needs at
// least 3 bytes.
void ditherChannels(std::uint8_t* buffer, std::int32_t bytesPerPixel, std::ptrdiff_t stride,
                    std::int32_t width, std::int32_t height, const std::int32_t (&bits)[3]) {
    int keep[3], half[3], error[3] = {0, 0, 0};
    bool reduced = false;
    for (int c = 0; c < 3; ++c) {
        const int drop = 8 - std::clamp(bits[c], 0, 8);
        // For 5 bits, drop is 3: keep is -8, which clears the low three bits, and half is 4, which
        // makes the masking round to nearest.
        keep[c] = -(1 << drop);
        // The test for 0 avoids a shift by -1. A channel with all 8 bits then has q equal to v and
        // its error stays 0.
        half[c] = drop == 0 ? 0 : 1 << (drop - 1);
        reduced = reduced || drop > 0;
    }
    if (!reduced) return;
    for (int r = 0; r < height; ++r) {
        std::uint8_t* row = buffer + r * stride;
        for (int n = 0; n < width; ++n) {
            // Even rows run right to left and odd rows left to right, so each row starts below the
            // pixel where the last one ended. The error is not reset between rows, which makes
            // this order part of the result.
            std::uint8_t* pixel = row + (r % 2 == 0 ? width - 1 - n : n) * bytesPerPixel;
            for (int c = 0; c < 3; ++c) {
                const int v = pixel[c];
                const int q = (v + error[c] + half[c]) & keep[c];
                if (q > 255) {
                    pixel[c] = static_cast<std::uint8_t>(255 & keep[c]);
                    // The error is measured from 255, not from the byte stored. At 5 bits, 255
                    // rounds to 256 and is stored as 248 with error 0, so a white area builds up
                    // no error.
                    error[c] += v - 255;
                } else if (q < 0) {
                    pixel[c] = 0;
                    error[c] += v;
                } else {
                    pixel[c] = static_cast<std::uint8_t>(q);
                    // At 5 bits, two pixels of 100 become 104, leaving error -4, then 96, bringing
                    // it back to 0: their mean is still 100.
                    error[c] += v - q;
                }
            }
        }
    }
}

}  // namespace gamekit::oracle
