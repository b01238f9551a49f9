// Picture files built in the tests: TGA files field by field, JPEG streams made with libjpeg's
// compression side, and libjpeg's own decode of a stream to compare pixels against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamekit::testing {

using Bytes = std::vector<std::uint8_t>;

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);
Bytes concat(Bytes first, const Bytes& second);

// The 18 header bytes of a TGA file, field by field.
struct TgaFields {
    std::uint8_t identifierLength = 0;
    std::uint8_t mapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t mapFirst = 0;
    std::uint16_t mapLength = 0;
    std::uint8_t mapEntryBits = 0;
    std::uint16_t xOrigin = 0;
    std::uint16_t yOrigin = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t bits = 24;
    std::uint8_t descriptor = 0x08;
};

Bytes tgaHeader(const TgaFields& fields);

// The header followed by the colour map (when not empty) and the pixel bytes.
Bytes tgaFile(const TgaFields& fields, const Bytes& colourMap, const Bytes& pixels);

// Header fields of an 8-bit colour-mapped file (type 1, map type 1, 256 entries of 24 bits).
TgaFields colourMappedFields(std::uint16_t width, std::uint16_t height);

// A map of 256 entries whose entry i is (i, 255 - i, i / 2).
Bytes rampColourMap();

// A whole TGA file of the given depth, descriptor, size and pixels: colour-mapped with
// rampColourMap when mapped, else true colour, or grey (type 3) at 8 bits.
Bytes simpleTga(int bits, std::uint8_t descriptor, int width, int height, const Bytes& pixels,
                bool mapped = false);

// Run-length packets (TGA image types 9 to 11) over stored pixels of pixelBytes each: runs of
// equal pixels as repeat packets, the rest as raw packets of up to 128, letting packets run on
// across rows as GIMP's do.
Bytes runLengthEncoded(const Bytes& stored, int pixelBytes);

// A block of exactly the bytes' size from std::malloc, for loadMemory (TgaImage frees it).
std::uint8_t* heapBlock(const Bytes& bytes);

// Deterministic pixels with some detail: components bytes a pixel, rows top first.
Bytes testPattern(int width, int height, int components);

// A JPEG stream of the pixels: components 1 (grey), 3 (RGB) or 4 (CMYK); anything else is
// written as a stream of that many components of no known colour space. A comment, when not
// empty, goes into a COM marker before the frame (a segment that decoders skip).
Bytes encodeJpeg(const Bytes& pixels, int width, int height, int components,
                 bool progressive = false, int quality = 90, const std::string& comment = "");

// A progressive colour stream of exactly scans scans (4 to 190): the DC of all components in one
// scan, then the AC coefficients of each component in bands of successive coefficients.
Bytes encodeJpegWithScans(const Bytes& pixels, int width, int height, int scans);

// A 16 x 16 stream of exactly `scans` scans whose last scan is preceded by a comment segment
// holding bytes that look like the start of two more: a count of scans must skip segments.
Bytes jpegWithScansBehindAComment(int scans);

// A stream with a restart marker every restartRows rows of blocks (0: none).
Bytes encodeJpegWithRestarts(const Bytes& pixels, int width, int height, int components,
                             int restartRows, bool progressive = false);

// A sequential colour stream of three scans, one a component: decoded from a whole-picture
// buffer of coefficients, as a progressive one is.
Bytes encodeJpegComponentScans(const Bytes& pixels, int width, int height);

// libjpeg's own decode of a stream with its default output settings; ok false when libjpeg
// refused the stream.
struct DecodedJpeg {
    bool ok = false;
    int width = 0;
    int height = 0;
    int components = 0;
    Bytes pixels;
};
DecodedJpeg decodeJpeg(const Bytes& stream);

}  // namespace gamekit::testing
