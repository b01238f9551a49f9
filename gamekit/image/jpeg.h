// JPEG pictures, decoded through libjpeg from a whole stream in memory into a pixel block of
// the picture's own, top row first: red, green, blue for colour files, one byte for grey ones.
//
// Four-component files (CMYK, and YCCK, which libjpeg turns into CMYK) are handed through raw:
// the picture is 32 bits a pixel holding libjpeg's C, M, Y and K bytes as the file has them
// (Adobe's encoders store them inverted), with no conversion to red, green and blue. The
// conversions, the dithering and decodeJpegAsBgr read bytes 0, 1 and 2 as red, green and blue
// and byte 3 as a fourth channel, so such a picture comes out in false colours unless its
// caller converts the bytes first (`gamekit picture` does, before the picture is made).
#pragma once

#include <cstddef>
#include <cstdint>

#include "gamekit/image/image.h"

namespace gamekit {

// The largest picture decoded, in samples (width * height * components, one byte each): 64 Mi,
// a 4K colour picture more than twice over and far beyond any screen the framework draws on.
// A few bytes of stream can announce a picture of 65500 x 65500 pixels; without this bound
// such a stream would make a decode allocate gigabytes and spend minutes on made-up rows.
inline constexpr std::int64_t kMaxJpegSamples = std::int64_t{64} << 20;

// The most scans a stream may have. Encoders write about 10 (libjpeg's progression) to a few
// dozen; every scan of a progressive stream walks the whole picture, so a small stream of
// thousands of empty scans would cost time out of all proportion to its size.
inline constexpr int kMaxJpegScans = 100;

class JpegImage : public Image {
  public:
    JpegImage();
    ~JpegImage() override;

    // The overloads of Image stay callable on the class (the layout record's form).
    using Image::convertPixels;

    // Reads the whole file, decodes it as loadMemory does and frees the block. 1 for a missing,
    // empty or unreadable file, leaving the picture as it was.
    std::int32_t loadFile(const char* name) override;
    // Frees the previous pixels and decodes the block, which stays the caller's and is only
    // read. 0 when decoded: width, height, bitsPerPixel (8, 24 or 32) and data (rows top first,
    // no gaps) describe the picture. 1 after libjpeg's message on standard error: for a block
    // that is no JPEG stream or a damaged one, a picture of other than 1, 3 or 4 components,
    // one beyond kMaxJpegSamples or kMaxJpegScans, or no memory for the pixels. When the
    // failure came before the size was known data is null and the fields are unchanged;
    // otherwise the fields describe the new picture and data holds the rows decoded before it.
    // A stream that ends early decodes as if it ended there (libjpeg warns), returning 0.
    std::int32_t loadMemory(std::uint8_t* block, std::int32_t size) override;
    std::int32_t saveFile(const char* name, const void* pixels, std::int32_t bitsPerPixel,
                          std::int32_t width, std::int32_t height) override;  // -1, no file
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
};

// Where decodeJpegAsBgr puts the rows. Asked once, as soon as the picture's size is known, for
// the memory of the first row and the distance in bytes between the starts of two rows (at
// least 3 * width); null stops the decode.
struct BgrRowsTarget {
    std::uint8_t* (*firstRow)(void* context, std::int32_t width, std::int32_t height,
                              std::size_t* stride);
    void* context;
};

// Decodes the block as JpegImage::loadMemory does (the same limits, messages and end of a
// stream cut short), but straight into rows of blue, green and red bytes, top row first: the
// bytes that convertPixels of the loaded picture writes at its own size into 3 bytes a pixel
// with red, green and blue at bits 16, 8 and 0, and without a pixel block of the picture's own.
// The bytes of a row past its pixels are set to 0. *width and *height receive the size as soon
// as it is known and keep their values before. 0 when decoded; 1 after libjpeg's message, with
// every row not decoded set to 0 when the failure came after the size was known; -1, without a
// message, when the target gave no memory.
std::int32_t decodeJpegAsBgr(const std::uint8_t* block, std::int32_t size,
                             const BgrRowsTarget& target, std::int32_t* width,
                             std::int32_t* height);

// Where the streamed calls below read a stream: at most count bytes into bytes, and how many
// were read; 0 at the end of the stream, -1 when it cannot be read (the call then fails with a
// message, as for a damaged stream).
struct JpegReader {
    long (*read)(void* context, std::uint8_t* bytes, std::size_t count);
    void* context;
};

// Where decodeJpegRowsAsBgr hands the rows. start is called once, as soon as the size is known;
// row then once a row, top row first, with the row's 3 * width bytes of blue, green and red,
// valid until the next call. Either returning false stops the decode.
struct BgrRowSink {
    bool (*start)(void* context, std::int32_t width, std::int32_t height);
    bool (*row)(void* context, const std::uint8_t* bgr);
    void* context;
    // Where the next row is to be decoded (at least 3 * width bytes), asked before each row,
    // which row() then gets at that place: for a sink that keeps rows, spared a copy. Null: the
    // rows are decoded into the decode's own memory.
    std::uint8_t* (*place)(void* context) = nullptr;
};

// decodeJpegAsBgr of a stream read piece by piece, each row handed on as soon as it is decoded:
// the same rows, limits, messages and end of a stream cut short, holding nothing of the
// picture's size but what libjpeg itself keeps (the coefficients of a progressive or
// multi-scan stream, which it needs whole before the first row). 0 when every row was handed
// on; 1 after libjpeg's message, the rows handed on so far being all there is; -1, without a
// message, when the sink stopped it.
std::int32_t decodeJpegRowsAsBgr(const JpegReader& reader, const BgrRowSink& sink,
                                 std::int32_t* width, std::int32_t* height);

// readJpegHeader of a stream read piece by piece, reading no further than it needs: the header
// up to the first scan, and only for a stream that a decode reads in more than one scan
// (progressive, or a first scan of fewer components than the frame) the rest of it, walked a
// piece at a time, to count its scans. A stream whose first scan holds every component is
// decoded in that one scan, which leaves nothing further to count.
std::int32_t readJpegStreamHeader(const JpegReader& reader, std::int32_t* width,
                                  std::int32_t* height, std::int32_t* bitsPerPixel);

// Reads the block's header only, with the checks of a load that come before any pixel is
// decoded (the component count, kMaxJpegSamples) and kMaxJpegScans, the scans counted by their
// markers, and gives width, height and bitsPerPixel as a load of the block would set them.
// Nothing of the picture's size is allocated, so a picture that this accepts may still find no
// memory when decoded. 0; 1 after libjpeg's message, the fields left as they were.
std::int32_t readJpegHeader(const std::uint8_t* block, std::int32_t size, std::int32_t* width,
                            std::int32_t* height, std::int32_t* bitsPerPixel);

}  // namespace gamekit
