// Fuzz target for the tool's own picture reader (readPictureFile): TGA files of every kind it
// decodes itself (run-length encoded types 9, 10 and 11, colour maps of any length, first entry
// and entry depth, 16-bit indices, identifiers, grey with alpha, both row and column orders) or
// hands to the picture class, and PNG files through libpng's transformations. The input is the
// file: one that begins with the PNG signature is named .png, any other .tga. Every chunk of a
// PNG input gets its right CRC before it is written, so that mutations reach libpng's parsing
// instead of its checksum test. Pictures between kMaxReadPixels and the reader's own bounds are
// skipped, so that the time goes to parsing, not to filling blocks; larger claims are kept,
// since the reader refuses them from the header alone.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "gamekit/image/image.h"
#include "gamekit/image/tga.h"
#include "tools/picture_file.h"

namespace {

using namespace gamekit::fuzz;
using gamekit::cli::PictureFile;
using gamekit::cli::PictureKind;

constexpr std::int64_t kMaxReadPixels = 256 * 256;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t readBig32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void writeBig32(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The CRC-32 of PNG chunks (and zlib's): reflected, polynomial 0xEDB88320.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
    static const std::vector<std::uint32_t> table = [] {
        std::vector<std::uint32_t> t(256);
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) c = table[(c ^ bytes[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

bool isPng(const std::vector<std::uint8_t>& file) {
    return file.size() >= sizeof kPngSignature &&
           std::memcmp(file.data(), kPngSignature, sizeof kPngSignature) == 0;
}

// Mends the CRC of every whole chunk, and gives the size of the first IHDR chunk before any
// IDAT: what libpng allocates for (0 x 0 when there is none, which libpng refuses).
void mendPngChunks(std::vector<std::uint8_t>& file, std::int64_t* width, std::int64_t* height) {
    *width = *height = 0;
    bool sized = false;
    std::size_t at = sizeof kPngSignature;
    while (at + 12 <= file.size()) {
        const std::uint32_t length = readBig32(&file[at]);
        if (length > file.size() - at - 12) break;
        const std::uint8_t* type = &file[at + 4];
        if (!sized && std::memcmp(type, "IDAT", 4) == 0) sized = true;
        if (!sized && std::memcmp(type, "IHDR", 4) == 0 && length >= 8) {
            *width = readBig32(&file[at + 8]);
            *height = readBig32(&file[at + 12]);
            sized = true;
        }
        writeBig32(&file[at + 8 + length], crc32(type, length + 4));
        at += 12 + std::size_t{length};
    }
}

// Whether the reader would fill a block of this size rather than refuse it from its header.
bool costlyToRead(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1) return false;
    if (width > gamekit::cli::kMaxPictureSide || height > gamekit::cli::kMaxPictureSide) {
        return false;
    }
    const std::int64_t pixels = width * height;
    return pixels > kMaxReadPixels && pixels <= gamekit::cli::kMaxPicturePixels;
}

// A picture read: what the reader reports agrees with the picture it made, and every byte of
// its block (palette and pixels) is read.
void checkRead(const PictureFile& file, PictureKind kind) {
    FUZZ_CHECK(file.kind == kind);
    FUZZ_CHECK(file.picture != nullptr);
    auto* picture = dynamic_cast<gamekit::TgaImage*>(file.picture.get());
    FUZZ_CHECK(picture != nullptr);
    FUZZ_CHECK(picture->width == file.width && picture->height == file.height);
    FUZZ_CHECK(picture->width == picture->headerWidth());
    FUZZ_CHECK(picture->height == picture->headerHeight());
    FUZZ_CHECK(picture->width > 0 && picture->height > 0);
    FUZZ_CHECK(picture->width <= gamekit::cli::kMaxPictureSide);
    FUZZ_CHECK(picture->height <= gamekit::cli::kMaxPictureSide);
    const std::int32_t bits = picture->bitsPerPixel;
    FUZZ_CHECK(bits == 8 || bits == 16 || bits == 24 || bits == 32);
    // Alpha comes as the fourth byte of a 32-bit picture, and every 32-bit picture has it.
    FUZZ_CHECK(file.alpha == (bits == 32));
    touchBytes(picture->palette(), gamekit::kPaletteBytes);
    touchBytes(picture->pixelStart(), static_cast<std::size_t>(picture->width) *
                                          static_cast<std::size_t>(picture->height) *
                                          static_cast<std::size_t>(bits / 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    const bool png = isPng(file);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (png) {
        mendPngChunks(file, &width, &height);
    } else if (size >= gamekit::kTgaHeaderBytes) {
        width = data[12] | data[13] << 8;
        height = data[14] | data[15] << 8;
    }
    if (costlyToRead(width, height)) return 0;

    const std::string path = scratchPath(png ? "input.png" : "input.tga");
    writeScratchFile(path, file.data(), file.size());
    PictureFile picture;
    std::string error;
    if (gamekit::cli::readPictureFile(path, &picture, &error)) {
        checkRead(picture, png ? PictureKind::kPng : PictureKind::kTga);
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(picture.picture == nullptr);
    }
    return 0;
}
