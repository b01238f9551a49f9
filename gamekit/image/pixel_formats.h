// Inside the image layer: how a picture class's stored depth feeds the conversions. Each
// class keeps its own table of these records; not installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gamekit {

// A depth's bytes, and the packed fields of red, green and blue (convertPixels).
struct PixelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    std::int32_t redBits, redPosition;
    std::int32_t greenBits, greenPosition;
    std::int32_t blueBits, bluePosition;
};

// A depth's bytes and the one field that convertChannel reads.
struct ChannelFormat {
    std::int32_t bitsPerPixel;
    std::int32_t bytesPerPixel;
    std::int32_t fieldBits;
    std::int32_t fieldPosition;
};

// The table's entry for a depth, or null for a depth the class does not convert.
template <typename Format, std::size_t n>
const Format* findFormat(const Format (&formats)[n], std::int32_t bitsPerPixel) {
    for (const Format& format : formats) {
        if (format.bitsPerPixel == bitsPerPixel) return &format;
    }
    return nullptr;
}

}  // namespace gamekit
