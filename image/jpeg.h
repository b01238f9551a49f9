// JPEG pictures, decoded through libjpeg from a whole stream in memory into a pixel block of
// the picture's own, top row first: red, green, blue for colour files, one byte for grey ones.
#pragma once

#include <cstdint>

#include "image/image.h"

namespace gamekit {

class JpegImage : public Image {
  public:
    JpegImage();
    ~JpegImage() override;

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
};

}  // namespace gamekit
