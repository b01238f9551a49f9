// Uncompressed TGA pictures of 8, 16, 24 or 32 bits per pixel. The picture keeps the whole file
// as it was read and works on its pixels in place.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace gamekit {

inline constexpr int kTgaHeaderBytes = 18;
inline constexpr int kPaletteBytes = 768;  // 256 entries of blue, green, red

// Entry i is (i, i, i): the palette of 8-bit pictures without a colour map.
extern std::uint8_t greyPalette[kPaletteBytes];

class TgaImage : public Image {
  public:
    TgaImage();
    ~TgaImage() override;

    std::int32_t loadFile(const char* name) override;
    std::int32_t loadMemory(std::uint8_t* block, std::int32_t size) override;
    std::int32_t saveFile(const char* name, const void* pixels, std::int32_t bitsPerPixel,
                          std::int32_t width, std::int32_t height) override;
    std::int32_t release() override;
    std::int32_t spareOperation() override;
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

    // Copies the rows out top row first, width bytes a row, row j at destination + j * stride.
    virtual std::int32_t copyRowsTo(void* destination, std::int32_t reserved, std::int32_t stride);
    // The colour map inside data when the picture has one, else greyPalette.
    virtual const std::uint8_t* palette();

    // What the conversions and the dithering read, taken from the header inside data at each
    // call (not from the fields above); for loaded pictures only.
    bool colourMapped() const;               // bit 0 of header byte 1
    bool topRowFirst() const;                // bit 5 of header byte 17; else bottom row first
    const std::uint8_t* pixelStart() const;  // data + 18, plus 768 when colour-mapped
    std::int32_t headerWidth() const;        // header bytes 12 and 13
    std::int32_t headerHeight() const;       // header bytes 14 and 15

    std::uint8_t headerStart[12];
    std::uint8_t descriptor;
};

}  // namespace gamekit
