// The picture interface: every picture is a TgaImage or a JpegImage behind Image, made by
// createImageForFile and destroyed by deleting it through an Image pointer. Operations return
// a status: kImageDone, kImageFailed (cannot be read or decoded) or kImageUnsupported.
#pragma once

#include <cstdint>

#include "gamekit/image/convert.h"

namespace gamekit {

inline constexpr std::int32_t kImageDone = 0;
inline constexpr std::int32_t kImageFailed = 1;
inline constexpr std::int32_t kImageUnsupported = -1;

// The longest picture name createImageForFile takes: 1023 characters and the NUL.
inline constexpr std::int32_t kPictureNameBytes = 1024;

class Image {
  public:
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Frees nothing: each class frees its own data.
    virtual ~Image();

    virtual std::int32_t loadFile(const char* name);
    // The block holds a whole picture file. TgaImage takes it over (and frees it with
    // std::free); JpegImage only reads it.
    virtual std::int32_t loadMemory(std::uint8_t* block, std::int32_t size);
    virtual std::int32_t saveFile(const char* name, const void* pixels, std::int32_t bitsPerPixel,
                                  std::int32_t width, std::int32_t height);
    virtual std::int32_t release();
    virtual std::int32_t spareOperation();

    // Fills one field of every destination pixel with the picture's pixels scaled by a box
    // filter; a negative width or height stands for the picture's own. Bits outside the field
    // keep their values.
    virtual std::int32_t convertChannel(void* destination, std::int32_t reserved,
                                        std::int32_t bytesPerPixel, std::int32_t stride,
                                        std::int32_t fieldBits, std::int32_t fieldPosition,
                                        std::int32_t width, std::int32_t height);

    // The same for the red, green and blue fields.
    virtual std::int32_t convertPixels(void* destination, std::int32_t reserved1,
                                       std::int32_t bytesPerPixel, std::int32_t stride,
                                       std::int32_t redBits, std::int32_t greenBits,
                                       std::int32_t blueBits, std::int32_t reserved2,
                                       std::int32_t redPosition, std::int32_t greenPosition,
                                       std::int32_t bluePosition, std::int32_t reserved3,
                                       std::int32_t width, std::int32_t height);

    // convertPixels into a layout record (convert.h): the record's bytes per pixel and its red,
    // green and blue fields, the reserved arguments 0. Its alpha field is not written (a
    // picture's alpha goes there with convertChannel). Returns what that call returns. Not
    // virtual: every class converts through its own convertPixels.
    std::int32_t convertPixels(void* destination, std::int32_t stride, const PixelLayout& layout,
                               std::int32_t width, std::int32_t height);

    // Reduces bytes 0, 1 and 2 of each pixel to the given bit counts, in place, with serpentine
    // error diffusion.
    virtual void ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2);

    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    std::uint8_t* data = nullptr;  // the picture's heap block, freed by its class
};

// A new, empty picture of the class that the name asks for (".tga" is looked for before
// ".jpg", anywhere in the lower-cased name), or null: also for a null name, a name of
// kPictureNameBytes or more with its NUL, and a failed allocation. The caller deletes the picture.
Image* createImageForFile(const char* name);

}  // namespace gamekit
