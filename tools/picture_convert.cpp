// gamekit picture convert and bitmap: a picture file through the picture layer's conversion
// (and dithering) into a TGA, PNG or raw pixel file, or into the screen bitmap written as a BMP
// file. Outputs go through the platform's one writer, so none is ever half-written.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/convert.h"
#include "gamekit/image/image.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/picture.h"
#include "gamekit/image/tga.h"
#include "gamekit/platform/replace.h"
#include "gamekit/support/file.h"
#include "tools/arguments.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/picture_file.h"
#include "tools/png_library.h"

namespace gamekit::cli {
namespace {

// A destination of 32767 x 32767 pixels of 4 bytes would take 4 GiB; nothing a screen shows
// comes near this bound, which stops such a request before anything is allocated.
constexpr std::int64_t kMaxOutputBytes = std::int64_t{256} << 20;
// A side of --size given as nothing: the other side and the picture's aspect ratio set it.
constexpr std::int32_t kKeepAspect = 0;

using FieldArgument = PixelField;

enum class OutputKind { kTga, kPng, kRaw, kBmp };

// A layout by name: the bytes a pixel and the fields of red, green and blue, and where the alpha
// of a picture that has one goes (0 bits: nowhere).
struct NamedLayout {
    const char* name;
    OutputKind kind;
    std::int32_t bytesPerPixel;
    FieldArgument fields[3];
    FieldArgument alpha;
    std::uint8_t fill;  // every byte before the conversion, unless --fill says otherwise
};

// The row of a layout record of the framework (convert.h), so that the tool's names and a
// game's records cannot drift apart; bytesPerPixel 0 keeps the record's.
constexpr NamedLayout namedLayout(const char* name, OutputKind kind, const PixelLayout& layout,
                                  std::uint8_t fill = 0, std::int32_t bytesPerPixel = 0) {
    return {name,
            kind,
            bytesPerPixel != 0 ? bytesPerPixel : layout.bytesPerPixel,
            {layout.red, layout.green, layout.blue},
            layout.alpha,
            fill};
}

constexpr NamedLayout kLayouts[] = {
    namedLayout("tga16", OutputKind::kTga, kLayoutRgb555),
    namedLayout("tga24", OutputKind::kTga, kLayoutBgr888),
    namedLayout("tga32", OutputKind::kTga, kLayoutBgra8888),
    // Red, green, blue, and the alpha as a fourth byte only for a picture that has one.
    namedLayout("png", OutputKind::kPng, kLayoutRgba8888, 0, 3),
    namedLayout("rgb565", OutputKind::kRaw, kLayoutRgb565),
    namedLayout("rgb555", OutputKind::kRaw, kLayoutRgb555),
    namedLayout("rgb888", OutputKind::kRaw, kLayoutRgb888),
    namedLayout("bgr888", OutputKind::kRaw, kLayoutBgr888),
    namedLayout("rgba8888", OutputKind::kRaw, kLayoutRgba8888, 255),
};

// The layouts of `picture bitmap`: the screen bitmap's 24 bits, and a 16-bit BMP file of 5-6-5
// fields (BI_BITFIELDS), rows padded to 4 bytes.
constexpr NamedLayout kBitmapLayouts[] = {
    namedLayout("bmp24", OutputKind::kBmp, kLayoutBgr888),
    namedLayout("bmp565", OutputKind::kBmp, kLayoutRgb565),
};

// How the picture is turned and laid before it is scaled: EXIF orientation, then upside down,
// then mirrored; alpha flattened over a colour.
struct Adjustments {
    bool autoOrient = false;
    bool flip = false;  // top row last
    bool flop = false;  // left column last
    bool background = false;
    std::uint8_t backgroundBgr[3] = {};  // blue, green, red

    bool turns() const { return autoOrient || flip || flop; }
};

struct ConvertOptions {
    std::string input;
    std::string output;
    std::int32_t width = -1;
    std::int32_t height = -1;
    bool dither = false;
    std::int32_t ditherBits[3] = {8, 8, 8};  // red, green, blue
    const NamedLayout* named = &kLayouts[1];
    bool layoutGiven = false;
    bool raw = false;  // raw:BPP[:STRIDE]
    std::int32_t bytesPerPixel = 3;
    std::int32_t stride = 0;  // 0: width x bytes per pixel
    bool fieldsGiven = false;
    FieldArgument fields[3] = {{8, 16}, {8, 8}, {8, 0}};
    bool channel = false;
    FieldArgument channelField = {8, 0};
    bool fillGiven = false;
    std::uint8_t fill = 0;
    Adjustments adjust;

    OutputKind kind() const { return raw ? OutputKind::kRaw : named->kind; }
};

// The whole text as a number within [low, high]: decimal, or hexadecimal after 0x.
bool parseNumber(const std::string& text, long low, long high, long* value) {
    const std::string::size_type digits = !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= digits || std::isdigit(static_cast<unsigned char>(text[digits])) == 0) {
        return false;
    }
    const bool hexadecimal =
        text.compare(digits, 2, "0x") == 0 || text.compare(digits, 2, "0X") == 0;
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, hexadecimal ? 16 : 10);
    if (errno != 0 || *end != '\0' || number < low || number > high) return false;
    *value = number;
    return true;
}

// Pieces of text between separators; empty pieces are kept.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type at = text.find(separator, start);
        pieces.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

// One side of --size: -1 (the picture's own), 1 to 32767, or empty: kept in the picture's
// aspect ratio.
bool parseSide(const std::string& text, std::int32_t* side) {
    if (text.empty()) {
        *side = kKeepAspect;
        return true;
    }
    long value = 0;
    if (!parseNumber(text, -1, kMaxConversionSide, &value) || value == 0) return false;
    *side = static_cast<std::int32_t>(value);
    return true;
}

bool parseSize(const std::string& text, ConvertOptions* options) {
    const std::string::size_type at = text.find('x');
    if (at == std::string::npos || !parseSide(text.substr(0, at), &options->width) ||
        !parseSide(text.substr(at + 1), &options->height)) {
        return false;
    }
    return options->width != kKeepAspect || options->height != kKeepAspect;
}

bool parseDither(const std::string& text, ConvertOptions* options) {
    const std::vector<std::string> pieces = split(text, ',');
    if (pieces.size() != 3) return false;
    for (int c = 0; c < 3; ++c) {
        long value = 0;
        if (!parseNumber(pieces[c], 0, 8, &value)) return false;
        options->ditherBits[c] = static_cast<std::int32_t>(value);
    }
    options->dither = true;
    return true;
}

bool parseField(const std::string& text, FieldArgument* field) {
    const std::vector<std::string> pieces = split(text, '@');
    long bits = 0;
    long position = 0;
    if (pieces.size() != 2 || !parseNumber(pieces[0], 0, 24, &bits) ||
        !parseNumber(pieces[1], 0, 31, &position)) {
        return false;
    }
    *field = {static_cast<std::int32_t>(bits), static_cast<std::int32_t>(position)};
    return true;
}

bool parseFields(const std::string& text, ConvertOptions* options) {
    const std::vector<std::string> pieces = split(text, ',');
    if (pieces.size() != 3) return false;
    for (int c = 0; c < 3; ++c) {
        if (!parseField(pieces[c], &options->fields[c])) return false;
    }
    options->fieldsGiven = true;
    return true;
}

bool parseLayout(const std::string& text, ConvertOptions* options) {
    options->layoutGiven = true;
    for (const NamedLayout& layout : kLayouts) {
        if (text == layout.name) {
            options->raw = false;
            options->named = &layout;
            options->bytesPerPixel = layout.bytesPerPixel;
            return true;
        }
    }
    const std::vector<std::string> pieces = split(text, ':');
    if (pieces[0] != "raw" || pieces.size() < 2 || pieces.size() > 3) return false;
    long bytes = 0;
    if (!parseNumber(pieces[1], 1, 4, &bytes)) return false;
    long stride = 0;
    if (pieces.size() == 3 && !parseNumber(pieces[2], 1, kMaxOutputBytes, &stride)) {
        return false;
    }
    options->raw = true;
    options->bytesPerPixel = static_cast<std::int32_t>(bytes);
    options->stride = static_cast<std::int32_t>(stride);
    return true;
}

bool parseFill(const std::string& text, ConvertOptions* options) {
    long value = 0;
    if (!parseNumber(text, 0, 255, &value)) return false;
    options->fill = static_cast<std::uint8_t>(value);
    options->fillGiven = true;
    return true;
}

bool parseBackground(const std::string& text, ConvertOptions* options) {
    const std::vector<std::string> pieces = split(text, ',');
    if (pieces.size() != 3) return false;
    for (int c = 0; c < 3; ++c) {
        long value = 0;
        if (!parseNumber(pieces[c], 0, 255, &value)) return false;
        options->adjust.backgroundBgr[2 - c] = static_cast<std::uint8_t>(value);
    }
    options->adjust.background = true;
    return true;
}

// An option that convert and bitmap share; false when it is not one of them.
bool parseSharedOption(const std::string& option, const std::string& value, ConvertOptions* options,
                       bool* good) {
    if (option == "--size") {
        *good = parseSize(value, options);
    } else if (option == "--dither") {
        *good = parseDither(value, options);
    } else if (option == "--background") {
        *good = parseBackground(value, options);
    } else if (option == "--flip") {
        *good = options->adjust.flip = true;
    } else if (option == "--flop") {
        *good = options->adjust.flop = true;
    } else if (option == "--auto-orient") {
        *good = options->adjust.autoOrient = true;
    } else if (option == "--allow-large") {
        *good = true;  // taken where the picture is read
    } else {
        return false;
    }
    return true;
}

// The message of a bad value; --size's lists the forms it takes.
std::string badValue(const std::string& option, const std::string& value) {
    if (option == "--size") {
        return "bad value '" + value + "' for --size: WxH, Wx or xH, each side 1 to " +
               std::to_string(kMaxConversionSide) + " or -1 for the picture's own (120x90, " +
               "120x, x90, -1x90)";
    }
    return "bad value '" + value + "' for " + option;
}

// Whether the field's bits lie inside a pixel of the given bytes; a 0-bit field always does.
bool fits(FieldArgument field, std::int32_t bytesPerPixel) {
    return field.bits == 0 || field.position + field.bits <= 8 * bytesPerPixel;
}

std::string fieldText(FieldArgument field) {
    return std::to_string(field.bits) + "@" + std::to_string(field.position);
}

// The format an output name says by its extension, or null when it says none.
const char* formatOfName(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string::size_type slash = lower.rfind('/');
    const std::string::size_type dot = lower.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    const std::string extension = lower.substr(dot + 1);
    if (extension == "tga") return "TGA";
    if (extension == "png") return "PNG";
    if (extension == "bmp") return "BMP";
    if (extension == "jpg" || extension == "jpeg") return "JPEG";
    return nullptr;
}

const char* formatOfKind(OutputKind kind) {
    return kind == OutputKind::kTga ? "TGA" : kind == OutputKind::kPng ? "PNG" : "raw pixels";
}

// Usage errors come back as their message; the empty string when the arguments are sound.
std::string parseConvertArguments(const Invocation& invocation, ConvertOptions* options) {
    options->input = invocation.operands[0];
    options->output = invocation.operands[1];
    for (const auto& [option, value] : invocation.options) {
        bool good = false;
        if (parseSharedOption(option, value, options, &good)) {
            // taken
        } else if (option == "--layout") {
            good = parseLayout(value, options);
        } else if (option == "--fields") {
            good = parseFields(value, options);
        } else if (option == "--channel") {
            good = parseField(value, &options->channelField);
            options->channel = good;
        } else if (option == "--fill") {
            good = parseFill(value, options);
        }
        if (!good) return badValue(option, value);
    }
    const char* named = formatOfName(options->output);
    if (!options->layoutGiven && named != nullptr && std::strcmp(named, "PNG") == 0) {
        options->named = &kLayouts[3];
        options->bytesPerPixel = options->named->bytesPerPixel;
    }
    const char* written = formatOfKind(options->kind());
    if (named != nullptr && std::strcmp(named, written) != 0) {
        return "OUT is named as a " + std::string(named) + " file, but " + written +
               " would be written" +
               (std::strcmp(named, "BMP") == 0 ? " ('gamekit picture bitmap' writes BMP)" : "");
    }
    if (options->fieldsGiven && options->channel)
        return "--fields and --channel exclude each other";
    if (!options->raw && (options->fieldsGiven || options->channel)) {
        return "--fields and --channel need a raw:BPP layout";
    }
    if (options->dither && options->channel) {
        return "--dither and --channel exclude each other: dithering reduces red, green and blue";
    }
    if (options->adjust.background && options->channel) {
        return "--background and --channel exclude each other: one channel takes no colour";
    }
    if (options->raw) {
        if (options->channel && !fits(options->channelField, options->bytesPerPixel)) {
            return "field " + fieldText(options->channelField) + " does not fit " +
                   std::to_string(options->bytesPerPixel) + " bytes per pixel";
        }
        for (const FieldArgument& field : options->fields) {
            if (!options->channel && !fits(field, options->bytesPerPixel)) {
                return "field " + fieldText(field) + " does not fit " +
                       std::to_string(options->bytesPerPixel) + " bytes per pixel";
            }
        }
    }
    return "";
}

// bitmap's usage errors, as parseConvertArguments gives convert's.
std::string parseBitmapArguments(const Invocation& invocation, ConvertOptions* options) {
    options->input = invocation.operands[0];
    options->output = invocation.operands[1];
    options->named = &kBitmapLayouts[0];
    options->bytesPerPixel = options->named->bytesPerPixel;
    for (const auto& [option, value] : invocation.options) {
        bool good = false;
        if (parseSharedOption(option, value, options, &good)) {
            // taken
        } else if (option == "--layout") {
            for (const NamedLayout& layout : kBitmapLayouts) {
                if (value != layout.name) continue;
                options->named = &layout;
                options->bytesPerPixel = layout.bytesPerPixel;
                options->layoutGiven = good = true;
            }
        }
        if (!good) return badValue(option, value);
    }
    const char* named = formatOfName(options->output);
    if (named != nullptr && std::strcmp(named, "BMP") != 0) {
        return "OUT is named as a " + std::string(named) + " file, but a BMP file would be written";
    }
    return "";
}

// The side that the picture's aspect ratio gives the other side, to the nearest pixel and at
// least 1.
std::int64_t keptSide(std::int64_t other, std::int64_t pictureOther, std::int64_t pictureSide) {
    const std::int64_t side = (2 * other * pictureSide + pictureOther) / (2 * pictureOther);
    return side < 1 ? 1 : side;
}

// A destination buffer of the pixels, from the platform's block for whole pictures.
class PixelBlock {
  public:
    explicit PixelBlock(std::size_t size)
        : bytes_(static_cast<std::uint8_t*>(allocatePixelBlock(size))), size_(size) {}
    ~PixelBlock() { std::free(bytes_); }
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    std::uint8_t* bytes_;
    std::size_t size_;
};

// Whether convert's conversion writes every byte of the destination, so that nothing needs
// setting before it: all three fields (and the alpha byte) together cover every bit of a
// pixel, rows have no gap, and the kernels take the picture (its sides in their range; a
// refused conversion writes nothing).
bool writtenWhole(const ConvertOptions& options, std::int64_t pictureWidth,
                  std::int64_t pictureHeight, bool alpha, bool packedRows) {
    if (options.channel || !packedRows || pictureWidth < 1 || pictureHeight < 1 ||
        pictureWidth > kMaxConversionSide || pictureHeight > kMaxConversionSide) {
        return false;
    }
    const FieldArgument* f = options.raw ? options.fields : options.named->fields;
    std::uint64_t covered = alpha ? std::uint64_t{0xFF} << 24 : 0;
    for (int c = 0; c < 3; ++c) {
        if (f[c].bits < 0 || f[c].bits > 8) return false;
        covered |= ((std::uint64_t{1} << f[c].bits) - 1) << f[c].position;
    }
    const int bits = 8 * options.bytesPerPixel;
    return (covered & ((std::uint64_t{1} << bits) - 1)) == (std::uint64_t{1} << bits) - 1;
}

// The whole PNG file of 8-bit red, green, blue (and alpha) rows; empty when libpng fails.
std::vector<std::uint8_t> pngFile(const PixelBlock& pixels, std::int32_t width, std::int32_t height,
                                  bool alpha, std::string* error) {
#if GAMEKIT_TOOL_PNG
    const PngLibrary* png = pngLibrary(error);
    if (png == nullptr) return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    std::vector<std::uint8_t> bytes;
    const png_int_32 stride = width * (alpha ? 4 : 3);
    if (png->png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), stride, nullptr) !=
        0) {
        bytes.resize(size);
        if (png->png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), stride,
                                           nullptr) == 0) {
            bytes.clear();
        }
    }
    if (bytes.empty()) *error = std::string("cannot be made into a PNG file: ") + image.message;
    png->png_image_free(&image);
    return bytes;
#else
    (void)pixels, (void)width, (void)height, (void)alpha;
    *error = kNoPngSupport;
    return {};
#endif
}

// What the JPEG decoder said of a stream that it decoded all the same, in the tool's words.
void warnOfDecoder(const Invocation& invocation, const std::string& input,
                   const std::string& said) {
    // Through the prefix of every message of the command; the command still succeeds.
    if (!said.empty()) (void)invocation.failure(input + ": warning: " + said);
}

// The picture of IN; false after the message.
bool loadPicture(const Invocation& invocation, const std::string& input, PictureFile* file) {
    std::string error;
    if (!readPictureFile(input, file, &error, invocation.has("--allow-large"))) {
        invocation.failure(input + ": " + error);
        return false;
    }
    warnOfDecoder(invocation, input, file->decoderWarning);
    return true;
}

// Where the pixel (x, y) of the picture turned upright by the EXIF orientation comes from in
// the picture as stored, of width w and height h.
void storedPixel(int orientation, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                 std::int32_t* storedX, std::int32_t* storedY) {
    switch (orientation) {
        case 2:  // mirrored
            *storedX = w - 1 - x, *storedY = y;
            return;
        case 3:  // turned half round
            *storedX = w - 1 - x, *storedY = h - 1 - y;
            return;
        case 4:  // upside down
            *storedX = x, *storedY = h - 1 - y;
            return;
        case 5:  // mirrored along the diagonal from the top left
            *storedX = y, *storedY = x;
            return;
        case 6:  // to be turned a quarter clockwise
            *storedX = y, *storedY = h - 1 - x;
            return;
        case 7:  // mirrored along the other diagonal
            *storedX = w - 1 - y, *storedY = h - 1 - x;
            return;
        case 8:  // to be turned a quarter anticlockwise
            *storedX = w - 1 - y, *storedY = x;
            return;
        default:
            *storedX = x, *storedY = y;
            return;
    }
}

// The picture turned as the adjustments ask and its alpha flattened over the background, as a
// TgaImage of its own that takes the place of the picture read; nothing is made when nothing
// is asked of this picture. False after the message.
bool adjustPicture(const Invocation& invocation, const ConvertOptions& options, PictureFile* file) {
    const Adjustments& adjust = options.adjust;
    const int orientation =
        adjust.autoOrient && file->kind == PictureKind::kJpeg ? jpegOrientation(options.input) : 1;
    const bool flatten = adjust.background && file->alpha;
    if (orientation == 1 && !adjust.flip && !adjust.flop && !flatten) return true;
    Image& picture = *file->picture;
    const std::int32_t w = picture.width < 0 ? -picture.width : picture.width;
    const std::int32_t h = picture.height < 0 ? -picture.height : picture.height;
    const std::string& in = options.input;
    if (w > kMaxConversionSide || h > kMaxConversionSide) {
        {
            (void)invocation.failure(in + ": too large to be turned or flattened");
            return false;
        }
    }
    // Blue, green, red and alpha of every pixel at the picture's own size.
    std::vector<std::uint8_t> bgra;
    const std::size_t pixels =
        std::size_t{static_cast<std::uint32_t>(w)} * static_cast<std::uint32_t>(h);
    bgra.resize(4 * pixels, 255);
    picture.convertPixels(bgra.data(), 0, 4, 4 * w, 8, 8, 8, 0, 16, 8, 0, 0, -1, -1);
    if (file->alpha) picture.convertChannel(bgra.data(), 0, 4, 4 * w, 8, 24, -1, -1);
    file->picture.reset();
    const bool swapped = orientation >= 5;
    const std::int32_t width = swapped ? h : w;
    const std::int32_t height = swapped ? w : h;
    const int bytes = file->alpha && !flatten ? 4 : 3;
    const std::size_t size = kTgaHeaderBytes + pixels * static_cast<std::size_t>(bytes);
    auto* block = static_cast<std::uint8_t*>(allocatePixelBlock(size));
    if (block == nullptr) {
        (void)invocation.failure(in + ": not enough memory");
        return false;
    }
    std::memset(block, 0, kTgaHeaderBytes);
    block[2] = 2;
    block[12] = static_cast<std::uint8_t>(width & 0xFF);
    block[13] = static_cast<std::uint8_t>(width >> 8);
    block[14] = static_cast<std::uint8_t>(height & 0xFF);
    block[15] = static_cast<std::uint8_t>(height >> 8);
    block[16] = static_cast<std::uint8_t>(8 * bytes);
    block[17] = static_cast<std::uint8_t>(0x20 | (bytes == 4 ? 8 : 0));  // top row first
    std::uint8_t* out = block + kTgaHeaderBytes;
    for (std::int32_t y = 0; y < height; ++y) {
        const std::int32_t turnedY = adjust.flip ? height - 1 - y : y;
        for (std::int32_t x = 0; x < width; ++x, out += bytes) {
            const std::int32_t turnedX = adjust.flop ? width - 1 - x : x;
            std::int32_t sx = 0;
            std::int32_t sy = 0;
            storedPixel(orientation, turnedX, turnedY, w, h, &sx, &sy);
            const std::uint8_t* p = &bgra[4 * (std::size_t{static_cast<std::uint32_t>(sy)} * w +
                                               static_cast<std::uint32_t>(sx))];
            if (flatten) {
                // Over the colour as every compositor lays it: c a + background (1 - a).
                const int a = p[3];
                for (int c = 0; c < 3; ++c) {
                    out[c] = static_cast<std::uint8_t>(
                        (p[c] * a + adjust.backgroundBgr[c] * (255 - a) + 127) / 255);
                }
            } else {
                std::memcpy(out, p, static_cast<std::size_t>(bytes));
            }
        }
    }
    auto turned = std::make_unique<TgaImage>();
    if (turned->loadMemory(block, static_cast<std::int32_t>(size)) != kImageDone) {
        {
            (void)invocation.failure(in + ": the picture layer refuses the turned picture");
            return false;
        }
    }
    file->picture = std::move(turned);
    file->alpha = bytes == 4;
    return true;
}

// ---- JPEG pictures streamed into the file written -----------------------------------------

// What a streamed JPEG picture is written as: its rows of blue, green, red after a TGA header,
// alone (raw), or padded to 4 bytes after a BMP header (the screen bitmap).
enum class RowsFile { kTga, kRaw, kBmp };

// The rows of a JPEG file on their way into the writer, gathered into pieces of about
// kStreamPiece bytes so that the writes stay few.
constexpr std::size_t kStreamPiece = std::size_t{128} << 10;

struct RowStream {
    const std::string* input;
    RowsFile file;
    const ByteSink* sink = nullptr;
    std::unique_ptr<std::uint8_t[]> piece;
    std::size_t capacity = 0;
    std::size_t used = 0;
    std::size_t pixelBytes = 0;
    std::size_t stride = 0;
    bool produced = false;  // the writer asked for the contents
    bool taken = false;     // the picture's size is one this way writes
    std::int32_t status = kImageFailed;
    std::string error;
    std::string warning;  // what the decoder said of a stream it decoded all the same
};

bool flushRows(RowStream* stream) {
    if (stream->used == 0) return true;
    const bool written = stream->sink->write(stream->sink->sink, stream->piece.get(), stream->used);
    stream->used = 0;
    return written;
}

bool startRows(void* context, std::int32_t width, std::int32_t height) {
    auto* stream = static_cast<RowStream*>(context);
    // What the general way refuses or cannot make is left to it, and to its message.
    if (width > kMaxConversionSide || height > kMaxConversionSide) return false;
    stream->pixelBytes = 3 * static_cast<std::size_t>(width);
    stream->stride = stream->file == RowsFile::kBmp ? (stream->pixelBytes + 3) & ~std::size_t{3}
                                                    : stream->pixelBytes;
    const std::size_t bytes = stream->stride * static_cast<std::size_t>(height);
    if (bytes > static_cast<std::size_t>(kMaxOutputBytes)) return false;
    // No larger than the picture: a small one takes no memory that it does not write.
    std::size_t rows = kStreamPiece / stream->stride;
    if (rows > static_cast<std::size_t>(height)) rows = static_cast<std::size_t>(height);
    stream->capacity = (rows > 0 ? rows : 1) * stream->stride;
    // Not set before it is written: every byte up to used is.
    stream->piece.reset(new (std::nothrow) std::uint8_t[stream->capacity]);
    if (stream->piece == nullptr) return false;
    stream->taken = true;
    if (stream->file == RowsFile::kTga) {
        // A fresh picture's header, as the picture layer writes it: uncompressed true colour of
        // 24 bits, top row first.
        std::uint8_t header[kTgaHeaderBytes] = {};
        header[2] = 2;
        header[12] = static_cast<std::uint8_t>(width & 0xFF);
        header[13] = static_cast<std::uint8_t>(width >> 8);
        header[14] = static_cast<std::uint8_t>(height & 0xFF);
        header[15] = static_cast<std::uint8_t>(height >> 8);
        header[16] = 24;
        header[17] = 0x20;
        return stream->sink->write(stream->sink->sink, header, sizeof header);
    }
    if (stream->file == RowsFile::kBmp) {
        BitmapInfoHeader info = {};
        info.size = sizeof info;
        info.width = width;
        info.height = -height;
        info.planes = 1;
        info.bitCount = 24;
        info.sizeImage = static_cast<std::uint32_t>(bytes);
        std::uint8_t headers[kBmpHeadersBytes];
        bmpFileHeaders(info, headers);
        return stream->sink->write(stream->sink->sink, headers, sizeof headers);
    }
    return true;
}

// Rows are decoded straight into the piece.
std::uint8_t* placeRow(void* context) {
    auto* stream = static_cast<RowStream*>(context);
    return stream->piece.get() + stream->used;
}

bool takeRow(void* context, const std::uint8_t* bgr) {
    auto* stream = static_cast<RowStream*>(context);
    std::uint8_t* out = stream->piece.get() + stream->used;
    if (bgr != out) std::memcpy(out, bgr, stream->pixelBytes);
    std::memset(out + stream->pixelBytes, 0, stream->stride - stream->pixelBytes);
    stream->used += stream->stride;
    return stream->used + stream->stride <= stream->capacity || flushRows(stream);
}

bool produceRows(void* context, const ByteSink& sink) {
    auto* stream = static_cast<RowStream*>(context);
    stream->produced = true;
    stream->sink = &sink;
    stream->status =
        readJpegFileRows(*stream->input, BgrRowSink{&startRows, &takeRow, stream, &placeRow},
                         &stream->error, &stream->warning);
    return stream->status == kImageDone && flushRows(stream);
}

// The JPEG file of IN decoded a row at a time into OUT, which takes its name once it is whole:
// a failure midway leaves OUT as it was. -1 when the general way is to make it (a size this
// way does not write, or no contents asked for: the general way gives the messages).
int streamJpegRows(const Invocation& invocation, const std::string& input,
                   const std::string& output, RowsFile file) {
    RowStream stream;
    stream.input = &input;
    stream.file = file;
    const ReplaceResult result = replaceFileStreamed(
        handheldPath(output).c_str(), ByteProducer{&produceRows, &stream}, ReplaceSync::none);
    if (!stream.produced) return -1;
    if (stream.status == kImageFailed) return invocation.failure(input + ": " + stream.error);
    if (!stream.taken) return -1;
    if (stream.status == kImageDone) warnOfDecoder(invocation, input, stream.warning);
    return reportWrite(invocation.name(), output, result);
}

// Whether convert's output is exactly the JPEG picture's pixels as blue, green, red, packed:
// no scaling, dithering or channel, 3 bytes a pixel holding red, green and blue at bits 16, 8
// and 0, and no stride of its own (a TGA file or a raw one).
bool takesJpegAsBgr(const ConvertOptions& options) {
    if (options.adjust.turns() || pictureKindOfFile(options.input) != PictureKind::kJpeg ||
        options.dither || options.channel || options.width != -1 || options.height != -1 ||
        options.bytesPerPixel != 3 || options.stride != 0 || options.kind() == OutputKind::kPng) {
        return false;
    }
    const FieldArgument* f = options.raw ? options.fields : options.named->fields;
    return f[0].bits == 8 && f[0].position == 16 && f[1].bits == 8 && f[1].position == 8 &&
           f[2].bits == 8 && f[2].position == 0;
}

}  // namespace

namespace {

const Option kConvertOptionList[] = {
    {"--size", true},    {"--dither", true},       {"--layout", true},      {"--fields", true},
    {"--channel", true}, {"--fill", true},         {"--background", true},  {"--flip", false},
    {"--flop", false},   {"--auto-orient", false}, {"--allow-large", false}};
const Option kBitmapOptionList[] = {
    {"--size", true},  {"--dither", true}, {"--background", true},   {"--layout", true},
    {"--flip", false}, {"--flop", false},  {"--auto-orient", false}, {"--allow-large", false}};

}  // namespace

constinit const std::span<const Option> kConvertOptions = kConvertOptionList;
constinit const std::span<const Option> kBitmapOptions = kBitmapOptionList;

std::vector<std::string> bitmapLayoutNames() {
    std::vector<std::string> names;
    for (const NamedLayout& layout : kBitmapLayouts) names.emplace_back(layout.name);
    return names;
}

std::vector<std::string> convertLayoutNames() {
    std::vector<std::string> names;
    for (const NamedLayout& layout : kLayouts) names.emplace_back(layout.name);
    names.emplace_back("raw:");
    return names;
}

namespace {

// The 16-bit BMP file of 5-6-5 pixels, rows top first: BI_BITFIELDS, its three masks after the
// 40-byte header, as ImageMagick's RGB565 subtype writes them.
std::vector<std::uint8_t> bmp565File(const PixelBlock& rows, std::int32_t width,
                                     std::int32_t height) {
    constexpr std::uint32_t kBitFields = 3;
    constexpr std::uint32_t kHeaders = 14 + 40 + 12;
    std::vector<std::uint8_t> file;
    const auto put = [&file](std::uint32_t value, int bytes) {
        for (int k = 0; k < bytes; ++k) file.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    };
    const auto image = static_cast<std::uint32_t>(rows.size());
    file.push_back('B');
    file.push_back('M');
    put(kHeaders + image, 4);
    put(0, 4);
    put(kHeaders, 4);
    put(40, 4);
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(-height), 4);  // rows top first
    put(1, 2);
    put(16, 2);
    put(kBitFields, 4);
    put(image, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(0xF800, 4);
    put(0x07E0, 4);
    put(0x001F, 4);
    file.insert(file.end(), rows.data(), rows.data() + rows.size());
    return file;
}

// The rest of convert and bitmap once their arguments are sound: the picture read, turned,
// scaled, dithered and laid out, and written.
int convertPicture(const Invocation& invocation, ConvertOptions options) {
    PictureFile file;
    if (!loadPicture(invocation, options.input, &file)) return kExitFailed;
    if (!adjustPicture(invocation, options, &file)) return kExitFailed;
    // A TGA file keeps a picture's alpha unless a layout is given that has none.
    if (file.alpha && !options.layoutGiven && !options.fillGiven &&
        options.kind() == OutputKind::kTga) {
        options.named = &kLayouts[2];
        options.bytesPerPixel = options.named->bytesPerPixel;
    }
    const std::int64_t pictureWidth =
        file.picture->width < 0 ? -std::int64_t{file.picture->width} : file.picture->width;
    const std::int64_t pictureHeight =
        file.picture->height < 0 ? -std::int64_t{file.picture->height} : file.picture->height;
    std::int64_t width = options.width < 0 ? pictureWidth : options.width;
    std::int64_t height = options.height < 0 ? pictureHeight : options.height;
    if (options.width == kKeepAspect) width = keptSide(height, pictureHeight, pictureWidth);
    if (options.height == kKeepAspect) height = keptSide(width, pictureWidth, pictureHeight);
    const std::string& in = options.input;
    if (width > kMaxConversionSide || height > kMaxConversionSide) {
        return invocation.failure(in + ": " + std::to_string(width) + "x" + std::to_string(height) +
                                  " is beyond the largest size converted, 32767 pixels a side");
    }
    const OutputKind kind = options.kind();
    const bool alpha =
        file.alpha && !options.fillGiven && !options.raw && options.named->alpha.bits > 0;
    if (file.alpha && !alpha && !options.channel) {
        const std::string why = kind == OutputKind::kBmp ? "a BMP file holds none"
                                : options.raw            ? "a raw:BPP layout holds none"
                                : options.named->alpha.bits > 0
                                    ? "the --fill byte takes its place"
                                    : std::string(options.named->name) + " holds none";
        (void)invocation.failure(in + ": warning: the picture's alpha is dropped (" + why +
                                 "); --background R,G,B flattens it over a colour");
    }
    std::int32_t bytesPerPixel = options.bytesPerPixel;
    if (kind == OutputKind::kPng && alpha) bytesPerPixel = 4;
    const std::int64_t rowBytes = width * bytesPerPixel;
    // A BMP file's rows are padded to 4 bytes, the padding zero.
    const std::int64_t stride = options.raw && options.stride > 0 ? options.stride
                                : kind == OutputKind::kBmp ? (rowBytes + 3) & ~std::int64_t{3}
                                                           : rowBytes;
    if (stride < rowBytes) {
        return invocation.failure(in + ": a row of " + std::to_string(width) + " pixels needs " +
                                  std::to_string(rowBytes) + " bytes, more than the stride " +
                                  std::to_string(stride));
    }
    const std::int64_t outputBytes = stride * height;
    if (outputBytes > kMaxOutputBytes) {
        return invocation.failure(in + ": the output would take " + std::to_string(outputBytes) +
                                  " bytes, more than " + std::to_string(kMaxOutputBytes));
    }
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    const auto s = static_cast<std::int32_t>(stride);

    std::unique_ptr<Image> dithered;
    Image* source = file.picture.get();
    std::int32_t sourceWidth = w;
    std::int32_t sourceHeight = h;
    if (options.dither) {
        // The scaled picture is dithered at 3 or 4 bytes a pixel, whatever the output takes.
        const std::int64_t ditheredBytes = width * height * (file.alpha ? 4 : 3);
        if (ditheredBytes > kMaxOutputBytes) {
            return invocation.failure(in + ": the dithered picture would take " +
                                      std::to_string(ditheredBytes) + " bytes, more than " +
                                      std::to_string(kMaxOutputBytes));
        }
        // The levels that the dithering leaves are the ones the output gets, whatever the
        // scaling; the picture's alpha rides along undithered.
        const std::int32_t* bits = options.ditherBits;
        dithered = ditheredCopy(*file.picture, w, h, {bits[0], bits[1], bits[2]}, file.alpha);
        if (dithered == nullptr) return invocation.failure(in + ": not enough memory");
        source = dithered.get();
        // Already at its size: the conversion below only moves the fields.
        sourceWidth = sourceHeight = -1;
    }

    const std::uint8_t fill = options.fillGiven || options.raw || kind == OutputKind::kBmp
                                  ? options.fill
                                  : options.named->fill;
    PixelBlock buffer(static_cast<std::size_t>(outputBytes));
    if (buffer.data() == nullptr) return invocation.failure(in + ": not enough memory");
    // Every byte is set, by the conversion alone when it writes each one.
    if (!writtenWhole(options, pictureWidth, pictureHeight, alpha, stride == rowBytes)) {
        std::memset(buffer.data(), fill, buffer.size());
    }
    if (options.channel) {
        source->convertChannel(buffer.data(), 0, bytesPerPixel, s, options.channelField.bits,
                               options.channelField.position, sourceWidth, sourceHeight);
    } else {
        const FieldArgument* f = options.raw ? options.fields : options.named->fields;
        source->convertPixels(buffer.data(), 0, bytesPerPixel, s, f[0].bits, f[1].bits, f[2].bits,
                              0, f[0].position, f[1].position, f[2].position, 0, sourceWidth,
                              sourceHeight);
        if (alpha) {
            // The fourth byte of a 32-bit picture is its alpha, in every class that has one.
            source->convertChannel(buffer.data(), 0, bytesPerPixel, s, 8, 24, sourceWidth,
                                   sourceHeight);
        }
    }
    dithered.reset();
    file.picture.reset();

    std::vector<std::uint8_t> png;
    if (kind == OutputKind::kPng) {
        std::string error;
        png = pngFile(buffer, w, h, alpha, &error);
        if (png.empty()) return invocation.failure(in + ": " + error);
    }
    // Through the one writer, replaced whole; a picture is made again by its build, so it is not
    // waited for on the disk.
    const std::string out = handheldPath(options.output);
    if (kind == OutputKind::kRaw) {
        return reportWrite(
            invocation.name(), options.output,
            replaceFile(out.c_str(), buffer.data(), buffer.size(), ReplaceSync::none));
    }
    if (kind == OutputKind::kPng) {
        return reportWrite(invocation.name(), options.output,
                           replaceFile(out.c_str(), png.data(), png.size(), ReplaceSync::none));
    }
    if (kind == OutputKind::kBmp && bytesPerPixel == 2) {
        const std::vector<std::uint8_t> bmp = bmp565File(buffer, w, h);
        return reportWrite(invocation.name(), options.output,
                           replaceFile(out.c_str(), bmp.data(), bmp.size(), ReplaceSync::none));
    }
    if (kind == OutputKind::kBmp) {
        // The screen bitmap as the picture layer makes it: 24 bits, blue, green, red.
        BitmapInfoHeader header = {};
        header.size = sizeof header;
        header.width = w;
        header.height = -h;
        header.planes = 1;
        header.bitCount = 24;
        header.sizeImage = static_cast<std::uint32_t>(buffer.size());
        writeBitmapFile(out.c_str(), header, buffer.data());
        return reportWrite(invocation.name(), options.output, lastWholeFileWrite());
    }
    // A fresh picture writes the default header: uncompressed true colour, top row first.
    TgaImage writer;
    writer.saveFile(out.c_str(), buffer.data(), 8 * bytesPerPixel, w, -h);
    return reportWrite(invocation.name(), options.output, lastWholeFileWrite());
}

}  // namespace

int runPictureConvert(const Invocation& invocation) {
    ConvertOptions options;
    const std::string problem = parseConvertArguments(invocation, &options);
    if (!problem.empty()) return invocation.usage(problem);
    if (takesJpegAsBgr(options)) {
        const int status =
            streamJpegRows(invocation, options.input, options.output,
                           options.kind() == OutputKind::kRaw ? RowsFile::kRaw : RowsFile::kTga);
        if (status >= 0) return status;
    }
    return convertPicture(invocation, options);
}

int runPictureBitmap(const Invocation& invocation) {
    ConvertOptions options;
    const std::string problem = parseBitmapArguments(invocation, &options);
    if (!problem.empty()) return invocation.usage(problem);
    const std::string& input = options.input;
    const std::string& output = options.output;
    // The screen bitmap of the picture as it is, as the picture layer makes it.
    const bool screen = !options.adjust.turns() && !options.adjust.background && !options.dither &&
                        options.width == -1 && options.height == -1 &&
                        options.named == &kBitmapLayouts[0];
    if (screen && pictureKindOfFile(input) == PictureKind::kJpeg) {
        // Within the bound whatever its size: the picture layer decodes at most kMaxJpegSamples.
        const int status = streamJpegRows(invocation, input, output, RowsFile::kBmp);
        if (status >= 0) return status;
    } else if (screen && !invocation.has("--allow-large")) {
        // The bitmap takes 3 bytes a pixel, more than the picture itself may: both are bounded,
        // from the header, before either is made.
        PictureFile header;
        std::string error;
        if (!readPictureHeader(input, &header, &error)) {
            return invocation.failure(input + ": " + error);
        }
        const std::int64_t bitmapBytes =
            ((3 * std::int64_t{header.width} + 3) & ~std::int64_t{3}) * header.height;
        const std::string bound =
            boundProblem(header.width, header.height, bitmapBytes, "as a screen bitmap");
        if (!bound.empty()) return invocation.failure(input + ": " + bound);
    }
    return convertPicture(invocation, options);
}

}  // namespace gamekit::cli
