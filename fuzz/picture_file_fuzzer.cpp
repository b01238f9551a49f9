// Fuzz target for the tool's own picture reader (readPictureFile): TGA files of every kind it
// decodes itself (run-length encoded types 9, 10 and 11, colour maps of any length, first entry
// and entry depth, 16-bit indices, identifiers, grey with alpha, both row and column orders) or
// hands to the picture class, and PNG files through libpng's transformations. The input is the
// file: one that begins with the PNG signature is named .png, any other .tga. A run-length
// encoded file that is read is unpacked here as well and written uncompressed, once with an
// identifier, so that the tool decodes it too, and once as the picture class may read it: all
// must give the same picture. Every chunk of a PNG input gets its right CRC before it is
// written, so that mutations reach libpng's parsing instead of its checksum test. Pictures
// between kMaxReadPixels and the reader's own bounds are skipped, so that the time goes to
// parsing, not to filling blocks; larger claims are kept, since the reader refuses them from
// the header alone.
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

// The pixels of a run-length encoded TGA file as stored, unpacked packet by packet (a packet
// may run on into the next row); false when the packets end before the last pixel.
bool unpackPackets(const std::uint8_t* data, std::size_t size, std::size_t pixelBytes,
                   std::int64_t pixels, std::vector<std::uint8_t>* stored) {
    std::size_t at = 0;
    std::int64_t n = 0;
    while (n < pixels && at < size) {
        const std::uint8_t packet = data[at++];
        const std::int64_t count = (packet & 0x7F) + 1;
        const bool repeat = (packet & 0x80) != 0;
        for (std::int64_t k = 0; k < count && n < pixels; ++k, ++n) {
            if (at + pixelBytes > size) return false;
            stored->insert(stored->end(), data + at, data + at + pixelBytes);
            if (!repeat) at += pixelBytes;
        }
        if (repeat) at += pixelBytes;
    }
    return n == pixels;
}

// The picture's pixels top row first, as the tool's decoder gives them: those of a
// colour-mapped picture of the class's looked up in its map.
std::vector<std::uint8_t> topFirstPixels(gamekit::TgaImage& picture) {
    const std::size_t width = static_cast<std::size_t>(picture.width);
    const std::size_t height = static_cast<std::size_t>(picture.height);
    const std::size_t bytes = static_cast<std::size_t>(picture.bitsPerPixel / 8);
    const std::uint8_t* map = picture.colourMapped() ? picture.palette() : nullptr;
    std::vector<std::uint8_t> pixels;
    for (std::size_t i = 0; i < height; ++i) {
        const std::size_t row = picture.topRowFirst() ? i : height - 1 - i;
        const std::uint8_t* stored = picture.pixelStart() + row * width * bytes;
        if (map == nullptr) {
            pixels.insert(pixels.end(), stored, stored + width * bytes);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            pixels.insert(pixels.end(), map + 3 * stored[x], map + 3 * stored[x] + 3);
        }
    }
    return pixels;
}

// The run-length encoded file read, written again uncompressed (type 1, 2 or 3) with the same
// header, identifier and map: the tool must read the same picture from it. With an identifier
// added the tool decodes that file as well; without one, a file that the picture class reads
// goes to the class. The class takes a map's first entry for index 0 whatever the header says
// its first entry is, so such maps are compared through the decoder alone.
void checkUncompressedTwin(const std::vector<std::uint8_t>& file, const PictureFile& read,
                           bool addIdentifier) {
    const std::uint8_t* header = file.data();
    const std::size_t identifier = header[0];
    const std::size_t entryBytes = (header[7] + 7) / 8;
    const bool mapped = header[1] == 1;
    const std::size_t mapFirst = header[3] | header[4] << 8;
    const std::size_t mapBytes = mapped ? (header[5] | header[6] << 8) * entryBytes : 0;
    if (!addIdentifier && (identifier != 0 || (mapped && mapFirst != 0))) return;
    const std::size_t pixelStart = gamekit::kTgaHeaderBytes + identifier + mapBytes;
    const std::int64_t pixels = std::int64_t{read.width} * read.height;
    std::vector<std::uint8_t> twin(file.begin(), file.begin() + pixelStart);
    twin[2] = static_cast<std::uint8_t>(header[2] - 8);
    if (addIdentifier && identifier == 0) {
        twin[0] = 1;
        twin.insert(twin.begin() + gamekit::kTgaHeaderBytes, 'i');
    }
    FUZZ_CHECK(pixelStart <= file.size());
    FUZZ_CHECK(unpackPackets(file.data() + pixelStart, file.size() - pixelStart,
                             (header[16] + 7) / 8, pixels, &twin));

    const std::string path = scratchPath("twin.tga");
    writeScratchFile(path, twin.data(), twin.size());
    PictureFile again;
    std::string error;
    FUZZ_CHECK(gamekit::cli::readPictureFile(path, &again, &error));
    auto* first = static_cast<gamekit::TgaImage*>(read.picture.get());
    auto* second = dynamic_cast<gamekit::TgaImage*>(again.picture.get());
    FUZZ_CHECK(second != nullptr);
    FUZZ_CHECK(second->width == first->width && second->height == first->height);
    FUZZ_CHECK(again.alpha == read.alpha);
    FUZZ_CHECK(topFirstPixels(*second) == topFirstPixels(*first));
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
        if (!png && data[2] >= 9) {
            checkUncompressedTwin(file, picture, true);
            checkUncompressedTwin(file, picture, false);
        }
    } else {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(picture.picture == nullptr);
    }
    return 0;
}
