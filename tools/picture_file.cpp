#include "tools/picture_file.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "tools/cli.h"
#include "tools/host.h"
#include "tools/png_library.h"

namespace gamekit::cli {
namespace {

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kJpegSignature[3] = {0xFF, 0xD8, 0xFF};
// 4 x 1,048,576 = 4,194,304 bytes. A JPEG file longer than this has its size checked from its
// first bytes before the rest is read.
constexpr std::int64_t kJpegHeaderProbe = std::int64_t{4} << 20;

// Written into the blocks made here: uncompressed, top row first, the alpha bits announced.
constexpr std::uint8_t kTypeTrueColour = 2;
constexpr std::uint8_t kTypeGrey = 3;
// These two bits are tested in the descriptor of a file being read; the blocks made here set the
// first and leave the second clear.
constexpr std::uint8_t kTopRowFirst = 0x20;
constexpr std::uint8_t kRightToLeft = 0x10;

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// names stay as they are.
std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool endsWith(const std::string& text, const char* ending) {
    const std::size_t length = std::strlen(ending);
    // The length test comes first because the subtraction is unsigned: a one-letter name against
    // ".tga" would wrap to a huge position.
    return text.size() >= length && text.compare(text.size() - length, length, ending) == 0;
}

// Low byte first: 0x80, 0x02 gives 0x0280 = 640. The bytes are unsigned, so the result lies
// between 0 and 65535 and is not negative.
std::int32_t read16(const std::uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Why the tool does not read a picture of this size, or the empty string.
std::string sizeProblem(std::int64_t width, std::int64_t height) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    // Header fields may be zero, and the later divisions by the width and the block sizes rely on
    // both sides being at least 1.
    if (width < 1 || height < 1) return size + ": a picture has at least one pixel a side";
    if (width > kMaxPictureSide || height > kMaxPictureSide) {
        return size + ", past the largest picture read: " + std::to_string(kMaxPictureSide) +
               " pixels a side";
    }
    // Both sides are bounded by now, and the product is taken in 64 bits, so it cannot overflow.
    if (width * height > kMaxPicturePixels) {
        return size +
               ", past the largest picture read: " + std::to_string(kMaxPicturePixels >> 20) +
               " Mi pixels";
    }
    // Callers take the empty string as leave to go on, and any other text as the error message.
    return "";
}

// How far a read goes: the header (and a walk of TGA pixel data), or the whole picture.
struct ReadMode {
    bool pixels = true;
    bool allowLarge = false;
};

// False with the reason when the picture's block is past the bound that the mode keeps.
bool withinBound(const PictureFile& file, const ReadMode& mode, std::string* error) {
    if (mode.allowLarge) return true;
    *error = boundProblem(file.width, file.height, file.decodedBytes, "decoded");
    return error->empty();
}

// Hands a whole uncompressed TGA block to a new TgaImage.
bool loadBlock(std::uint8_t* block, std::int64_t size, PictureFile* file, std::string* error) {
    // Takes over block: callers do not free it after this call, whatever is returned. On success
    // the picture is moved into file; on failure file->picture is left as it was.
    auto picture = std::make_unique<TgaImage>();
    // The size is tested before the cast, so that loadMemory is not given a truncated length.
    if (size > std::numeric_limits<std::int32_t>::max() ||
        picture->loadMemory(block, static_cast<std::int32_t>(size)) != kImageDone) {
        // Freed here only when loadMemory was not called at all; once it has been called, the
        // block is no longer this function's to free.
        if (size > std::numeric_limits<std::int32_t>::max()) std::free(block);
        *error = "the picture layer refuses the decoded picture";
        return false;
    }
    file->picture = std::move(picture);
    return true;
}

// A block of an uncompressed, top-row-first TGA file of the size and depth, pixels not set.
std::uint8_t* newBlock(std::int32_t width, std::int32_t height, int bits, std::int64_t* size) {
    *size = kTgaHeaderBytes + std::int64_t{width} * height * (bits / 8);
    // Huge pages where the system grants them: every byte is written before the class reads it.
    auto* block = static_cast<std::uint8_t*>(allocatePixelBlock(static_cast<std::size_t>(*size)));
    // Nothing is held at this point, so callers only report the lack of memory. A block that is
    // returned belongs to the caller until loadBlock takes it.
    if (block == nullptr) return nullptr;
    // Only the header is cleared, which leaves the identifier length and map type at zero. Callers
    // must write each pixel before handing the block on.
    std::memset(block, 0, kTgaHeaderBytes);
    block[2] = bits == 8 ? kTypeGrey : kTypeTrueColour;
    // Sixteen-bit fields are stored low byte first: a width of 640 becomes 0x80 here and 0x02 in
    // the next byte. The callers' size checks come first.
    block[12] = static_cast<std::uint8_t>(width & 0xFF);
    block[13] = static_cast<std::uint8_t>(width >> 8);
    block[14] = static_cast<std::uint8_t>(height & 0xFF);
    block[15] = static_cast<std::uint8_t>(height >> 8);
    block[16] = static_cast<std::uint8_t>(bits);
    // The low four bits give the number of alpha bits: 32-bit pixels get 0x20 | 8 = 0x28, the
    // other depths 0x20.
    block[17] = static_cast<std::uint8_t>(kTopRowFirst | (bits == 32 ? 8 : 0));
    return block;
}

// ---- TGA ---------------------------------------------------------------------------------

struct TgaLayout {
    // Members follow the order of the header's bytes, leaving out the origin in bytes 8 to 11.
    // readTga fills them by position, so a member moved here must be moved there too.
    int identifierLength;
    int mapType;
    int type;
    // The index that the first stored entry stands for; pixel indices below it have no entry.
    std::int32_t mapFirst;
    std::int32_t mapLength;
    int mapBits;
    std::int32_t width;
    std::int32_t height;
    int depth;
    std::uint8_t descriptor;
};

// What a stored pixel holds, apart from how it is packed: types 1 and 9 are both kMapped, and rle_
// tells them apart.
enum class TgaKind { kMapped, kTrueColour, kGrey };

// A TGA file that the framework's class refuses, decoded here: run-length encoded (types 9, 10
// and 11), colour maps of any length and of entries of 15, 16, 24 or 32 bits, 16-bit indices,
// identifiers, 15-bit pixels and grey with alpha. The result is 8-bit grey, or 16, 24 or 32
// bits of true colour (32 when the file has alpha), which the class reads.
class TgaDecoder {
  public:
    TgaDecoder(HostInput& input, const TgaLayout& layout) : input_(input), layout_(layout) {}

    // With mode.pixels clear, everything short of making the picture: the pixel data is read
    // and walked, each pixel written over one scratch pixel.
    bool decode(PictureFile* file, const ReadMode& mode, std::string* error) {
        if (!check(error)) return false;
        const std::int64_t mapStart = kTgaHeaderBytes + layout_.identifierLength;
        const int entryBytes = (layout_.mapBits + 7) / 8;
        const std::int64_t mapBytes =
            layout_.mapType == 1 ? std::int64_t{layout_.mapLength} * entryBytes : 0;
        const std::int64_t pixelStart = mapStart + mapBytes;
        if (pixelStart > input_.size()) {
            *error = "the file ends inside its identifier or colour map";
            return false;
        }
        if (kind_ == TgaKind::kMapped) {
            map_.resize(static_cast<std::size_t>(mapBytes));
            if (!input_.read(mapStart, map_.data(), map_.size())) {
                *error = "cannot be read: " + errnoText();
                return false;
            }
        }
        const std::int64_t pixels = std::int64_t{layout_.width} * layout_.height;
        // A packet holds at least one pixel and costs at most one byte more than its pixels.
        const std::int64_t most = rle_ ? pixels * (pixelBytes_ + 1) : pixels * pixelBytes_;
        const std::int64_t available = input_.size() - pixelStart;
        if (!rle_ && available < most) {
            *error = std::to_string(input_.size()) + " bytes, fewer than the " +
                     std::to_string(pixelStart + most) + " that its header announces";
            return false;
        }
        // A packet gives at most 128 pixels for its byte and one pixel: a file too short for the
        // fewest packets is refused before the picture's block is taken.
        const std::int64_t fewest = (pixels + 127) / 128 * (pixelBytes_ + 1);
        if (rle_ && available < fewest) {
            *error = std::to_string(input_.size()) + " bytes, fewer than the " +
                     std::to_string(pixelStart + fewest) + " that its header's " +
                     std::to_string(layout_.width) + " x " + std::to_string(layout_.height) +
                     " pixels take even run-length encoded";
            return false;
        }
        file->decodedBytes = kTgaHeaderBytes + pixels * (outBits_ / 8);
        if (mode.pixels && !withinBound(*file, mode, error)) return false;
        // Uncompressed pixels of true colour or grey, all there, cannot be wrong.
        if (!mode.pixels && !rle_ && kind_ != TgaKind::kMapped) {
            file->alpha = outBits_ == 32;
            return true;
        }
        // Walked a piece at a time: nothing of the pixel data's size is held.
        dataStart_ = pixelStart;
        dataSize_ = static_cast<std::size_t>(available < most ? available : most);
        if (!mode.pixels) {
            file->alpha = outBits_ == 32;
            return unpack(nullptr, error);
        }
        std::int64_t size = 0;
        std::uint8_t* block = newBlock(layout_.width, layout_.height, outBits_, &size);
        if (block == nullptr) {
            *error = "not enough memory for the picture";
            return false;
        }
        if (!unpack(block + kTgaHeaderBytes, error)) {
            std::free(block);
            return false;
        }
        file->alpha = outBits_ == 32;
        return loadBlock(block, size, file, error);
    }

  private:
    bool check(std::string* error) {
        const TgaLayout& l = layout_;
        if (l.mapType > 1) {
            *error = "colour-map type " + std::to_string(l.mapType) + "; 0 (none) and 1 are read";
            return false;
        }
        // The encoded types are the plain ones plus 8. Other values above 9 also set this, but the
        // switch refuses them.
        rle_ = l.type >= 9;
        switch (l.type) {
            case 1:
            case 9:
                kind_ = TgaKind::kMapped;
                break;
            case 2:
            case 10:
                kind_ = TgaKind::kTrueColour;
                break;
            case 3:
            case 11:
                kind_ = TgaKind::kGrey;
                break;
            default:
                *error = "image type " + std::to_string(l.type) +
                         "; types 1 (colour-mapped), 2 (true colour), 3 (grey) and their "
                         "run-length encoded forms 9, 10 and 11 are read";
                return false;
        }
        const std::string bits = std::to_string(l.depth) + " bits per pixel";
        if (kind_ == TgaKind::kMapped) {
            // A map length of zero passes here; put then refuses the first index it meets, since
            // no index is below that length.
            if (l.mapType != 1) {
                *error = "image type " + std::to_string(l.type) + " without a colour map";
                return false;
            }
            if (l.depth != 8 && l.depth != 16) {
                *error = "a colour-mapped picture of " + bits + "; 8 and 16 are read";
                return false;
            }
            if (l.mapBits != 15 && l.mapBits != 16 && l.mapBits != 24 && l.mapBits != 32) {
                *error = "colour-map entries of " + std::to_string(l.mapBits) +
                         " bits; 15, 16, 24 and 32 are read";
                return false;
            }
            // Entries of 15 and 16 bits are widened to 24, so their top bit is dropped; only
            // 32-bit entries bring alpha.
            outBits_ = l.mapBits == 32 ? 32 : 24;
        } else if (kind_ == TgaKind::kTrueColour) {
            if (l.depth != 15 && l.depth != 16 && l.depth != 24 && l.depth != 32) {
                *error = "a true-colour picture of " + bits + "; 15, 16, 24 and 32 are read";
                return false;
            }
            // Pixels of 15 bits already occupy two bytes, so calling them 16-bit lets put copy
            // them unchanged.
            outBits_ = l.depth == 15 ? 16 : l.depth;
        } else {
            if (l.depth != 8 && l.depth != 16) {
                *error = "a grey picture of " + bits + "; 8 and 16 (grey and alpha) are read";
                return false;
            }
            // Grey with alpha has no two-channel form in the output, so it becomes 32 bits with
            // the grey value in three channels.
            outBits_ = l.depth == 8 ? 8 : 32;
        }
        // Bytes of one pixel as stored, which may differ from the output: an 8-bit index takes 1
        // byte here and gives 3 or 4 bytes out.
        pixelBytes_ = (l.depth + 7) / 8;
        return true;
    }

    // One stored pixel into its place in the top-row-first output.
    bool put(const std::uint8_t* in, std::uint8_t* out, std::string* error) {
        switch (kind_) {
            case TgaKind::kTrueColour:
                // For true colour outBits_ / 8 equals pixelBytes_, so this reads exactly one
                // stored pixel.
                std::memcpy(out, in, static_cast<std::size_t>(outBits_ / 8));
                return true;
            case TgaKind::kGrey:
                if (outBits_ == 8) {
                    out[0] = in[0];
                } else {
                    out[0] = out[1] = out[2] = in[0];
                    out[3] = in[1];
                }
                return true;
            case TgaKind::kMapped:
                break;
        }
        // The second byte is read only for 16-bit indices; with 8-bit ones it belongs to the next
        // pixel or lies past the data.
        std::int32_t index = in[0] | (pixelBytes_ == 2 ? in[1] << 8 : 0);
        index -= layout_.mapFirst;
        // With mapFirst 16 and mapLength 16, index 20 becomes entry 4, while 10 becomes -6 and is
        // refused. The message adds mapFirst back to show the index as stored.
        if (index < 0 || index >= layout_.mapLength) {
            *error = "a pixel's index " + std::to_string(index + layout_.mapFirst) +
                     " is outside the colour map (entries " + std::to_string(layout_.mapFirst) +
                     " to " + std::to_string(layout_.mapFirst + layout_.mapLength - 1) + ")";
            return false;
        }
        const int entryBytes = (layout_.mapBits + 7) / 8;
        const std::uint8_t* entry = map_.data() + std::size_t(index) * entryBytes;
        if (entryBytes == 2) {
            // Five bits a channel, moved up as the conversions move a 16-bit pixel's fields.
            const std::int32_t v = read16(entry);
            // Fields go from blue in the low bits to red: 0x7C00 gives 0, 0 and 31 << 3 = 248. Bit
            // 15 is ignored, and full intensity is 248, not 255.
            out[0] = static_cast<std::uint8_t>((v & 31) << 3);
            out[1] = static_cast<std::uint8_t>(((v >> 5) & 31) << 3);
            out[2] = static_cast<std::uint8_t>(((v >> 10) & 31) << 3);
        } else {
            // Three or four bytes, the same as the output pixel, because check derived outBits_
            // from mapBits.
            std::memcpy(out, entry, static_cast<std::size_t>(entryBytes));
        }
        return true;
    }

    bool unpack(std::uint8_t* pixels, std::string* error) {
        const std::int32_t width = layout_.width;
        const std::int32_t height = layout_.height;
        const bool topFirst = (layout_.descriptor & kTopRowFirst) != 0;
        const bool rightToLeft = (layout_.descriptor & kRightToLeft) != 0;
        const int outBytes = outBits_ / 8;
        const std::int64_t total = std::int64_t{width} * height;
        std::uint8_t scratch[4];
        const auto place = [&](std::int64_t n) {
            if (pixels == nullptr) return scratch;
            const std::int64_t row = n / width;
            const std::int64_t column = n % width;
            const std::int64_t y = topFirst ? row : height - 1 - row;
            const std::int64_t x = rightToLeft ? width - 1 - column : column;
            return pixels + (y * width + x) * outBytes;
        };
        std::size_t at = 0;
        std::int64_t n = 0;
        if (!rle_) {
            for (; n < total; ++n, at += pixelBytes_) {
                const std::uint8_t* in = bytesAt(at, pixelBytes_, error);
                if (in == nullptr || !put(in, place(n), error)) return false;
            }
            return true;
        }
        // Packets may run on from one row into the next, as many writers let them.
        bool ended = false;
        while (n < total && !ended && at < dataSize_) {
            const std::uint8_t* head = bytesAt(at++, 1, error);
            if (head == nullptr) return false;
            const std::uint8_t packet = *head;
            const std::int64_t count = (packet & 0x7F) + 1;
            if ((packet & 0x80) != 0) {
                if (at + pixelBytes_ > dataSize_) break;
                const std::uint8_t* in = bytesAt(at, pixelBytes_, error);
                if (in == nullptr) return false;
                for (std::int64_t k = 0; k < count && n < total; ++k, ++n) {
                    if (!put(in, place(n), error)) return false;
                }
                at += pixelBytes_;
                continue;
            }
            for (std::int64_t k = 0; k < count && n < total; ++k, ++n, at += pixelBytes_) {
                if (at + pixelBytes_ > dataSize_) {
                    ended = true;
                    break;
                }
                const std::uint8_t* in = bytesAt(at, pixelBytes_, error);
                if (in == nullptr || !put(in, place(n), error)) return false;
            }
        }
        if (n < total) {
            *error = "the run-length encoded pixels end after " + std::to_string(n) + " of the " +
                     std::to_string(total) + " pixels";
            return false;
        }
        return true;
    }

    // The count bytes of the pixel data from at (within dataSize_), through a window of the
    // file that moves forward as the walk does; null with the reason when they cannot be read.
    const std::uint8_t* bytesAt(std::size_t at, int count, std::string* error) {
        const auto end = at + static_cast<std::size_t>(count);
        if (at < windowStart_ || end > windowStart_ + window_.size()) {
            constexpr std::size_t kWindow = std::size_t{64} << 10;
            const std::size_t left = dataSize_ - at;
            window_.resize(left < kWindow ? left : kWindow);
            windowStart_ = at;
            if (!input_.read(dataStart_ + static_cast<std::int64_t>(at), window_.data(),
                             window_.size())) {
                window_.clear();
                *error = "cannot be read: " + errnoText();
                return nullptr;
            }
        }
        return window_.data() + (at - windowStart_);
    }

    HostInput& input_;
    TgaLayout layout_;
    TgaKind kind_ = TgaKind::kTrueColour;
    bool rle_ = false;
    int pixelBytes_ = 0;
    int outBits_ = 0;
    std::vector<std::uint8_t> map_;
    std::int64_t dataStart_ = 0;  // where the pixel data begins in the file
    std::size_t dataSize_ = 0;    // its bytes that the walk may read
    std::vector<std::uint8_t> window_;
    std::size_t windowStart_ = 0;
};

bool readTga(HostInput& input, PictureFile* file, const ReadMode& mode, std::string* error) {
    std::uint8_t header[kTgaHeaderBytes];
    if (input.size() < kTgaHeaderBytes || !input.read(0, header, sizeof header)) {
        *error = std::to_string(input.size()) + " bytes, fewer than the " +
                 std::to_string(kTgaHeaderBytes) + " of a TGA header";
        return false;
    }
    if (std::memcmp(header, kPngSignature, sizeof kPngSignature) == 0) {
        *error = "holds a PNG picture, though its name says TGA";
        return false;
    }
    if (std::memcmp(header, kJpegSignature, sizeof kJpegSignature) == 0) {
        *error = "holds a JPEG picture, though its name says TGA";
        return false;
    }
    const TgaLayout layout = {
        header[0], header[1],           header[2],           read16(header + 3), read16(header + 5),
        header[7], read16(header + 12), read16(header + 14), header[16],         header[17]};
    file->width = layout.width;
    file->height = layout.height;
    file->bits = layout.depth;
    const std::string tooLarge = sizeProblem(layout.width, layout.height);
    if (!tooLarge.empty()) {
        *error = tooLarge;
        return false;
    }
    char reason[200];
    const bool refused = describeTgaRefusal(header, input.size(), reason, sizeof reason);
    // The class takes every row as stored left to right: a file stored right to left is decoded
    // here, as its run-length encoded form is, so that neither comes out mirrored.
    if (refused || (layout.descriptor & kRightToLeft) != 0) {
        if (refused) file->frameworkRefusal = reason;
        return TgaDecoder(input, layout).decode(file, mode, error);
    }
    // What the class reads as it is: the header, the map and the pixels, nothing after them.
    const bool mapped = (header[1] & 0x01) != 0;
    const std::int64_t size = kTgaHeaderBytes + (mapped ? kPaletteBytes : 0) +
                              std::int64_t{layout.width} * layout.height * (layout.depth / 8);
    file->decodedBytes = size;
    file->alpha = layout.depth == 32;
    if (!mode.pixels) return true;
    if (!withinBound(*file, mode, error)) return false;
    // Filled by the read; the class frees it with std::free, as a block of the runtime's.
    auto* block = static_cast<std::uint8_t*>(allocatePixelBlock(static_cast<std::size_t>(size)));
    if (block == nullptr) {
        *error = "not enough memory for the picture";
        return false;
    }
    if (!input.read(0, block, static_cast<std::size_t>(size))) {
        std::free(block);
        *error = "cannot be read: " + errnoText();
        return false;
    }
    file->alpha = layout.depth == 32;
    return loadBlock(block, size, file, error);
}

// ---- PNG ---------------------------------------------------------------------------------

#if GAMEKIT_TOOL_PNG

// libpng's calls, once a read has opened them: its error handler has nothing else to find them by.
const PngLibrary* openedPng = nullptr;

struct PngRead {
    const PngLibrary* png;
    ReadMode mode;
    char message[200];
    bool tooLarge;
    bool stopped;  // by the mode, after the header: overBound says whether for the bound
    bool overBound;
    std::int32_t width;
    std::int32_t height;
    // Bits per pixel as the file stores them, before the conversion: 4 for a 4-bit palette, 64 for
    // 16-bit colour with alpha.
    std::int32_t fileBits;
    bool alpha;
    std::int64_t size;
};

[[noreturn]] void pngError(png_structp png, png_const_charp text) {
    auto* read = static_cast<PngRead*>(openedPng->png_get_error_ptr(png));
    std::snprintf(read->message, sizeof read->message, "%s", text);
    openedPng->png_longjmp(png, 1);
    std::abort();  // png_longjmp does not return
}

// Warnings do not stop the decoding and are dropped; without a handler libpng would print them to
// standard error.
void pngWarning(png_structp, png_const_charp) {}

// The file decoded into a TGA block: 8-bit grey, or blue, green, red (and alpha) of 8 bits.
// libpng's own transformations do the work: palettes and grey of 1 to 4 bits expanded, a tRNS
// chunk turned into alpha, 16-bit samples scaled to 8 as every paint program does (the values,
// not their light: the simplified interface would take 16-bit files for linear light). Null
// with read->message, or read->tooLarge. No C++ object lives here: libpng's errors jump.
std::uint8_t* decodePng(std::FILE* file, PngRead* read) {
    png_structp png =
        read->png->png_create_read_struct(PNG_LIBPNG_VER_STRING, read, &pngError, &pngWarning);
    if (png == nullptr) {
        std::snprintf(read->message, sizeof read->message, "not enough memory");
        return nullptr;
    }
    png_infop info = read->png->png_create_info_struct(png);
    std::uint8_t* volatile block = nullptr;
    png_bytep* volatile rows = nullptr;
    if (info == nullptr ||
        setjmp(*read->png->png_set_longjmp_fn(png, std::longjmp, sizeof(std::jmp_buf))) != 0) {
        std::free(rows);
        std::free(block);
        // The destruction clears info: whether there was one is asked before.
        if (info == nullptr) std::snprintf(read->message, sizeof read->message, "no memory");
        read->png->png_destroy_read_struct(&png, info == nullptr ? nullptr : &info, nullptr);
        return nullptr;
    }
    read->png->png_init_io(png, file);
    read->png->png_read_info(png, info);
    const png_uint_32 width = read->png->png_get_image_width(png, info);
    const png_uint_32 height = read->png->png_get_image_height(png, info);
    const int colourType = read->png->png_get_color_type(png, info);
    read->width = static_cast<std::int32_t>(width);
    read->height = static_cast<std::int32_t>(height);
    read->fileBits =
        read->png->png_get_bit_depth(png, info) * read->png->png_get_channels(png, info);
    if (width > static_cast<png_uint_32>(kMaxPictureSide) ||
        height > static_cast<png_uint_32>(kMaxPictureSide) ||
        std::int64_t{width} * height > kMaxPicturePixels) {
        read->tooLarge = true;
        read->png->png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    const bool grey = (colourType & PNG_COLOR_MASK_COLOR) == 0;
    read->alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 ||
                  read->png->png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int bits = grey && !read->alpha ? 8 : read->alpha ? 32 : 24;
    read->size = kTgaHeaderBytes + std::int64_t{width} * height * (bits / 8);
    read->overBound = read->mode.pixels && !read->mode.allowLarge && read->size > kDecodeBoundBytes;
    if (!read->mode.pixels || read->overBound) {
        read->stopped = true;
        read->png->png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    read->png->png_set_expand(png);
    read->png->png_set_scale_16(png);
    if (grey && read->alpha) read->png->png_set_gray_to_rgb(png);
    read->png->png_set_bgr(png);
    read->png->png_set_interlace_handling(png);
    read->png->png_read_update_info(png, info);
    const std::size_t rowBytes = std::size_t{width} * (bits / 8);
    if (read->png->png_get_rowbytes(png, info) != rowBytes) {
        std::snprintf(read->message, sizeof read->message, "rows of an unexpected layout");
        read->png->png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    std::int64_t size = 0;
    block =
        newBlock(static_cast<std::int32_t>(width), static_cast<std::int32_t>(height), bits, &size);
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (block == nullptr || rows == nullptr)
        read->png->png_error(png, "not enough memory for the picture");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = block + kTgaHeaderBytes + y * rowBytes;
    read->png->png_read_image(png, rows);
    read->png->png_read_end(png, nullptr);
    read->png->png_destroy_read_struct(&png, &info, nullptr);
    std::free(rows);
    read->size = size;
    return block;
}

bool readPng(HostInput& input, const std::string& path, PictureFile* file, const ReadMode& mode,
             std::string* error) {
    std::uint8_t signature[8];
    if (input.size() < static_cast<std::int64_t>(sizeof signature) ||
        !input.read(0, signature, sizeof signature) ||
        std::memcmp(signature, kPngSignature, sizeof kPngSignature) != 0) {
        *error = "not a PNG picture: it does not begin with the PNG signature";
        return false;
    }
    // Opened only now: a job of other pictures never loads it.
    openedPng = pngLibrary(error);
    if (openedPng == nullptr) return false;
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (stream == nullptr) {
        *error = "cannot be read: " + errnoText();
        return false;
    }
    PngRead read = {};
    read.png = openedPng;
    read.mode = mode;
    std::uint8_t* block = decodePng(stream, &read);
    std::fclose(stream);
    file->width = read.width;
    file->height = read.height;
    file->bits = read.fileBits;
    if (read.tooLarge) {
        *error = sizeProblem(read.width, read.height);
        return false;
    }
    if (read.stopped) {
        file->decodedBytes = read.size;
        file->alpha = read.alpha;
        return !read.overBound || withinBound(*file, mode, error);
    }
    if (block == nullptr) {
        *error = std::string("not decoded as a PNG picture: ") + read.message;
        return false;
    }
    file->alpha = read.alpha;
    return loadBlock(block, read.size, file, error);
}
#else
bool readPng(HostInput&, const std::string&, PictureFile*, const ReadMode&, std::string* error) {
    *error = kNoPngSupport;
    return false;
}
#endif

// ---- JPEG --------------------------------------------------------------------------------

// The refusal of a JPEG stream, with what libjpeg said of it.
std::string undecodableJpeg(const std::string& said) {
    return said.empty() ? "cannot be decoded as a JPEG picture"
                        : "cannot be decoded as a JPEG picture: " + said;
}

// Runs a call of the picture layer's JPEG decoder, which names a fault (or a stream cut short)
// on standard error through libjpeg: its words go into *said instead, for the tool's own line.
template <typename Call>
std::int32_t quietly(std::string* said, const Call& call) {
    ErrorCapture capture;
    const std::int32_t status = call();
    *said = capture.text();
    return status;
}

// The stream of a JPEG file as libjpeg asks for it, a piece at a time from the start.
long readJpegPiece(void* context, std::uint8_t* bytes, std::size_t count) {
    return static_cast<HostInput*>(context)->readSome(bytes, count);
}

// The header of the file's stream, read no further than it needs (readJpegStreamHeader); false
// with the decoder's reason.
bool readStreamedJpegHeader(HostInput& input, PictureFile* file, std::string* error) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bits = 0;
    std::string said;
    if (quietly(&said, [&] {
            return readJpegStreamHeader(JpegReader{&readJpegPiece, &input}, &width, &height, &bits);
        }) != kImageDone) {
        *error = undecodableJpeg(said);
        return false;
    }
    file->decoderWarning = said;
    file->kind = PictureKind::kJpeg;
    file->width = width;
    file->height = height;
    file->bits = bits;
    return true;
}

// What refuses a JPEG file before its stream is read.
bool checkJpegFile(HostInput& input, const std::string& path, std::string* error) {
    // The picture layer reads the whole stream into memory, counted in 32 bits.
    if (input.size() > std::numeric_limits<std::int32_t>::max()) {
        *error = std::to_string(input.size()) + " bytes, past the largest JPEG file read (2 GiB)";
        return false;
    }
    const std::string name = handheldPath(path);
    if (name.size() >= std::size_t{kPictureNameBytes}) {
        *error = "name too long for the picture layer (" + std::to_string(kPictureNameBytes - 1) +
                 " characters as an absolute path)";
        return false;
    }
    // A large file is first asked for its header alone, read no further than it needs, so that
    // a few bytes claiming a huge picture do not make the whole file be read.
    if (input.size() > kJpegHeaderProbe) {
        PictureFile header;
        if (!readStreamedJpegHeader(input, &header, error)) return false;
        const std::string tooLarge = sizeProblem(header.width, header.height);
        if (!tooLarge.empty()) {
            *error = tooLarge;
            return false;
        }
    }
    return true;
}

// A JPEG file opened for a streamed read, with the refusals of the picture layer's read but
// without a header probe: the streamed read itself reads the header first.
bool openJpegFile(HostInput& input, const std::string& path, std::string* error) {
    if (pictureKindOfFile(path) != PictureKind::kJpeg) {
        *error = "not a JPEG picture by its content or its name";
        return false;
    }
    if (!input.check(error)) return false;
    if (input.size() > std::numeric_limits<std::int32_t>::max()) {
        *error = std::to_string(input.size()) + " bytes, past the largest JPEG file read (2 GiB)";
        return false;
    }
    const std::string name = handheldPath(path);
    if (name.size() >= std::size_t{kPictureNameBytes}) {
        *error = "name too long for the picture layer (" + std::to_string(kPictureNameBytes - 1) +
                 " characters as an absolute path)";
        return false;
    }
    // An empty file is what a load cannot decode.
    if (input.size() == 0) {
        *error = undecodableJpeg("the file is empty");
        return false;
    }
    return true;
}

// Of a stream of four components, the model that libjpeg decodes it by: YCCK when an Adobe
// segment before the first scan says transform 2, else CMYK. Null for other streams, and for
// ones whose segments cannot be walked (the decoder then names the fault). Only the heads of
// the segments before the first scan are read, and the bodies of the frame and Adobe ones.
const char* inkModelOf(HostInput& input) {
    const std::int64_t size = input.size();
    int components = 0;
    int transform = -1;
    std::int64_t at = 2;
    std::uint8_t head[4];
    while (at + 4 <= size && input.read(at, head, sizeof head) && head[0] == 0xFF) {
        const std::uint8_t marker = head[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        const std::int64_t length = (std::int64_t{head[2]} << 8) | head[3];
        if (length < 2 || at + 2 + length > size) break;
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        std::uint8_t body[12];
        if (frame && length >= 8 && input.read(at + 4, body, 6)) components = body[5];
        if (marker == 0xEE && length >= 14 && input.read(at + 4, body, sizeof body) &&
            std::memcmp(body, "Adobe", 5) == 0) {
            transform = body[11];
        }
        at += 2 + length;
    }
    if (components != 4) return nullptr;
    return transform == 2 ? "YCCK" : "CMYK";
}

// The four components that libjpeg gives (YCCK already turned into CMYK) turned into red,
// green and blue in place, the fourth byte made 255. They are taken as Adobe stores them,
// inverted (255 is no ink), as every common decoder does, and each colour is its ink's
// complement darkened by black, rounded as (255 - C) (255 - K) / 255 is.
void inkToRgb(Image* picture) {
    std::uint8_t* pixel = picture->data;
    const std::size_t count = std::size_t{static_cast<std::uint32_t>(picture->width)} *
                              static_cast<std::uint32_t>(picture->height);
    for (std::size_t i = 0; i < count; ++i, pixel += 4) {
        const int light = pixel[3];  // 255 - K
        for (int c = 0; c < 3; ++c) {
            const int darkened = (255 - pixel[c]) * light + 128;
            pixel[c] = static_cast<std::uint8_t>(light - (((darkened >> 8) + darkened) >> 8));
        }
        pixel[3] = 255;
    }
}

bool readJpeg(HostInput& input, const std::string& path, PictureFile* file, std::string* error) {
    if (!checkJpegFile(input, path, error)) return false;
    auto picture = std::make_unique<JpegImage>();
    std::string said;
    if (quietly(&said, [&] { return picture->loadFile(handheldPath(path).c_str()); }) !=
        kImageDone) {
        *error = undecodableJpeg(said);
        return false;
    }
    file->decoderWarning = said;
    file->width = picture->width;
    file->height = picture->height;
    file->bits = picture->bitsPerPixel;
    if (picture->bitsPerPixel == 32 && picture->data != nullptr) inkToRgb(picture.get());
    file->picture = std::move(picture);
    return true;
}

}  // namespace

PictureKind pictureKindOfName(const std::string& name) {
    const std::string lower = lowerCase(name);
    // Endings are tried before the looser search, so "a.tga.jpg" is a JPEG although it contains
    // ".tga".
    if (endsWith(lower, ".png")) return PictureKind::kPng;
    if (endsWith(lower, ".tga")) return PictureKind::kTga;
    if (endsWith(lower, ".jpg") || endsWith(lower, ".jpeg")) return PictureKind::kJpeg;
    // Accepts names with something after the extension, such as "wall.tga.bak". If both extensions
    // occur inside, ".tga" wins; ".png" and ".jpeg" count only at the end.
    if (lower.find(".tga") != std::string::npos) return PictureKind::kTga;
    if (lower.find(".jpg") != std::string::npos) return PictureKind::kJpeg;
    return PictureKind::kUnknown;
}

PictureKind pictureKindOfFile(const std::string& path) {
    std::uint8_t start[sizeof kPngSignature] = {};
    {
        HostInput input(path);
        std::string unread;  // a file that cannot be read goes by its name, and fails there
        const bool readable = input.check(&unread);
        const std::size_t count = input.size() < static_cast<std::int64_t>(sizeof start)
                                      ? static_cast<std::size_t>(input.size())
                                      : sizeof start;
        if (readable && input.read(0, start, count)) {
            if (count == sizeof start && std::memcmp(start, kPngSignature, count) == 0) {
                return PictureKind::kPng;
            }
            if (count >= sizeof kJpegSignature &&
                std::memcmp(start, kJpegSignature, sizeof kJpegSignature) == 0) {
                return PictureKind::kJpeg;
            }
        }
    }
    // TGA has no signature: the name decides, and a name that the game reads as TGA is one.
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (lowerCase(name).find(".tga") != std::string::npos) return PictureKind::kTga;
    return pictureKindOfName(name);
}

const char* gameClassOfName(const std::string& path) {
    const std::string::size_type slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The game's own rule, asked rather than restated.
    const std::unique_ptr<Image> picture(createImageForFile(name.c_str()));
    if (dynamic_cast<TgaImage*>(picture.get()) != nullptr) return "TgaImage";
    if (dynamic_cast<JpegImage*>(picture.get()) != nullptr) return "JpegImage";
    return nullptr;
}

int jpegOrientation(const std::string& path) {
    // EXIF comes in the first segments, within 64 KiB by the format's own bound.
    HostInput input(path);
    std::string unread;
    if (!input.check(&unread)) return 1;
    std::vector<std::uint8_t> head(static_cast<std::size_t>(
        input.size() < std::int64_t{1} << 17 ? input.size() : std::int64_t{1} << 17));
    if (head.size() < 4 || !input.read(0, head.data(), head.size())) return 1;
    std::size_t at = 2;
    while (at + 4 <= head.size() && head[at] == 0xFF) {
        const std::uint8_t marker = head[at + 1];
        if (marker == 0xDA || marker == 0xD9) break;
        const std::size_t length = (std::size_t{head[at + 2]} << 8) | head[at + 3];
        if (length < 2 || at + 2 + length > head.size()) break;
        const std::uint8_t* body = head.data() + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == 0xE1 && bodySize >= 14 && std::memcmp(body, "Exif\0\0", 6) == 0) {
            const std::uint8_t* tiff = body + 6;
            const std::size_t size = bodySize - 6;
            const bool little = tiff[0] == 'I' && tiff[1] == 'I';
            if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return 1;
            const auto word = [&](std::size_t offset) -> std::uint32_t {
                return little ? tiff[offset] | (tiff[offset + 1] << 8)
                              : (tiff[offset] << 8) | tiff[offset + 1];
            };
            const auto dword = [&](std::size_t offset) -> std::uint32_t {
                return little ? word(offset) | (word(offset + 2) << 16)
                              : (word(offset) << 16) | word(offset + 2);
            };
            const std::size_t directory = dword(4);
            if (directory + 2 > size) return 1;
            const std::size_t entries = word(directory);
            for (std::size_t k = 0; k < entries; ++k) {
                const std::size_t entry = directory + 2 + 12 * k;
                if (entry + 12 > size) return 1;
                // Orientation: one SHORT, in the value's first two bytes.
                if (word(entry) == 0x0112 && word(entry + 2) == 3) {
                    const std::uint32_t value = word(entry + 8);
                    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
                }
            }
            return 1;
        }
        at += 2 + length;
    }
    return 1;
}

// Returns string literals, which callers must not free; a value outside the enumeration gives
// "unknown" rather than null.
const char* pictureKindName(PictureKind kind) {
    switch (kind) {
        case PictureKind::kTga:
            return "tga";
        case PictureKind::kJpeg:
            return "jpeg";
        case PictureKind::kPng:
            return "png";
        case PictureKind::kUnknown:
            break;
    }
    return "unknown";
}

std::string boundProblem(std::int64_t width, std::int64_t height, std::int64_t bytes,
                         const char* what) {
    if (bytes <= kDecodeBoundBytes) return "";
    const std::int64_t mebibytes = (bytes + (std::int64_t{1} << 20) - 1) >> 20;
    return std::to_string(width) + " x " + std::to_string(height) + " pixels would take " +
           std::to_string(mebibytes) + " MiB " + what + ", past the bound of " +
           std::to_string(kDecodeBoundBytes >> 20) + " MiB; --allow-large lifts it";
}

namespace {

bool readPicture(const std::string& path, PictureFile* file, const ReadMode& mode,
                 std::string* error) {
    file->kind = pictureKindOfFile(path);
    if (file->kind == PictureKind::kUnknown) {
        *error =
            "not a picture file by its content (PNG or JPEG) or its name (.tga, .jpg, .jpeg or "
            ".png)";
        return false;
    }
    // A JPEG stream says all of this in its header, and the picture layer keeps its pixels
    // within kMaxJpegSamples.
    if (file->kind == PictureKind::kJpeg && !mode.pixels) {
        return readJpegFileHeader(path, file, error);
    }
    HostInput input(path);
    if (!input.check(error)) return false;
    switch (file->kind) {
        case PictureKind::kTga:
            return readTga(input, file, mode, error);
        case PictureKind::kPng:
            return readPng(input, path, file, mode, error);
        case PictureKind::kJpeg:
            return readJpeg(input, path, file, error);
        case PictureKind::kUnknown:
            break;
    }
    return false;
}

}  // namespace

bool readPictureFile(const std::string& path, PictureFile* file, std::string* error,
                     bool allowLarge) {
    return readPicture(path, file, ReadMode{true, allowLarge}, error);
}

bool readPictureHeader(const std::string& path, PictureFile* file, std::string* error) {
    return readPicture(path, file, ReadMode{false, false}, error);
}

bool readJpegFileHeader(const std::string& path, PictureFile* file, std::string* error) {
    HostInput input(path);
    if (!openJpegFile(input, path, error) || !readStreamedJpegHeader(input, file, error)) {
        return false;
    }
    if (file->bits == 32) file->inkModel = inkModelOf(input);
    return true;
}

std::int32_t readJpegFileRows(const std::string& path, const BgrRowSink& sink, std::string* error,
                              std::string* warning) {
    HostInput input(path);
    if (!openJpegFile(input, path, error)) return kImageFailed;
    // Four components are turned into red, green and blue on the picture's pixels alone.
    if (inkModelOf(input) != nullptr) return kImageUnsupported;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string said;
    const std::int32_t status = quietly(&said, [&] {
        return decodeJpegRowsAsBgr(JpegReader{&readJpegPiece, &input}, sink, &width, &height);
    });
    if (status == kImageFailed) *error = undecodableJpeg(said);
    if (status == kImageDone && warning != nullptr) *warning = said;
    return status;
}

}  // namespace gamekit::cli
