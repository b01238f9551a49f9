// Conversions, dithering and screen bitmaps of a loaded picture, with exact-size buffers so that
// AddressSanitizer sees any byte written or read outside them.
#include "fuzz/picture_checks.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gamekit/image/bitmap.h"
#include "gamekit/image/convert.h"
#include "gamekit/platform/services.h"

namespace gamekit::fuzz {
namespace {

// A conversion that would read more source pixels than this goes to a small destination
// instead, to keep each run short.
constexpr std::int64_t kMaxConversionWork = std::int64_t{1} << 14;

// A run of bits inside a destination pixel, with position as its lowest bit. Bit 0 is the lowest
// bit of the pixel's first byte, the order in which readPixel puts the bytes together.
struct Field {
    std::int32_t bits;
    std::int32_t position;
};

// A destination side: the picture's own (-1), none, small, larger, or beyond the conversions.
std::int32_t fuzzedSide(FuzzedDataProvider& input) {
    // An exhausted input yields the lowest value of each range, so it ends up here as case 0, the
    // picture's own side.
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return -1;
        case 1:
            return 0;
        case 2:
            return input.ConsumeIntegralInRange(1, 16);
        case 3:
            return input.ConsumeIntegralInRange(1, 256);
        case 4:
            return input.ConsumeIntegralInRange(kMaxConversionSide - 2, kMaxConversionSide);
        default:
            return input.ConsumeIntegralInRange(kMaxConversionSide + 1, 0x7FFFFFFF);
    }
}

// The first byte is the lowest: bytes 0x34, 0x12 give 0x1234. At most 4 bytes fit the result.
std::uint32_t readPixel(const std::uint8_t* pixel, std::int32_t bytes) {
    std::uint32_t value = 0;
    for (std::int32_t k = 0; k < bytes; ++k) value |= std::uint32_t{pixel[k]} << (8 * k);
    return value;
}

// The mask is built in 64 bits because 24 bits at position 31 reach bit 54. The cast then drops
// what lies above a 32-bit pixel: 8 bits at position 28 leave 0xF0000000, and 5 bits at position
// 10 give 0x7C00.
std::uint32_t fieldBitsInPixel(Field field) {
    if (field.bits <= 0) return 0;
    const std::uint64_t mask = ((std::uint64_t{1} << field.bits) - 1) << field.position;
    return static_cast<std::uint32_t>(mask);
}

// Draws a layout, works out the sides the conversion will really use, allocates exactly that many
// bytes filled with one value, converts, and compares the result with an untouched copy.
void convertOnce(Image& picture, FuzzedDataProvider& input) {
    const bool oneField = input.ConsumeBool();
    const std::int32_t bytesPerPixel = input.ConsumeIntegralInRange(1, 4);
    Field fields[3];
    const int fieldCount = oneField ? 1 : 3;
    for (int c = 0; c < fieldCount; ++c) {
        fields[c].bits = input.ConsumeIntegralInRange(0, 24);
        fields[c].position = input.ConsumeIntegralInRange(0, 31);
    }
    std::int32_t width = fuzzedSide(input);
    std::int32_t height = fuzzedSide(input);
    const std::int32_t pad = input.ConsumeIntegralInRange(0, 7);
    const bool upward = input.ConsumeBool();  // a negative stride, from the buffer's last row
    const std::uint8_t fill = input.ConsumeIntegral<std::uint8_t>();

    const std::int32_t ownWidth = picture.width < 0 ? -picture.width : picture.width;
    const std::int32_t ownHeight = picture.height < 0 ? -picture.height : picture.height;
    // Only the sides left at -1 are replaced here. A side drawn explicitly stays and is limited by
    // the work check further down.
    if (std::int64_t{ownWidth} * ownHeight > kMaxConvertedPixels) {
        if (width < 0) width = 64;
        if (height < 0) height = 64;
    }
    // width and height go to the conversion and may still be -1, while usedWidth and usedHeight
    // hold the resolved sides that size the buffer. The two pairs must describe the same picture,
    // or the checks would look at the wrong bytes.
    std::int32_t usedWidth = width < 0 ? ownWidth : width;
    std::int32_t usedHeight = height < 0 ? ownHeight : height;
    const bool beyond = usedWidth > kMaxConversionSide || usedHeight > kMaxConversionSide;
    // A box filter reads max(source, destination) pixels along each side.
    const std::int64_t work = std::int64_t{usedWidth > ownWidth ? usedWidth : ownWidth} *
                              (usedHeight > ownHeight ? usedHeight : ownHeight);
    // Both pairs shrink together. A 100 x 100 picture asked for at 256 x 256 would cost 65536,
    // above the 16384 allowed, so it goes to 16 x 16; sides already below 16, including 0, are
    // kept. Sizes beyond the limit skip this, so that the conversion still receives them.
    if (!beyond && work > kMaxConversionWork) {
        width = usedWidth = usedWidth > 16 ? 16 : usedWidth;
        height = usedHeight = usedHeight > 16 ? 16 : usedHeight;
    }

    // Exactly the bytes that the layout covers: nothing before the first row, nothing after
    // the last pixel of the last row.
    const bool empty = beyond || usedWidth == 0 || usedHeight == 0;
    const std::int64_t rowBytes = std::int64_t{usedWidth} * bytesPerPixel;
    const std::int64_t strideBytes = rowBytes + pad;
    // With 5 pixels of 3 bytes, pad 2 and 4 rows, a row is 15 bytes, the stride 17 and the size 3
    // * 17 + 15 = 66. A layout without pixels still gets one byte, which the conversion must leave
    // alone.
    const std::size_t size =
        empty ? 1 : static_cast<std::size_t>((usedHeight - 1) * strideBytes + rowBytes);
    std::vector<std::uint8_t> before(size, fill);
    auto* buffer = static_cast<std::uint8_t*>(std::malloc(size));
    FUZZ_CHECK(buffer != nullptr);
    std::memset(buffer, fill, size);
    std::uint8_t* topRow = buffer;
    // A side beyond the limit could give a stride that does not fit 32 bits, so empty layouts pass
    // a plain one instead.
    std::int32_t stride = empty ? bytesPerPixel : static_cast<std::int32_t>(strideBytes);
    if (upward && !empty) {
        topRow = buffer + (usedHeight - 1) * strideBytes;
        stride = -stride;
    }

    // In the one-field case fields[1] and fields[2] are never set, so only the other branch may
    // read them.
    if (oneField) {
        picture.convertChannel(topRow, 0, bytesPerPixel, stride, fields[0].bits, fields[0].position,
                               width, height);
    } else {
        picture.convertPixels(topRow, 0, bytesPerPixel, stride, fields[0].bits, fields[1].bits,
                              fields[2].bits, 0, fields[0].position, fields[1].position,
                              fields[2].position, 0, width, height);
    }
    touchBytes(buffer, size);

    if (empty) {
        FUZZ_CHECK(std::memcmp(buffer, before.data(), size) == 0);
    } else {
        // Only the bits of the filled fields may change: row padding and the other bits of
        // each pixel keep the fill.
        std::uint32_t changeable = 0;
        // Fields may overlap, so their masks are joined. A field of 0 bits adds nothing, and if
        // all are 0 the whole pixel must keep the fill.
        for (int c = 0; c < fieldCount; ++c) changeable |= fieldBitsInPixel(fields[c]);
        // Rows are walked by address from the buffer's start, which suits both stride signs
        // because the padding follows each row's pixels either way.
        for (std::int32_t j = 0; j < usedHeight; ++j) {
            const std::size_t rowStart = static_cast<std::size_t>(j * strideBytes);
            for (std::int32_t i = 0; i < usedWidth; ++i) {
                const std::size_t at = rowStart + static_cast<std::size_t>(i) * bytesPerPixel;
                const std::uint32_t now = readPixel(buffer + at, bytesPerPixel);
                const std::uint32_t was = readPixel(before.data() + at, bytesPerPixel);
                FUZZ_CHECK((now & ~changeable) == (was & ~changeable));
            }
            // The last row has no padding in the buffer, so comparing it there would read past the
            // end.
            if (j + 1 < usedHeight) {
                FUZZ_CHECK(std::memcmp(buffer + rowStart + rowBytes,
                                       before.data() + rowStart + rowBytes,
                                       static_cast<std::size_t>(pad)) == 0);
            }
        }
    }
    std::free(buffer);
}

}  // namespace

void convertAtFuzzedLayouts(Image& picture, FuzzedDataProvider& input) {
    const int conversions = input.ConsumeIntegralInRange(1, 3);
    for (int n = 0; n < conversions; ++n) convertOnce(picture, input);
}

// Dithering works in place, so the pixels are copied first. The open promise matches neither
// branch below and leaves only the reading of the bytes.
void ditherAndCheck(Image& picture, const PixelView& view, DitherPromise promise,
                    FuzzedDataProvider& input) {
    std::int32_t bits[3];
    for (std::int32_t& b : bits) {
        // Now and then a count outside 0..8, which must neither shift out of range nor write
        // outside the pixels.
        b = input.ConsumeBool() ? input.ConsumeIntegralInRange(0, 8)
                                : input.ConsumeIntegralInRange(-40, 40);
    }
    // A view without pixels counts as 0 bytes. The sides are multiplied as unsigned sizes, so they
    // must not be negative.
    const std::size_t size = view.pixels == nullptr
                                 ? 0
                                 : static_cast<std::size_t>(view.width) * view.height *
                                       static_cast<std::size_t>(view.bytesPerPixel);
    std::vector<std::uint8_t> before(view.pixels, view.pixels + size);
    picture.ditherPixels(bits[0], bits[1], bits[2]);
    touchBytes(view.pixels, size);
    if (promise == DitherPromise::unchanged) {
        FUZZ_CHECK(size == 0 || std::memcmp(view.pixels, before.data(), size) == 0);
    } else if (promise == DitherPromise::reduces) {
        for (std::size_t at = 0; at < size; at += static_cast<std::size_t>(view.bytesPerPixel)) {
            for (int c = 0; c < 3; ++c) {
                // A count of 5 drops the low 3 bits, mask 7, so each channel must be a multiple of
                // 8. A count of -40 acts as 0 and demands zero bytes; 40 acts as 8 and drops
                // nothing.
                const std::int32_t kept = bits[c] < 0 ? 0 : (bits[c] > 8 ? 8 : bits[c]);
                const std::uint32_t dropped = (1u << (8 - kept)) - 1;
                // Reads bytes 0 to 2 of each pixel, so the reduces promise needs at least 3 bytes
                // per pixel.
                FUZZ_CHECK((view.pixels[at + c] & dropped) == 0);
            }
        }
    }
}

void checkScreenBitmap(const char* fileName, const std::uint8_t* bytes, std::size_t size,
                       std::int32_t width, std::int32_t height) {
    writeScratchFile(scratchPath(fileName), bytes, size);
    BitmapInfoHeader header = {};
    void* pixels = nullptr;
    // The screen's context (no window): the host makes bitmaps on it as on a window's.
    BitmapHandle bitmap =
        loadPictureBitmapWithPixels(nullptr, scratchName(fileName).c_str(), &header, &pixels);
    const std::int32_t w = width < 0 ? -width : width;
    const std::int32_t h = height < 0 ? -height : height;
    const bool expected = w > 0 && h > 0 && w <= kMaxConversionSide && h <= kMaxConversionSide;
    // Checked in both directions: a bitmap for a picture without pixels or beyond the limit fails
    // just like a missing one. A null result that was expected ends the check below.
    FUZZ_CHECK((bitmap != nullptr) == expected);
    if (bitmap == nullptr) return;
    // Rows are rounded up to a multiple of 4 bytes: a width of 5 gives 15 bytes and a stride of
    // 16, a width of 4 stays at 12.
    const std::uint32_t stride = (3u * static_cast<std::uint32_t>(w) + 3) & ~3u;
    // A negative height in a bitmap header means that the top row comes first.
    FUZZ_CHECK(header.width == w && header.height == -h && header.bitCount == 24);
    FUZZ_CHECK(header.sizeImage == stride * static_cast<std::uint32_t>(h));
    FUZZ_CHECK(pixels != nullptr);
    const auto* rows = static_cast<const std::uint8_t*>(pixels);
    touchBytes(rows, header.sizeImage);
    for (std::int32_t j = 0; j < h; ++j) {
        for (std::uint32_t k = 3u * static_cast<std::uint32_t>(w); k < stride; ++k) {
            FUZZ_CHECK(rows[static_cast<std::size_t>(j) * stride + k] == 0);
        }
    }
    // Deleted only after the last read through rows, and the deletion must itself report success.
    FUZZ_CHECK(deleteObject(bitmap));
}

}  // namespace gamekit::fuzz
