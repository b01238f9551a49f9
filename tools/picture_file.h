// Picture files as the tool reads them: every TGA file that paint programs write (run-length
// encoded, colour maps of any size and entry depth, identifiers, alpha), JPEG, and PNG through
// libpng. What the framework's own classes read goes to them unchanged; the rest is decoded here
// into a block that TgaImage reads, so every later step is the framework's. The header is
// checked before any pixel is read, so a file that claims a huge picture costs nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gamekit/image/image.h"
#include "gamekit/image/jpeg.h"

namespace gamekit::cli {

enum class PictureKind { kUnknown, kTga, kJpeg, kPng };

// By the name's extension (.tga, .jpg, .jpeg, .png, in any letter case); else by the framework's
// rule (".tga", then ".jpg", anywhere in the name); else kUnknown.
PictureKind pictureKindOfName(const std::string& name);

// By the file's content where it tells: the PNG and JPEG signatures. TGA files have none: a
// file name (the path's last part) that the game's rule reads as TGA (".tga" anywhere in it)
// is one, and other names go by pictureKindOfName. A file that cannot be read goes by its name.
PictureKind pictureKindOfFile(const std::string& path);

// The class that the game's createImageForFile makes for the path's file name: "TgaImage",
// "JpegImage", or null when it makes none.
const char* gameClassOfName(const std::string& path);

// The most the tool reads: sides of 32767 pixels, which the conversions' fixed point takes,
// and 128 Mi pixels, half a gigabyte at 4 bytes a pixel.
inline constexpr std::int64_t kMaxPictureSide = 32767;
inline constexpr std::int64_t kMaxPicturePixels = std::int64_t{128} << 20;

// The most that the pixels of a picture read take, unless the caller allows more (the tool's
// --allow-large): a file of a few megabytes may claim a picture of half a gigabyte, which a
// run-length or PNG stream fills from those few bytes.
inline constexpr std::int64_t kDecodeBoundBytes = std::int64_t{256} << 20;

// Why a PNG file is refused, read or written, by a tool built without libpng
// (GAMEKIT_TOOL_PNG off).
inline constexpr char kNoPngSupport[] = "PNG pictures are not supported by this build";

struct PictureFile {
    std::unique_ptr<Image> picture;  // a loaded TgaImage or JpegImage
    PictureKind kind = PictureKind::kUnknown;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 0;  // bits per pixel of the file: channels times bits a channel
    // The picture is a 32-bit TgaImage whose fourth byte is the file's alpha.
    bool alpha = false;
    // A JPEG file of four components: "CMYK" or "YCCK" (null for others). The tool turns its
    // pixels into red, green and blue; the framework's class hands the four through as they are.
    const char* inkModel = nullptr;
    // What the JPEG decoder said of a stream that it decoded all the same (one cut short).
    std::string decoderWarning;
    // When the framework's class would refuse the file as it is: the rule it breaks.
    std::string frameworkRefusal;
    // The bytes of the block that a read of the pixels makes (0 when not known from the header).
    std::int64_t decodedBytes = 0;
};

// Reads the picture of the host path; false with the reason (without the path) in *error. A
// picture whose block would take more than kDecodeBoundBytes is refused from its header,
// unless allowLarge.
bool readPictureFile(const std::string& path, PictureFile* file, std::string* error,
                     bool allowLarge = false);

// What readPictureFile would report of the file, without making the picture: nothing of the
// picture's size is allocated. The header gives kind, size and bits; a TGA file's pixel data
// is walked in place to find what would refuse it, a PNG or JPEG file's is not decoded.
bool readPictureHeader(const std::string& path, PictureFile* file, std::string* error);

// Why a picture of the size, whose pixels take the bytes, is not made without an allowance;
// empty when it is within kDecodeBoundBytes. what: "decoded", "as a screen bitmap".
std::string boundProblem(std::int64_t width, std::int64_t height, std::int64_t bytes,
                         const char* what);

// A JPEG file's kind, size and bits from its header alone: nothing of its pixels is decoded.
// False with the reason, as readPictureFile gives it.
bool readJpegFileHeader(const std::string& path, PictureFile* file, std::string* error);

// A JPEG file decoded a row at a time into the sink (decodeJpegRowsAsBgr), read a piece at a
// time, with readPictureFile's refusals: nothing of the picture's size is held. kImageDone;
// kImageFailed with the reason in *error; kImageUnsupported when the sink stopped the decode,
// and for a picture of four components, which only readPictureFile turns into red, green,
// blue. What the decoder said of a stream that it decoded all the same goes into *warning.
std::int32_t readJpegFileRows(const std::string& path, const BgrRowSink& sink, std::string* error,
                              std::string* warning = nullptr);

// The EXIF orientation of a JPEG file (1 to 8: 1 upright, 2 mirrored, 3 turned half round, 4
// upside down, 5 to 8 with rows and columns swapped, 6 to be turned a quarter clockwise, 8
// anticlockwise); 1 when the file has none or cannot be read.
int jpegOrientation(const std::string& path);

// The name of a kind in messages and in `picture info`: tga, jpeg, png.
const char* pictureKindName(PictureKind kind);

}  // namespace gamekit::cli
