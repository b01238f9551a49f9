// Writes the seed corpora of the INI, TGA, JPEG, tool picture and tiers fuzz targets into
// OUT/ini, OUT/tga, OUT/jpeg, OUT/picture_file and OUT/tiers: small valid files made by the project
// itself (settings written by the INI store, pictures saved by TgaImage::saveFile, streams from
// libjpeg's compression side), a few variants of each, and copies with script or parameter bytes
// behind them; for the tool's reader, TGA files as paint programs write them (run-length encoded,
// odd colour maps) and PNG files of every colour type and depth from libpng's writing side; for the
// tiers, conversion plans with pixels behind them. The pack seeds are made by make-corpus.sh with
// `gamekit pack create`.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/tier_plans.h"
#include "gamekit/image/tga.h"
#include "gamekit/support/ini.h"
#include "tests/image/fixtures.h"

namespace {

using gamekit::testing::Bytes;
using gamekit::testing::runLengthEncoded;

std::string outFolder;

void makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void writeSeed(const std::string& kind, const std::string& name, const Bytes& bytes) {
    const std::string path = outFolder + "/" + kind + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fclose(file);
}

Bytes readHostFile(const std::string& path) {
    Bytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(1);
    }
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    return bytes;
}

std::string handheld(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// Deterministic filler bytes: the scripts and parameters behind a file.
Bytes filler(std::size_t count, std::uint32_t seed) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes.push_back(static_cast<std::uint8_t>((seed >> 16) | 1));  // never a NUL
    }
    return bytes;
}

Bytes joined(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

Bytes replaced(const Bytes& text, const std::string& from, const std::string& to) {
    std::string s(text.begin(), text.end());
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
    return Bytes(s.begin(), s.end());
}

void makeIniSeeds() {
    const std::string host = outFolder + "/ini/.work.ini";
    const std::string name = handheld(host);
    std::remove(host.c_str());
    gamekit::setIniString(name.c_str(), "window", "title", "hello game");
    gamekit::setIniInt(name.c_str(), "window", "width", 240);
    gamekit::setIniInt(name.c_str(), "window", "height", 320);
    gamekit::setIniFloat(name.c_str(), "speed", "scale", 1.5f);
    gamekit::setIniString(name.c_str(), "paths", "data", "data.pak");
    gamekit::setIniString(name.c_str(), "paths", "title", "title.jpg");
    gamekit::releaseIniCache();
    const Bytes text = readHostFile(host);
    std::remove(host.c_str());

    writeSeed("ini", "store.ini", text);
    writeSeed("ini", "lf.ini", replaced(text, "\r\n", "\n"));
    writeSeed("ini", "cr.ini", replaced(text, "\r\n", "\r"));
    const std::string odd =
        "; a comment line\r\nstray=before any header\r\n  [window]  width = 100  \r\n"
        "\r\n\r\n\theight===7\r\n[Window]\r\nwidth=1\r\n[bad header\r\n[ spaced ]\r\nkey=1\r\n"
        "[]\r\n=\r\n[last]no line end";
    writeSeed("ini", "odd.ini", Bytes(odd.begin(), odd.end()));
    for (std::uint32_t n = 0; n < 4; ++n) {
        Bytes script = joined(joined(text, Bytes{0}), filler(48 + 16 * n, n + 1));
        writeSeed("ini", "script" + std::to_string(n) + ".ini", script);
    }
    writeSeed("ini", "empty-text.ini", joined(Bytes{0}, filler(64, 99)));
}

// Saved by the picture class, in both row orders.
void saveTga(const std::string& name, const Bytes& pixels, int bits, int width, int height) {
    const std::string host = outFolder + "/tga/" + name;
    gamekit::TgaImage picture;
    if (picture.saveFile(handheld(host).c_str(), pixels.data(), bits, width, height) != 0) {
        std::fprintf(stderr, "cannot save %s\n", host.c_str());
        std::exit(1);
    }
    // The same file with parameter bytes for the pixel operations behind it.
    writeSeed("tga", "params-" + name, joined(readHostFile(host), filler(24, bits + width)));
}

void makeTgaSeeds() {
    using gamekit::testing::testPattern;
    saveTga("grey8.tga", testPattern(5, 4, 1), 8, 5, 4);
    saveTga("rgb16.tga", testPattern(4, 3, 2), 16, 4, 3);
    saveTga("rgb24.tga", testPattern(3, 2, 3), 24, 3, 2);
    saveTga("rgb24-top.tga", testPattern(7, 5, 3), 24, 7, -5);
    saveTga("rgba32.tga", testPattern(6, 6, 4), 32, 6, 6);
    saveTga("rgb24-wide.tga", testPattern(40, 2, 3), 24, 40, 2);
    saveTga("one.tga", testPattern(1, 1, 3), 24, 1, 1);

    // saveFile writes no colour map, so this one is put together field by field.
    gamekit::testing::TgaFields fields = gamekit::testing::colourMappedFields(4, 4);
    writeSeed(
        "tga", "mapped8.tga",
        gamekit::testing::tgaFile(fields, gamekit::testing::rampColourMap(), testPattern(4, 4, 1)));
}

void makeJpegSeeds() {
    using gamekit::testing::encodeJpeg;
    using gamekit::testing::testPattern;
    writeSeed("jpeg", "rgb.jpg", encodeJpeg(testPattern(3, 2, 3), 3, 2, 3));
    writeSeed("jpeg", "grey.jpg", encodeJpeg(testPattern(5, 4, 1), 5, 4, 1));
    writeSeed("jpeg", "cmyk.jpg", encodeJpeg(testPattern(8, 8, 4), 8, 8, 4));
    writeSeed("jpeg", "progressive.jpg", encodeJpeg(testPattern(17, 9, 3), 17, 9, 3, true));
    writeSeed("jpeg", "low-quality.jpg", encodeJpeg(testPattern(24, 16, 3), 24, 16, 3, false, 10));
    writeSeed("jpeg", "comment.jpg",
              encodeJpeg(testPattern(4, 4, 3), 4, 4, 3, false, 90, "made for the fuzzer"));
    writeSeed("jpeg", "two-components.jpg", encodeJpeg(testPattern(4, 4, 2), 4, 4, 2));
    // At the bound on scans and one beyond it.
    writeSeed("jpeg", "scans100.jpg",
              gamekit::testing::encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 100));
    writeSeed("jpeg", "scans101.jpg",
              gamekit::testing::encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 101));
    Bytes small = encodeJpeg(testPattern(16, 16, 3), 16, 16, 3);
    writeSeed("jpeg", "params-rgb.jpg", joined(small, filler(32, 7)));
    // The same stream announcing 65500 x 65500 pixels in its frame header.
    for (std::size_t i = 0; i + 8 < small.size(); ++i) {
        if (small[i] == 0xFF && small[i + 1] == 0xC0) {
            small[i + 5] = small[i + 7] = 0xFF;
            small[i + 6] = small[i + 8] = 0xDC;
            break;
        }
    }
    writeSeed("jpeg", "huge-frame.jpg", small);
}

// ---- The tool's picture reader -------------------------------------------------------------

void put16(Bytes& bytes, int value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A TGA header field by field, as the tool's reader sees it.
struct TgaSeed {
    int identifierLength = 0;
    int mapType = 0;
    int type = 2;
    int mapFirst = 0;
    int mapLength = 0;
    int mapBits = 0;
    int width = 0;
    int height = 0;
    int bits = 24;
    int descriptor = 0;
};

Bytes tgaSeedHeader(const TgaSeed& t) {
    Bytes h = {static_cast<std::uint8_t>(t.identifierLength), static_cast<std::uint8_t>(t.mapType),
               static_cast<std::uint8_t>(t.type)};
    put16(h, t.mapFirst);
    put16(h, t.mapLength);
    h.push_back(static_cast<std::uint8_t>(t.mapBits));
    put16(h, 0);
    put16(h, 0);
    put16(h, t.width);
    put16(h, t.height);
    h.push_back(static_cast<std::uint8_t>(t.bits));
    h.push_back(static_cast<std::uint8_t>(t.descriptor));
    return h;
}

// Stored pixels of few values, in runs, so that both kinds of packet occur: each pixel is
// pixelBytes bytes, every byte below limit (a colour map's length, for indices).
Bytes runsOfPixels(int width, int height, int pixelBytes, int limit = 256) {
    Bytes stored;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int k = (x / 3 + y) % 7 + (x == y ? 5 : 0);
            for (int b = 0; b < pixelBytes; ++b) {
                stored.push_back(static_cast<std::uint8_t>((k * 37 + b * 11) % limit));
            }
        }
    }
    return stored;
}

Bytes colourMap(int entries, int entryBits) {
    const int entryBytes = (entryBits + 7) / 8;
    Bytes map;
    for (int i = 0; i < entries * entryBytes; ++i) map.push_back(static_cast<std::uint8_t>(i * 29));
    return map;
}

void writeToolTga(const std::string& name, const TgaSeed& t, const Bytes& map, const Bytes& stored,
                  bool rle) {
    Bytes file = tgaSeedHeader(t);
    for (int i = 0; i < t.identifierLength; ++i) file.push_back(static_cast<std::uint8_t>('a' + i));
    file.insert(file.end(), map.begin(), map.end());
    const Bytes pixels = rle ? runLengthEncoded(stored, (t.bits + 7) / 8) : stored;
    file.insert(file.end(), pixels.begin(), pixels.end());
    writeSeed("picture_file", name, file);
}

void makeToolTgaSeeds() {
    const int w = 13;
    const int h = 7;
    // True colour, run-length encoded, at every depth, in all four row and column orders.
    for (int bits : {15, 16, 24, 32}) {
        for (int order : {0x00, 0x20, 0x10, 0x30}) {
            TgaSeed t;
            t.type = 10;
            t.width = w;
            t.height = h;
            t.bits = bits;
            t.descriptor = order | (bits == 32 ? 8 : bits == 16 ? 1 : 0);
            writeToolTga(
                "rle" + std::to_string(bits) + "-order" + std::to_string(order >> 4) + ".tga", t,
                {}, runsOfPixels(w, h, (bits + 7) / 8), true);
        }
    }
    // Grey and grey with alpha, run-length encoded and not.
    for (int bits : {8, 16}) {
        for (bool rle : {true, false}) {
            TgaSeed t;
            t.type = rle ? 11 : 3;
            t.width = w;
            t.height = h;
            t.bits = bits;
            t.descriptor = 0x20 | (bits == 16 ? 8 : 0);
            writeToolTga(std::string("grey") + std::to_string(bits) + (rle ? "-rle" : "") + ".tga",
                         t, {}, runsOfPixels(w, h, bits / 8), rle);
        }
    }
    // Colour maps of 16 entries of every entry depth, from entry 0 or 100, 8-bit indices.
    for (int mapBits : {15, 16, 24, 32}) {
        for (bool rle : {true, false}) {
            const int first = rle ? 100 : 0;
            TgaSeed t;
            t.mapType = 1;
            t.type = rle ? 9 : 1;
            t.mapFirst = first;
            t.mapLength = 16;
            t.mapBits = mapBits;
            t.width = w;
            t.height = h;
            t.bits = 8;
            t.descriptor = mapBits == 32 ? 8 : 0;
            Bytes stored = runsOfPixels(w, h, 1, 16);
            for (std::uint8_t& index : stored) index = static_cast<std::uint8_t>(index + first);
            writeToolTga("map" + std::to_string(mapBits) + (rle ? "-rle-from100" : "") + ".tga", t,
                         colourMap(16, mapBits), stored, rle);
        }
    }
    // 16-bit indices into a map of 300 entries that starts at 200.
    {
        TgaSeed t;
        t.mapType = 1;
        t.type = 9;
        t.mapFirst = 200;
        t.mapLength = 300;
        t.mapBits = 24;
        t.width = w;
        t.height = h;
        t.bits = 16;
        Bytes stored;
        for (int i = 0; i < w * h; ++i) put16(stored, 200 + (i / 4 * 7) % 300);
        writeToolTga("map-index16-rle.tga", t, colourMap(300, 24), stored, true);
        t.type = 1;
        writeToolTga("map-index16.tga", t, colourMap(300, 24), stored, false);
    }
    // A true-colour file with an identifier and a colour map it does not use, and the
    // framework's own map of 256 entries of 24 bits behind an identifier.
    {
        TgaSeed t;
        t.identifierLength = 5;
        t.mapType = 1;
        t.mapLength = 4;
        t.mapBits = 32;
        t.width = w;
        t.height = h;
        t.bits = 24;
        writeToolTga("rgb24-id-unused-map.tga", t, colourMap(4, 32), runsOfPixels(w, h, 3), false);
        t.mapType = 1;
        t.type = 1;
        t.mapLength = 256;
        t.mapBits = 24;
        t.bits = 8;
        t.identifierLength = 3;
        writeToolTga("map256-id.tga", t, colourMap(256, 24), runsOfPixels(w, h, 1), false);
    }
    // One long packet across every row of a wide picture, and a one-pixel picture.
    {
        TgaSeed t;
        t.type = 10;
        t.width = 200;
        t.height = 3;
        t.bits = 24;
        writeToolTga("rle24-long-runs.tga", t, {}, Bytes(200 * 3 * 3, 0x41), true);
        t.width = t.height = 1;
        writeToolTga("rle24-one.tga", t, {}, Bytes{1, 2, 3}, true);
    }
}

void appendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct PngSeed {
    int colourType;
    int bitDepth;
    bool interlaced = false;
    bool transparency = false;  // a tRNS chunk
    bool extras = false;        // gAMA and tEXt chunks
};

// A PNG file of 11 x 6 pixels made by libpng; any sample value is valid, as the palette has an
// entry for every index of the depth.
Bytes pngSeed(const PngSeed& s) {
    const int width = 11;
    const int height = 6;
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        std::fprintf(stderr, "libpng cannot write a seed\n");
        std::exit(1);
    }
    png_set_write_fn(png, &file, &appendPngBytes, nullptr);
    png_set_IHDR(png, info, width, height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<png_byte> alphas;
    if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << s.bitDepth); ++i) {
            palette.push_back({static_cast<png_byte>(i * 47), static_cast<png_byte>(255 - i),
                               static_cast<png_byte>(i * 5)});
            alphas.push_back(static_cast<png_byte>(255 - i * 31));
        }
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    if (s.transparency) {
        png_color_16 key = {};
        key.gray = 1;
        key.red = key.green = key.blue = 3;
        if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
        } else {
            png_set_tRNS(png, info, nullptr, 0, &key);
        }
    }
    if (s.extras) {
        png_set_gAMA(png, info, 0.45455);
        png_text text = {};
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = const_cast<char*>("Comment");
        text.text = const_cast<char*>("made for the fuzzer");
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    const int channels = s.colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : s.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : s.colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : s.colourType == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                     : 1;
    const std::size_t rowBytes = (std::size_t{width} * channels * s.bitDepth + 7) / 8;
    std::vector<Bytes> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) {
        Bytes row;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            row.push_back(static_cast<std::uint8_t>((i / 3 + y) % 5 * 53 + (i == 0 ? y : 0)));
        }
        rows.push_back(row);
    }
    for (Bytes& row : rows) pointers.push_back(row.data());
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

void makePngSeeds() {
    struct Type {
        const char* name;
        int colourType;
        std::vector<int> depths;
    };
    const Type types[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
        {"grey-alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}},
        {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
        {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
    };
    for (const Type& type : types) {
        for (int depth : type.depths) {
            const std::string stem = std::string(type.name) + std::to_string(depth);
            writeSeed("picture_file", stem + ".png", pngSeed({type.colourType, depth}));
            // Interlaced at the smallest and the largest depth of the type.
            if (depth == type.depths.front() || depth == type.depths.back()) {
                writeSeed("picture_file", stem + "-interlaced.png",
                          pngSeed({type.colourType, depth, true}));
            }
            // A tRNS chunk, where the type has no alpha of its own.
            if ((type.colourType & PNG_COLOR_MASK_ALPHA) == 0 &&
                (depth == 8 || depth == type.depths.front())) {
                writeSeed("picture_file", stem + "-trns.png",
                          pngSeed({type.colourType, depth, false, true}));
            }
        }
    }
    writeSeed("picture_file", "rgb8-text-gamma.png",
              pngSeed({PNG_COLOR_TYPE_RGB, 8, false, false, true}));
    writeSeed("picture_file", "palette4-trns-interlaced.png",
              pngSeed({PNG_COLOR_TYPE_PALETTE, 4, true, true}));
}

}  // namespace

// Plans for the tiers target: the commonest conversions at sizes around the vector blocks, a
// step of a little over one pixel (33 to 32, 321 to 320), palette, one-channel and odd-field
// calls, and a dithering before a conversion; the pixels a pattern with some detail, or for
// one dithering mostly 255 with grain just below, where pixels clamp.
void makeTierSeeds() {
    using gamekit::testing::Conversion;
    using gamekit::testing::Kernel;
    struct Seed {
        const char* name;
        Kernel kernel;
        int sourceBytes, sourceWidth, sourceHeight, bytes, width, height;
        gamekit::testing::FieldSpec to[3];
        bool dither;
        bool saturated = false;
    };
    static const Seed kSeeds[] = {
        {"bgr24-33-to-32", Kernel::three, 3, 33, 1, 3, 32, 1, {{8, 16}, {8, 8}, {8, 0}}, false},
        {"bgr24-321-to-565", Kernel::three, 3, 321, 3, 2, 320, 3, {{5, 11}, {6, 5}, {5, 0}}, false},
        {"bgra32-halved", Kernel::three, 4, 130, -4, 4, 65, 2, {{8, 16}, {8, 8}, {8, 0}}, false},
        {"bgr24-doubled", Kernel::three, 3, 70, 2, 3, 140, 4, {{8, 16}, {8, 8}, {8, 0}}, false},
        {"palette-to-565", Kernel::indexed, 1, 100, 2, 2, -1, -1, {{5, 11}, {6, 5}, {5, 0}}, false},
        {"alpha-to-nibble", Kernel::one, 4, 129, 3, 2, 64, 1, {{4, 12}, {0, 0}, {0, 0}}, false},
        {"odd-fields", Kernel::three, 2, 90, 3, 4, 91, 2, {{11, 3}, {0, 0}, {13, 17}}, false},
        {"dithered-to-565", Kernel::three, 3, 97, 3, 2, 96, 4, {{5, 11}, {6, 5}, {5, 0}}, true},
        {"dithered-saturated-to-565",
         Kernel::three,
         3,
         70,
         3,
         2,
         70,
         3,
         {{5, 11}, {6, 5}, {5, 0}},
         true,
         true},
    };
    for (const Seed& seed : kSeeds) {
        gamekit::fuzz::TierPlan plan;
        Conversion& c = plan.conversion;
        c.kernel = seed.kernel;
        c.sourceBytes = seed.sourceBytes;
        if (seed.sourceBytes == 2) {
            c.source[0] = {5, 10};
            c.source[1] = {5, 5};
            c.source[2] = {5, 0};
        }
        if (seed.kernel == Kernel::one) c.source[0] = {8, 8 * (seed.sourceBytes - 1)};
        c.sourceWidth = seed.sourceWidth;
        c.sourceHeight = seed.sourceHeight;
        c.bytes = seed.bytes;
        for (int k = 0; k < 3; ++k) c.to[k] = seed.to[k];
        c.width = seed.width;
        c.height = seed.height;
        plan.dither = seed.dither;
        if (seed.dither) {
            plan.ditherBits[0] = 5;
            plan.ditherBits[1] = 6;
            plan.ditherBits[2] = 5;
        }
        plan.padding = 3;
        std::vector<std::uint8_t> pixels = gamekit::testing::testPattern(seed.sourceWidth, 4, 3);
        if (seed.saturated) {
            for (std::size_t k = 0; k < pixels.size(); ++k) {
                if (k % 7 == 3)
                    pixels[k] = static_cast<std::uint8_t>(240 + k % 15);
                else
                    pixels[k] = 255;
            }
        }
        writeSeed("tiers", seed.name, joined(gamekit::fuzz::encodeTierPlan(plan), pixels));
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    makeFolder(argv[1]);
    // The store and the picture class take absolute names in the framework's form.
    char absolute[PATH_MAX];
    if (realpath(argv[1], absolute) == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    outFolder = absolute;
    for (const char* kind : {"ini", "tga", "jpeg", "picture_file", "tiers"}) {
        makeFolder(outFolder + "/" + kind);
    }
    makeIniSeeds();
    makeTgaSeeds();
    makeJpegSeeds();
    makeToolTgaSeeds();
    makePngSeeds();
    makeTierSeeds();
    return 0;
}
