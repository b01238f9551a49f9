// gamekit picture convert and bitmap: a picture file through the picture layer's dithering and
// conversion into a TGA file or a raw pixel buffer, or into a screen bitmap written as a BMP
// file. Outputs are written beside their final name and renamed, so none is ever half-written.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/convert.h"
#include "gamekit/image/image.h"
#include "gamekit/image/tga.h"
#include "gamekit/platform/services.h"
#include "gamekit/support/file.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace gamekit::cli {
namespace {

constexpr char kConvertUsage[] =
    "usage: gamekit picture convert IN OUT [--size WxH] [--dither B0,B1,B2] [--layout L]"
    " [--fields F | --channel C@P] [--fill BYTE]\n"
    "       L: tga16 | tga24 | tga32 | raw:BPP[:STRIDE]; F: RC@RP,GC@GP,BC@BP\n";
constexpr char kBitmapUsage[] = "usage: gamekit picture bitmap IN OUT.bmp\n";

// A destination of 32767 x 32767 pixels of 4 bytes would take 4 GiB; nothing a screen shows
// comes near this bound, which stops such a request before anything is allocated.
constexpr std::int64_t kMaxOutputBytes = std::int64_t{256} << 20;

struct FieldArgument {
    std::int32_t bits;
    std::int32_t position;
};

struct ConvertOptions {
    const char* input = nullptr;
    const char* output = nullptr;
    std::int32_t width = -1;
    std::int32_t height = -1;
    bool dither = false;
    std::int32_t ditherBits[3] = {8, 8, 8};
    bool raw = false;
    std::int32_t bytesPerPixel = 3;
    std::int32_t stride = 0;  // 0: width x bytes per pixel
    bool fieldsGiven = false;
    FieldArgument fields[3] = {{8, 16}, {8, 8}, {8, 0}};
    bool channel = false;
    FieldArgument channelField = {8, 0};
    std::uint8_t fill = 0;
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

// One side of --size: -1 (the picture's own) or 1 to 32767.
bool parseSide(const std::string& text, std::int32_t* side) {
    long value = 0;
    if (!parseNumber(text, -1, kMaxConversionSide, &value) || value == 0) return false;
    *side = static_cast<std::int32_t>(value);
    return true;
}

bool parseSize(const std::string& text, ConvertOptions* options) {
    // The first character may be the minus of -1, never the separator.
    const std::string::size_type at = text.find('x', 1);
    if (text.empty() || at == std::string::npos) return false;
    return parseSide(text.substr(0, at), &options->width) &&
           parseSide(text.substr(at + 1), &options->height);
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
    if (text == "tga16" || text == "tga24" || text == "tga32") {
        options->raw = false;
        options->bytesPerPixel = text == "tga16" ? 2 : text == "tga24" ? 3 : 4;
        return true;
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
    return true;
}

// Whether the field's bits lie inside a pixel of the given bytes; a 0-bit field always does.
bool fits(FieldArgument field, std::int32_t bytesPerPixel) {
    return field.bits == 0 || field.position + field.bits <= 8 * bytesPerPixel;
}

std::string fieldText(FieldArgument field) {
    return std::to_string(field.bits) + "@" + std::to_string(field.position);
}

// Usage errors come back as their message; the empty string when the arguments are sound.
std::string parseConvertArguments(int argc, char** argv, ConvertOptions* options) {
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            if (options->input == nullptr) {
                options->input = argv[i];
            } else if (options->output == nullptr) {
                options->output = argv[i];
            } else {
                return "unexpected argument '" + argument + "'";
            }
            continue;
        }
        std::string value;
        const std::string::size_type equals = argument.find('=');
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
        } else if (i + 1 < argc) {
            value = argv[++i];
        } else {
            return argument + " needs a value";
        }
        bool good = false;
        if (argument == "--size") {
            good = parseSize(value, options);
        } else if (argument == "--dither") {
            good = parseDither(value, options);
        } else if (argument == "--layout") {
            good = parseLayout(value, options);
        } else if (argument == "--fields") {
            good = parseFields(value, options);
        } else if (argument == "--channel") {
            good = parseField(value, &options->channelField);
            options->channel = good;
        } else if (argument == "--fill") {
            good = parseFill(value, options);
        } else {
            return "unknown option '" + argument + "'";
        }
        if (!good) return "bad value '" + value + "' for " + argument;
    }
    if (options->output == nullptr) return "expected IN and OUT";
    if (options->fieldsGiven && options->channel)
        return "--fields and --channel exclude each other";
    if (!options->raw && (options->fieldsGiven || options->channel)) {
        return "--fields and --channel need a raw layout";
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

// A file written in full under a temporary name beside its final one, then renamed over it:
// a failure at any point leaves the final name as it was.
class OutputFile {
  public:
    explicit OutputFile(const std::string& path) : path_(path) {
        const std::string::size_type slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        std::string pattern = folder + "." + base + ".XXXXXX";
        const int descriptor = mkstemp(pattern.data());
        if (descriptor < 0) return;
        // mkstemp makes the file private; the output gets the mode any new file would.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
        close(descriptor);
        temporary_ = pattern;
    }
    ~OutputFile() {
        if (!temporary_.empty()) std::remove(temporary_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool ready() const { return !temporary_.empty(); }
    const std::string& temporary() const { return temporary_; }

    // Moves the written file to its final name; false (the temporary removed) on failure.
    bool commit() {
        if (std::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
        temporary_.clear();
        return true;
    }

  private:
    std::string path_;
    std::string temporary_;
};

// Writes the pieces as the whole file; false on any short write.
bool writePieces(const std::string& path,
                 const std::vector<std::pair<const void*, std::size_t>>& pieces) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool whole = true;
    for (const auto& [bytes, count] : pieces) {
        if (count > 0) whole = std::fwrite(bytes, 1, count, file) == count && whole;
    }
    whole = std::fflush(file) == 0 && whole;
    whole = fsync(fileno(file)) == 0 && whole;
    return std::fclose(file) == 0 && whole;
}

std::string errorText() {
    return std::strerror(errno);
}

// The picture of IN, loaded; null after the message.
std::unique_ptr<Image> loadPicture(const char* command, const std::string& file) {
    const std::string name = handheldPath(file);
    const std::string prefix = std::string("picture ") + command + ": " + file;
    if (name.size() >= std::size_t{kPictureNameBytes}) {
        fail(prefix + ": name too long");
        return nullptr;
    }
    std::unique_ptr<Image> picture(createImageForFile(name.c_str()));
    if (picture == nullptr) {
        fail(prefix + ": not a picture file (.tga or .jpg)");
        return nullptr;
    }
    FileHandle probe = openFile(name.c_str(), kModeRead);
    if (probe == nullptr) {
        fail(prefix + ": cannot be read");
        return nullptr;
    }
    closeFile(probe);
    if (picture->loadFile(name.c_str()) != kImageDone) {
        const bool tga = dynamic_cast<TgaImage*>(picture.get()) != nullptr;
        fail(prefix + (tga ? ": not an uncompressed TGA picture of 8, 16, 24 or 32 bits"
                           : ": cannot be decoded as a JPEG picture"));
        return nullptr;
    }
    return picture;
}

}  // namespace

int runPictureConvert(int argc, char** argv) {
    ConvertOptions options;
    const std::string problem = parseConvertArguments(argc, argv, &options);
    if (!problem.empty()) return usageError("picture convert: " + problem, kConvertUsage);

    std::unique_ptr<Image> picture = loadPicture("convert", options.input);
    if (picture == nullptr) return kExitFailed;
    const std::int64_t pictureWidth =
        picture->width < 0 ? -std::int64_t{picture->width} : picture->width;
    const std::int64_t pictureHeight =
        picture->height < 0 ? -std::int64_t{picture->height} : picture->height;
    const std::int64_t width = options.width < 0 ? pictureWidth : options.width;
    const std::int64_t height = options.height < 0 ? pictureHeight : options.height;
    const std::string prefix = std::string("picture convert: ") + options.input;
    if (width > kMaxConversionSide || height > kMaxConversionSide) {
        return fail(prefix + ": " + std::to_string(width) + "x" + std::to_string(height) +
                    " is beyond the largest size converted, 32767 pixels a side");
    }
    const std::int64_t rowBytes = width * options.bytesPerPixel;
    const std::int64_t stride = options.raw && options.stride > 0 ? options.stride : rowBytes;
    if (stride < rowBytes) {
        return fail(prefix + ": a row of " + std::to_string(width) + " pixels needs " +
                    std::to_string(rowBytes) + " bytes, more than the stride " +
                    std::to_string(stride));
    }
    const std::int64_t outputBytes = stride * height;
    if (outputBytes > kMaxOutputBytes) {
        return fail(prefix + ": the output would take " + std::to_string(outputBytes) +
                    " bytes, more than " + std::to_string(kMaxOutputBytes));
    }

    if (options.dither) {
        picture->ditherPixels(options.ditherBits[0], options.ditherBits[1], options.ditherBits[2]);
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(outputBytes), options.fill);
    const auto w = static_cast<std::int32_t>(width);
    const auto h = static_cast<std::int32_t>(height);
    const auto s = static_cast<std::int32_t>(stride);
    if (options.channel) {
        picture->convertChannel(buffer.data(), 0, options.bytesPerPixel, s,
                                options.channelField.bits, options.channelField.position, w, h);
    } else {
        const FieldArgument* f = options.fields;
        if (!options.raw) {
            static constexpr FieldArgument kTga16[3] = {{5, 10}, {5, 5}, {5, 0}};
            static constexpr FieldArgument kTga24[3] = {{8, 16}, {8, 8}, {8, 0}};
            f = options.bytesPerPixel == 2 ? kTga16 : kTga24;
        }
        picture->convertPixels(buffer.data(), 0, options.bytesPerPixel, s, f[0].bits, f[1].bits,
                               f[2].bits, 0, f[0].position, f[1].position, f[2].position, 0, w, h);
    }
    picture.reset();

    OutputFile out(options.output);
    if (!out.ready())
        return fail(std::string("picture convert: ") + options.output + ": " + errorText());
    bool written = false;
    if (options.raw) {
        written = writePieces(out.temporary(), {{buffer.data(), buffer.size()}});
    } else {
        // A fresh picture writes the default header: uncompressed true colour, top row first.
        TgaImage writer;
        written = writer.saveFile(handheldPath(out.temporary()).c_str(), buffer.data(),
                                  8 * options.bytesPerPixel, w, -h) == kImageDone;
    }
    if (!written || !out.commit()) {
        return fail(std::string("picture convert: ") + options.output + ": cannot be written");
    }
    return kExitOk;
}

int runPictureBitmap(int argc, char** argv) {
    if (argc != 3) return usageError("picture bitmap: expected IN and OUT.bmp", kBitmapUsage);
    const std::string input = argv[1];
    const std::string output = argv[2];
    // Checked first for a message that says more than the screen bitmap's own box.
    if (loadPicture("bitmap", input) == nullptr) return kExitFailed;

    static const char16_t kClassName[] = u"gamekit picture bitmap";
    WindowClass windowClass = {};
    windowClass.procedure = &defaultWindowProcedure;
    windowClass.className = kClassName;
    if (registerWindowClass(&windowClass) == 0) {
        return fail("picture bitmap: cannot register a window class");
    }
    WindowHandle window =
        createWindow(0, kClassName, kClassName, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        unregisterWindowClass(kClassName, nullptr);
        return fail("picture bitmap: cannot create a window");
    }
    BitmapInfoHeader header = {};
    void* pixels = nullptr;
    BitmapHandle bitmap =
        loadPictureBitmapWithPixels(window, handheldPath(input).c_str(), &header, &pixels);

    bool written = false;
    std::string problem = "no bitmap could be made of it";
    if (bitmap != nullptr) {
        written = writeBitmapFile(handheldPath(output).c_str(), header, pixels);
        problem = "cannot be written";
        deleteObject(bitmap);
    }
    destroyWindow(window);
    unregisterWindowClass(kClassName, nullptr);
    if (bitmap == nullptr) return fail("picture bitmap: " + input + ": " + problem);
    if (!written) return fail("picture bitmap: " + output + ": " + problem);
    return kExitOk;
}

}  // namespace gamekit::cli
