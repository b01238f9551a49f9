// Uncompressed TGA pictures of 8, 16, 24 or 32 bits per pixel. The picture keeps the whole file
// as it was read and works on its pixels in place; it also writes TGA files from a caller's
// pixels.
#pragma once

#include <cstdint>

#include "gamekit/image/image.h"

namespace gamekit {

inline constexpr int kTgaHeaderBytes = 18;
inline constexpr int kPaletteBytes = 768;  // 256 entries of blue, green, red

// Where the header's fields lie; the 16-bit ones are little-endian.
inline constexpr int kTgaIdentifierLengthOffset = 0;
inline constexpr int kTgaMapTypeOffset = 1;  // bit 0 set: a colour map follows the header
inline constexpr int kTgaImageTypeOffset = 2;
inline constexpr int kTgaMapLengthOffset = 5;     // 16 bits: the colour map's entries
inline constexpr int kTgaMapEntryBitsOffset = 7;  // bits of a colour map entry
inline constexpr int kTgaWidthOffset = 12;        // 16 bits
inline constexpr int kTgaHeightOffset = 14;       // 16 bits
inline constexpr int kTgaDepthOffset = 16;        // bits per pixel
inline constexpr int kTgaDescriptorOffset = 17;   // bit 5 set: top row first
inline constexpr int kTgaHeaderStartBytes = 12;   // bytes 0 to 11, kept as headerStart

// Entry i is (i, i, i): the palette of 8-bit pictures without a colour map.
extern std::uint8_t greyPalette[kPaletteBytes];

// Whether TgaImage::loadMemory refuses a block of size bytes that begins with these bytes, and
// if so the rule it breaks, as one line of text in reason (cut to capacity; reason may be null).
// Only the first 18 bytes are read, so a file's header and its size are enough to ask.
bool describeTgaRefusal(const std::uint8_t* block, std::int64_t size, char* reason,
                        std::int32_t capacity);

class TgaImage : public Image {
  public:
    TgaImage();
    ~TgaImage() override;

    // The overloads of Image stay callable on the class (the layout record's form).
    using Image::convertPixels;

    // Reads the whole file and loads it as loadMemory does (0, or 1 for a refused block). A
    // missing, empty or unreadable file gives 1 and leaves the picture as it was.
    std::int32_t loadFile(const char* name) override;
    // Frees the previous picture and takes over the block (from std::malloc) in every case: it
    // is the picture's from now on, freed by release, the next load or the destructor. 0 for a
    // supported file: 18 header bytes, identifier length 0, image type 1 (8 bits, with the map),
    // 2 (8, 16, 24 or 32 bits) or 3 (8 bits), width and height above 0, a colour map of 256
    // entries of 24 bits when bit 0 of byte 1 is set, and the whole pixel data. Any other block
    // gives 1: it is freed at once and the picture is empty, with width, height and
    // bitsPerPixel 0; headerStart and descriptor keep their values.
    std::int32_t loadMemory(std::uint8_t* block, std::int32_t size) override;
    // Writes a TGA file of the caller's pixels (bitsPerPixel * width * |height| / 8 bytes, in the
    // caller's row order: top row first for a negative height, which also sets descriptor to
    // 0x20). The header is headerStart, the sizes and descriptor, except that no identifier and
    // no colour map are announced, since neither is written (a picture loaded from a
    // colour-mapped file writes image type 3 for 8 bits, 2 otherwise). 0 when written; 1, and no
    // file, for a width or height magnitude above 65535, a negative width, bits per pixel
    // outside 0 to 255 or null pixels; 1 when the file cannot be opened or written whole.
    std::int32_t saveFile(const char* name, const void* pixels, std::int32_t bitsPerPixel,
                          std::int32_t width, std::int32_t height) override;
    // Frees data and sets it to null; the other fields keep their values. 0.
    std::int32_t release() override;
    std::int32_t spareOperation() override;  // -1
    std::int32_t convertChannel(void* destination, std::int32_t reserved,
                                std::int32_t bytesPerPixel, std::int32_t stride,
                                std::int32_t fieldBits, std::int32_t fieldPosition,
                                std::int32_t width, std::int32_t height) override;
    std::int32_t convertPixels(void* destination, std::int32_t reserved1,
                               std::int32_t bytesPerPixel, std::int32_t stride,
                               std::int32_t redBits, std::int32_t greenBits, std::int32_t blueBits,
                               std::int32_t reserved2, std::int32_t redPosition,
                               std::int32_t greenPosition, std::int32_t bluePosition,
                               std::int32_t reserved3, std::int32_t width,
                               std::int32_t height) override;
    void ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2) override;

    // Copies the first width * height bytes of the pixel data out in rows of width bytes, top
    // row first, row j at destination + j * stride (a whole 8-bit picture). 0; 1, copying
    // nothing, on an empty picture. The reserved argument is ignored.
    virtual std::int32_t copyRowsTo(void* destination, std::int32_t reserved, std::int32_t stride);
    // The 768 bytes of the colour map inside data when the picture has one, else greyPalette.
    virtual const std::uint8_t* palette();

    // What the conversions and the dithering read, taken from the header inside data at each
    // call (not from the fields above). On an empty picture: false, false, null, 0 and 0.
    bool colourMapped() const;               // bit 0 of header byte 1
    bool topRowFirst() const;                // bit 5 of header byte 17; else bottom row first
    const std::uint8_t* pixelStart() const;  // data + 18, plus 768 when colour-mapped
    std::int32_t headerWidth() const;        // header bytes 12 and 13
    std::int32_t headerHeight() const;       // header bytes 14 and 15

    std::uint8_t headerStart[kTgaHeaderStartBytes];
    std::uint8_t descriptor;
};

}  // namespace gamekit
