// The pictures that artists hand in, through gamekit picture as a user runs it: PNG files of
// every colour type (made here with libpng), the TGA files of paint programs that the
// framework's class refuses (run-length encoded, odd colour maps, alpha), sizes that keep the
// aspect ratio, dithering after the scaling in red-green-blue order, and refusals that name their
// reason without reading a huge file.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gamekit/image/tga.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/tools/picture_tool.h"

namespace gamekit::testing {
namespace {

// A picture as the truth: red, green, blue and alpha of each pixel, rows top first.
struct Rgba {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel

    // The returned pointer covers the pixel's four bytes, red first, and holds only until pixels
    // is resized. Nothing checks the coordinates. In a picture 7 pixels wide, pixel (2, 1) starts
    // at byte 4 * (1 * 7 + 2) = 36.
    const std::uint8_t* at(int x, int y) const { return &pixels[4 * (y * width + x)]; }
};

// Makes a picture whose channels change at different rates along x and y, so that swapped
// channels, mirrored rows or an offset of one pixel show up as wrong values. With grey, green and
// blue copy red, which lets a one-channel file hold the truth without loss; without alpha each
// pixel is opaque.
Rgba pattern(int width, int height, bool alpha, bool grey = false) {
    Rgba picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts wrap modulo 256 on purpose of the formula's range: at x = 7, y = 0 red is
            // 280, stored as 24. The jumps this makes are harmless, since the tests compare pixels
            // and never rely on smoothness here.
            const auto r = static_cast<std::uint8_t>(x * 40 + y * 7);
            const auto g = grey ? r : static_cast<std::uint8_t>(255 - x * 13 - y * 50);
            // Where x or y is 0 the product is 0, and the exclusive or leaves 0x5A, so that blue
            // is not zero along the first row and column.
            const auto b = grey ? r : static_cast<std::uint8_t>((x * y * 29) ^ 0x5A);
            const std::uint8_t a = alpha ? static_cast<std::uint8_t>(x * 60 + y * 3 + 10) : 255;
            picture.pixels.insert(picture.pixels.end(), {r, g, b, a});
        }
    }
    return picture;
}

// ---- PNG files made with libpng ----------------------------------------------------------

void appendToBytes(png_structp png, png_bytep data, png_size_t length) {
    // libpng gives back the pointer that pngFile passed to png_set_write_fn, which is its local
    // Bytes. Each call appends, so the file builds up in memory in the order in which libpng
    // writes it.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The picture as a PNG file of the colour type and bit depth: grey types take red as the grey,
// a palette holds each distinct colour once (with tRNS for alpha). Sixteen-bit samples are the
// 8-bit ones times 257, so that any reduction gives them back.
Bytes pngFile(const Rgba& picture, int colourType, int bitDepth, bool interlaced) {
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        // ADD_FAILURE records the error without ending the test, so the caller goes on with an
        // empty file and will most likely report further failures after this one.
        ADD_FAILURE() << "libpng failed to write the test picture";
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &file, &appendToBytes, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Holds the palette in order of first appearance. The position of a colour here is the index
    // that the row loop below writes for its pixels, so the order must not change between the two
    // loops.
    std::vector<std::uint32_t> colours;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        for (std::size_t p = 0; p < picture.pixels.size(); p += 4) {
            std::uint32_t colour = 0;
            // Packs the four bytes into one word so that a colour and its alpha compare in one
            // step. Two pixels of equal colour but different alpha count as two entries. The word
            // is only compared and later read back as bytes on the same machine, so its byte order
            // does not matter.
            std::memcpy(&colour, &picture.pixels[p], 4);
            bool known = false;
            for (std::uint32_t c : colours) known = known || c == colour;
            if (!known) colours.push_back(colour);
        }
        std::vector<png_color> palette;
        std::vector<png_byte> alphas;
        for (std::uint32_t c : colours) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
            palette.push_back({bytes[0], bytes[1], bytes[2]});
            alphas.push_back(bytes[3]);
        }
        // The palette must be set before png_write_info, which writes the chunks that come ahead
        // of the pixel data. A PNG palette has room for 256 entries; fewColours(7, 5) yields 7
        // colours, as its k runs from 0 to 6.
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        bool opaque = true;
        for (png_byte a : alphas) opaque = opaque && a == 255;
        // Transparency is written only if some entry needs it, so that the plain palette case
        // tests a file with no tRNS chunk and the tool has no alpha to warn about.
        if (!opaque)
            png_set_tRNS(png, info, alphas.data(), static_cast<int>(alphas.size()), nullptr);
    }
    png_write_info(png, info);
    // Samples per pixel as stored in the file. A palette pixel is a single index and takes the
    // last branch.
    const int channels = colourType == PNG_COLOR_TYPE_GRAY         ? 1
                         : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                         : colourType == PNG_COLOR_TYPE_RGB        ? 3
                         : colourType == PNG_COLOR_TYPE_RGBA       ? 4
                                                                   : 1;
    // Callers pass a depth of 8 or 16, which gives 1 or 2 bytes a sample. Depths below 8 would
    // need several samples packed into a byte, which the row loop does not do.
    const int sampleBytes = bitDepth / 8;
    std::vector<Bytes> rows;
    for (int y = 0; y < picture.height; ++y) {
        Bytes row;
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = picture.at(x, y);
            std::vector<std::uint8_t> samples;
            if (colourType == PNG_COLOR_TYPE_PALETTE) {
                std::uint32_t colour = 0;
                std::memcpy(&colour, p, 4);
                // The entries are distinct and were collected from these same pixels, so exactly
                // one index matches and samples ends up with one element.
                for (std::size_t i = 0; i < colours.size(); ++i) {
                    if (colours[i] == colour) samples.push_back(static_cast<std::uint8_t>(i));
                }
            } else if (channels <= 2) {
                samples = {p[0], p[3]};
            } else {
                samples = {p[0], p[1], p[2], p[3]};
            }
            // Cuts the list to what the colour type stores: plain grey loses the alpha from {grey,
            // alpha}, and RGB loses it from {red, green, blue, alpha}. The other types already
            // have the right length.
            samples.resize(static_cast<std::size_t>(channels));
            for (std::uint8_t s : samples) {
                row.push_back(s);
                // Writing the byte twice gives s * 256 + s. For example 90 (0x5A) becomes 0x5A5A =
                // 23130, and keeping only the high byte gives 90 again.
                if (sampleBytes == 2) row.push_back(s);  // big-endian s * 257
            }
        }
        rows.push_back(row);
    }
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) pointers.push_back(row.data());
    // png_write_image takes the rows of the whole picture at once, which lets libpng go over them
    // several times for an Adam7 file. The pointers refer into rows, so rows must stay untouched
    // until this returns.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The picture of a PNG file as libpng reads it back, 8-bit red, green, blue, alpha.
Rgba readPng(const Bytes& file) {
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before the
    // first call; otherwise the read is refused.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Rgba picture{0, 0, {}};
    if (png_image_begin_read_from_memory(&image, file.data(), file.size()) == 0) {
        ADD_FAILURE() << image.message;
        return picture;
    }
    // The format is chosen between the two calls: the first has filled in width and height from
    // the header, and the second converts to whatever is asked here. PNG_IMAGE_SIZE below depends
    // on this field too, so it must come first.
    image.format = PNG_FORMAT_RGBA;
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, which is the layout that Rgba::at counts on.
    // The format keeps alpha, so no background colour is needed and null is passed for it.
    EXPECT_NE(png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr), 0);
    png_image_free(&image);
    return picture;
}

// ---- TGA files as paint programs write them ----------------------------------------------

void put16(Bytes& bytes, int value) {
    // TGA numbers are little-endian: 300 (0x012C) is written as 0x2C, 0x01. Bits above the lowest
    // sixteen are dropped, so 65535 is the largest value that survives.
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// A TGA case: the file, and what each pixel must come out as (blue, green, red, alpha).
struct TgaCase {
    std::string label;
    Bytes file;
    // Held as red, green, blue and alpha with the top row first, whatever order the file stores.
    // For 16-bit cases it already contains the values reduced by through555.
    Rgba expected;
    // Chooses between the tga32 and tga24 layouts in the test, and decides whether the tool is
    // expected to warn when an output format has no room for alpha.
    bool alpha;  // the file carries alpha
};

// Five bits a channel moved up by three, as the framework converts 16-bit pixels.
std::uint8_t five(int value) {
    // The low three bits stay zero instead of repeating the high ones, so full intensity comes out
    // as 248 and not 255: 31 << 3 = 248.
    return static_cast<std::uint8_t>((value & 31) << 3);
}

// The picture through a 16-bit word of 5 bits a channel, red at the top.
Rgba through555(const Rgba& in) {
    Rgba out = in;
    for (std::size_t p = 0; p < out.pixels.size(); p += 4) {
        // The shift drops the three lowest bits and five puts zeros in their place, as a trip
        // through the file would: 100 becomes 12 and then 96.
        for (int c = 0; c < 3; ++c) out.pixels[p + c] = five(in.pixels[p + c] >> 3);
        out.pixels[p + 3] = 255;
    }
    return out;
}

// Red takes bits 10 to 14, green 5 to 9 and blue 0 to 4; bit 15 stays clear. The colour (16, 246,
// 1) gives 2 << 10 | 30 << 5 | 0 = 3008, or 0x0BC0.
int word555(const std::uint8_t* rgba) {
    return (rgba[0] >> 3) << 10 | (rgba[1] >> 3) << 5 | rgba[2] >> 3;
}

// Builds the 18 bytes that open a TGA file. The identifier argument is only the length of that
// field: the caller must append that many bytes right after the header, then the colour map if
// there is one, then the pixels. Nothing is checked against anything else, so that tests can also
// make headers that contradict their files.
Bytes header(int type, int mapType, int mapFirst, int mapLength, int mapBits, int width, int height,
             int bits, int descriptor, int identifier = 0) {
    Bytes h = {static_cast<std::uint8_t>(identifier), static_cast<std::uint8_t>(mapType),
               static_cast<std::uint8_t>(type)};
    put16(h, mapFirst);
    put16(h, mapLength);
    h.push_back(static_cast<std::uint8_t>(mapBits));
    // The two zero words are the picture's origin on the screen, which none of these tests use.
    put16(h, 0);
    put16(h, 0);
    put16(h, width);
    put16(h, height);
    h.push_back(static_cast<std::uint8_t>(bits));
    h.push_back(static_cast<std::uint8_t>(descriptor));
    return h;
}

// The rows in storage order: bottom row first unless topFirst.
std::vector<int> storedRows(int height, bool topFirst) {
    std::vector<int> rows;
    // The numbers returned are rows of the truth, whose row 0 is the top. For a height of 5 with
    // the bottom row first they are 4, 3, 2, 1, 0.
    for (int r = 0; r < height; ++r) rows.push_back(topFirst ? r : height - 1 - r);
    return rows;
}

// A picture of few colours (so that colour maps and runs both have work): 16 colours.
Rgba fewColours(int width, int height, bool alpha) {
    Rgba picture{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // x / 3 makes runs of three equal pixels for the run-length encoder, and adding y
            // shifts them by one colour a row so that a wrong row order shows. At 13 x 5 pixels k
            // goes from 0 to 8, so nine of the sixteen possible colours occur.
            const int k = ((x / 3) + y) % 16;
            // No value overflows a byte at the largest k, 15: red is 240, green 120, blue 225 and
            // alpha 30. Red must stay k * 16, because colourIndex works k out from it.
            picture.pixels.insert(
                picture.pixels.end(),
                {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 9),
                 static_cast<std::uint8_t>(k * k),
                 static_cast<std::uint8_t>(alpha ? 255 - k * 15 : 255)});
        }
    }
    return picture;
}

// Undoes the red formula of fewColours: k = 5 has red 80, and 80 / 16 = 5. It means nothing for
// the colours of pattern.
int colourIndex(const std::uint8_t* rgba) {
    return (rgba[0] / 16) % 16;
}

// Builds sixteen files that the framework's class must refuse and the tool must read: six in true
// colour of 24 or 32 bits, one of 16 bits, one grey and eight with colour maps. Each block keeps
// the truth top row first, stores its pixels through storedRows in the order its header declares,
// and appends the parts in file order.
std::vector<TgaCase> paintProgramTgas() {
    std::vector<TgaCase> cases;
    // An odd width gives bitmap rows that need padding, 39 bytes to 40, and leaves a last run of a
    // single pixel in each row of fewColours.
    const int w = 13;
    const int h = 5;
    // True colour, run-length encoded and not, 24 and 32 bits, both row orders.
    for (int bits : {24, 32}) {
        for (bool rle : {true, false}) {
            for (bool topFirst : {true, false}) {
                if (!rle && bits == 24) continue;  // the framework reads those itself
                const Rgba truth = fewColours(w, h, bits == 32);
                Bytes stored;
                for (int y : storedRows(h, topFirst)) {
                    for (int x = 0; x < w; ++x) {
                        const std::uint8_t* p = truth.at(x, y);
                        // TGA stores blue first and red last, with alpha after them when a pixel
                        // has 32 bits.
                        stored.insert(stored.end(), {p[2], p[1], p[0]});
                        if (bits == 32) stored.push_back(p[3]);
                    }
                }
                // Type 10 is run-length encoded true colour and type 2 the plain form. In the
                // descriptor 0x20 says that the top row comes first, and the low four bits give
                // the number of alpha bits, here 8 for 32-bit pixels.
                Bytes file = header(rle ? 10 : 2, 0, 0, 0, 0, w, h, bits,
                                    (topFirst ? 0x20 : 0) | (bits == 32 ? 8 : 0), rle ? 0 : 3);
                // These three bytes match the identifier length of 3 in the header and must come
                // before the pixels. A reader that ignored the length would take them for the
                // first pixel's blue, green and red.
                if (!rle) file.insert(file.end(), {'i', 'd', '!'});
                // The encoder is told the bytes per pixel, since packets count whole pixels and a
                // run repeats a whole pixel, not a byte.
                const Bytes pixels = rle ? runLengthEncoded(stored, bits / 8) : stored;
                file.insert(file.end(), pixels.begin(), pixels.end());
                cases.push_back({std::to_string(bits) + "-bit" +
                                     (rle ? " run-length" : " with an identifier") +
                                     (topFirst ? ", top row first" : ", bottom row first"),
                                 file, truth, bits == 32});
            }
        }
    }
    // 16-bit true colour, run-length encoded: the framework's 5-bit fields.
    {
        const Rgba truth = fewColours(w, h, false);
        Bytes stored;
        for (int y : storedRows(h, false)) {
            for (int x = 0; x < w; ++x) put16(stored, word555(truth.at(x, y)));
        }
        // The descriptor's 1 declares one attribute bit, the top bit of each word, which word555
        // leaves at 0. The case says that the file has no alpha, so this bit must not make the
        // pixels transparent.
        Bytes file = header(10, 0, 0, 0, 0, w, h, 16, 1);
        const Bytes pixels = runLengthEncoded(stored, 2);
        file.insert(file.end(), pixels.begin(), pixels.end());
        cases.push_back({"16-bit run-length", file, through555(truth), false});
    }
    // Grey, run-length encoded.
    {
        // With grey set, pattern makes the three channels equal, so storing only red below loses
        // nothing.
        const Rgba truth = pattern(w, h, false, true);
        Bytes stored;
        for (int y : storedRows(h, true)) {
            for (int x = 0; x < w; ++x) stored.push_back(truth.at(x, y)[0]);
        }
        Bytes file = header(11, 0, 0, 0, 0, w, h, 8, 0x20);
        const Bytes pixels = runLengthEncoded(stored, 1);
        file.insert(file.end(), pixels.begin(), pixels.end());
        cases.push_back({"grey run-length", file, truth, false});
    }
    // Colour maps of 16 entries (ImageMagick's) of 24, 32, 15 and 16 bits, from entry 0 or 100,
    // uncompressed and run-length encoded.
    for (int mapBits : {24, 32, 15, 16}) {
        for (bool rle : {false, true}) {
            // With a first entry of 100 the map still holds sixteen entries, but the pixels count
            // from 100: index 103 means the entry at position 3. A reader that forgets to subtract
            // the first entry looks outside the map.
            const int first = rle ? 100 : 0;
            const Rgba truth = fewColours(w, h, mapBits == 32);
            // Bits are rounded up to whole bytes, so that 15 and 16 both take 2: (15 + 7) / 8 = 2.
            // The map is 32, 48 or 64 bytes long and starts as zeros; entries whose colour does
            // not occur in the picture stay so.
            Bytes map(static_cast<std::size_t>(16 * ((mapBits + 7) / 8)));
            // The map is collected from the pixels themselves. A colour that occurs many times
            // rewrites its entry with the same bytes.
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    const std::uint8_t* p = truth.at(x, y);
                    const int k = colourIndex(p);
                    if (mapBits == 24 || mapBits == 32) {
                        const int e = mapBits / 8;
                        map[k * e] = p[2];
                        map[k * e + 1] = p[1];
                        map[k * e + 2] = p[0];
                        if (e == 4) map[k * e + 3] = p[3];
                    } else {
                        map[k * 2] = static_cast<std::uint8_t>(word555(p) & 0xFF);
                        map[k * 2 + 1] = static_cast<std::uint8_t>(word555(p) >> 8);
                    }
                }
            }
            Bytes stored;
            for (int y : storedRows(h, false)) {
                for (int x = 0; x < w; ++x) {
                    // The largest index is 100 + 8 = 108, well within a byte.
                    stored.push_back(
                        static_cast<std::uint8_t>(first + colourIndex(truth.at(x, y))));
                }
            }
            // Type 9 is the run-length encoded form of the colour-mapped type 1. The pixels are
            // 8-bit indices whatever the size of the map's entries, and the alpha bits are
            // declared only for entries of 32 bits.
            Bytes file = header(rle ? 9 : 1, 1, first, 16, mapBits, w, h, 8, mapBits == 32 ? 8 : 0);
            file.insert(file.end(), map.begin(), map.end());
            const Bytes pixels = rle ? runLengthEncoded(stored, 1) : stored;
            file.insert(file.end(), pixels.begin(), pixels.end());
            cases.push_back({"a map of 16 entries of " + std::to_string(mapBits) + " bits" +
                                 (rle ? ", run-length, from entry 100" : ""),
                             file, mapBits <= 16 ? through555(truth) : truth, mapBits == 32});
        }
    }
    return cases;
}

class PictureFormats : public PictureToolTest {
  protected:
    // The warning of a command that drops the alpha of the picture IN, which the layout lacks.
    static std::string alphaDropped(bool alpha, const std::string& command, const std::string& in,
                                    const std::string& why) {
        // An empty string stands for a run that prints no warning, so callers can pass the result
        // on without asking themselves whether the case has alpha.
        if (!alpha) return "";
        return "gamekit: picture " + command + ": " + in +
               ": warning: the picture's alpha is dropped (" + why +
               "); --background R,G,B flattens it over a colour\n";
    }

    // Every pixel of the output against the truth: raw pixels of bytes per pixel, each made of
    // the truth's pixel by the function.
    template <typename Pixel>
    void expectPixels(const Bytes& out, const Rgba& truth, int bytesPerPixel, Pixel pixel,
                      const std::string& what) {
        // The size check comes first because the loop below indexes out without further checks. A
        // fatal assertion in this function returns only from here; the calling test goes on. For 7
        // x 5 pixels at 2 bytes the size is 140 / 4 * 2 = 70.
        ASSERT_EQ(out.size(), truth.pixels.size() / 4 * bytesPerPixel) << what;
        int wrong = 0;
        for (int y = 0; y < truth.height; ++y) {
            for (int x = 0; x < truth.width; ++x) {
                const Bytes want = pixel(truth.at(x, y));
                const Bytes got(out.begin() + (y * truth.width + x) * bytesPerPixel,
                                out.begin() + (y * truth.width + x + 1) * bytesPerPixel);
                // Counts each differing pixel but describes only the first three, so that a
                // picture that is wrong throughout does not flood the log. The total is reported
                // after the loops.
                if (got != want && ++wrong <= 3) {
                    // The second index is the comparison's result: 1 when a pixel has several
                    // bytes, and 0 for one-byte pixels, which have no second byte to print.
                    ADD_FAILURE() << what << ": pixel " << x << "," << y << " is " << int{got[0]}
                                  << " " << int{got[bytesPerPixel > 1]} << "...";
                }
            }
        }
        EXPECT_EQ(wrong, 0) << what;
    }
};

Bytes rgba8888(const std::uint8_t* p) {
    return {p[0], p[1], p[2], p[3]};
}

Bytes rgbOf(const std::uint8_t* p) {
    return {p[0], p[1], p[2]};
}

// Cuts each channel down without rounding and stores the low byte first. The colour (40, 242, 90)
// gives 5 << 11 | 60 << 5 | 11 = 0x2F8B, written as 0x8B, 0x2F.
Bytes rgb565(const std::uint8_t* p) {
    const int word = (p[0] >> 3) << 11 | (p[1] >> 2) << 5 | p[2] >> 3;
    return {static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)};
}

// Each case writes one PNG and sends it through info, raw output, a TGA loaded by the framework's
// class, a second PNG and a bitmap, each compared with the same truth. The files in the folder are
// overwritten from case to case.
TEST_F(PictureFormats, PngsOfEveryColourTypeReadPixelForPixel) {
    struct Case {
        const char* label;
        int colourType;
        int bitDepth;
        bool interlaced;
        bool alpha;
        bool grey;
        // Bits a pixel takes in the file, which info prints: channels times depth, so RGBA of 16
        // bits gives 64. A palette picture counts its 8-bit index and not the colours behind it.
        int infoBits;
    };
    const Case cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false, true, 8},
        {"grey, 16 bits", PNG_COLOR_TYPE_GRAY, 16, false, false, true, 16},
        {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, true, true, 16},
        {"grey and alpha, 16 bits", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, true, true, 32},
        {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false, false, 24},
        {"RGB, 16 bits", PNG_COLOR_TYPE_RGB, 16, false, false, false, 48},
        {"RGB, interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, false, 24},
        {"RGBA", PNG_COLOR_TYPE_RGBA, 8, false, true, false, 32},
        {"RGBA, 16 bits, interlaced", PNG_COLOR_TYPE_RGBA, 16, true, true, false, 64},
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false, false, 8},
        {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true, false, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Palettes hold at most 256 colours: a small picture has fewer.
        const Rgba truth = c.colourType == PNG_COLOR_TYPE_PALETTE ? fewColours(7, 5, c.alpha)
                                                                  : pattern(7, 5, c.alpha, c.grey);
        writeBytes(folder_.file("art.png"), pngFile(truth, c.colourType, c.bitDepth, c.interlaced));

        const RunResult info = gamekit({"info", "art.png"});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        EXPECT_EQ(info.out, "png 7 5 " + std::to_string(c.infoBits) + "\n");
        // Success and this message go together: info can read the PNG, but still tells the user
        // that the game's own class cannot load it.
        EXPECT_NE(info.err.find("cannot load this file"), std::string::npos) << info.err;

        expectPixels(
            converted({"convert", "art.png", "out.raw", "--layout", "rgba8888"}, "out.raw"), truth,
            4, rgba8888, "rgba8888");
        expectPixels(converted({"convert", "art.png", "out.raw", "--layout", "rgb565"}, "out.raw",
                               alphaDropped(c.alpha, "convert", "art.png", "rgb565 holds none")),
                     truth, 2, rgb565, "rgb565");

        // To a TGA file that the framework loads, and back out through the framework's class.
        converted({"convert", "art.png", "game.tga", "--layout", c.alpha ? "tga32" : "tga24"},
                  "game.tga");
        TgaImage loaded;
        ASSERT_EQ(loaded.loadFile(handheld(folder_.file("game.tga")).c_str()), kImageDone);
        std::vector<std::uint8_t> rgb(7 * 5 * 3);
        // Asks for 3 bytes a pixel and 21 = 7 * 3 bytes a row, with 8 bits for each colour and
        // none for alpha. The shifts 0, 8 and 16 put red in the first byte, which is the order
        // that rgbOf expects.
        loaded.convertPixels(rgb.data(), 0, 3, 21, 8, 8, 8, 0, 0, 8, 16, 0, -1, -1);
        expectPixels(Bytes(rgb.begin(), rgb.end()), truth, 3, rgbOf, "loaded TGA");
        if (c.alpha) {
            std::vector<std::uint8_t> alpha(7 * 5);
            // The colours were read without alpha, so it is fetched on its own here, one byte a
            // pixel and 7 bytes a row.
            loaded.convertChannel(alpha.data(), 0, 1, 7, 8, 0, -1, -1);
            expectPixels(
                Bytes(alpha.begin(), alpha.end()), truth, 1,
                [](const std::uint8_t* p) { return Bytes{p[3]}; }, "alpha");
        }

        // A PNG back out, and the screen bitmap.
        const Rgba back = readPng(converted({"convert", "art.png", "again.png"}, "again.png"));
        EXPECT_EQ(back.width, 7);
        // The whole pixel data must be equal, alpha included. This holds for the 16-bit files too,
        // because their samples reduce to exactly the 8-bit values they were made from.
        EXPECT_EQ(back.pixels, truth.pixels);
        const Bytes bmp =
            converted({"bitmap", "art.png", "art.bmp"}, "art.bmp",
                      alphaDropped(c.alpha, "bitmap", "art.png", "a BMP file holds none"));
        // The headers take 54 bytes, and each row of 7 * 3 = 21 bytes is padded to 24, the next
        // multiple of four: 54 + 5 * 24 = 174 bytes in all.
        ASSERT_EQ(bmp.size(), 54u + 5 * 24);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 7; ++x) {
                const std::uint8_t* p = truth.at(x, y);
                // Row y is looked up at y * 24 without turning the picture over, so the bitmap has
                // to store its top row first.
                const std::size_t at = 54 + y * 24 + x * 3;
                EXPECT_EQ(Bytes(bmp.begin() + at, bmp.begin() + at + 3), (Bytes{p[2], p[1], p[0]}))
                    << x << "," << y;
            }
        }
    }
}

// Each file from paintProgramTgas has to be refused by the framework's class and read by the tool.
// The tool's TGA output is then loaded by that same class and compared with the expected pixels,
// which shows that the conversion really makes the picture usable.
TEST_F(PictureFormats, PaintProgramTgasBecomeFilesTheFrameworkLoads) {
    for (const TgaCase& c : paintProgramTgas()) {
        SCOPED_TRACE(c.label);
        writeBytes(folder_.file("art.tga"), c.file);
        // The framework's own class refuses them, and says which rule the file breaks.
        char reason[200] = "";
        EXPECT_TRUE(describeTgaRefusal(c.file.data(), static_cast<std::int64_t>(c.file.size()),
                                       reason, sizeof reason));
        const RunResult info = gamekit({"info", "art.tga"});
        EXPECT_EQ(info.exitCode, 0) << info.err;
        // info succeeds on the file, yet must repeat the class's own reason word for word, so that
        // the artist learns why the file cannot go into the game as it is.
        EXPECT_NE(info.err.find(reason), std::string::npos) << info.err;

        converted({"convert", "art.tga", "game.tga", "--layout", c.alpha ? "tga32" : "tga24"},
                  "game.tga");
        TgaImage loaded;
        ASSERT_EQ(loaded.loadFile(handheld(folder_.file("game.tga")).c_str()), kImageDone);
        const Rgba& truth = c.expected;
        std::vector<std::uint8_t> rgba(truth.pixels.size());
        // Four bytes a pixel leave the last byte for alpha, which the colour conversion is told to
        // give no bits. It is filled in just below.
        loaded.convertPixels(rgba.data(), 0, 4, truth.width * 4, 8, 8, 8, 0, 0, 8, 16, 0, -1, -1);
        if (c.alpha) {
            // Puts 8 bits of alpha at shift 24, the fourth byte of each pixel in the same buffer.
            loaded.convertChannel(rgba.data(), 0, 4, truth.width * 4, 8, 24, -1, -1);
        } else {
            // The truth has 255 as alpha for files without it, so the unused byte is set to match
            // before whole pixels are compared.
            for (std::size_t p = 3; p < rgba.size(); p += 4) rgba[p] = 255;
        }
        expectPixels(Bytes(rgba.begin(), rgba.end()), truth, 4, rgba8888, "game.tga");
        expectPixels(converted({"convert", "art.tga", "out.raw", "--layout", "rgb565"}, "out.raw",
                               alphaDropped(c.alpha, "convert", "art.tga", "rgb565 holds none")),
                     truth, 2, rgb565, "rgb565");
        const Bytes bmp =
            converted({"bitmap", "art.tga", "art.bmp"}, "art.bmp",
                      alphaDropped(c.alpha, "bitmap", "art.tga", "a BMP file holds none"));
        // Rounds the row up to a multiple of four bytes: for 13 pixels, (39 + 3) & ~3 = 40.
        const int stride = (3 * truth.width + 3) & ~3;
        ASSERT_EQ(bmp.size(), 54u + stride * truth.height);
        // Collects the rows without their padding, since expectPixels takes tightly packed pixels.
        Bytes rows;
        for (int y = 0; y < truth.height; ++y) {
            rows.insert(rows.end(), bmp.begin() + 54 + y * stride,
                        bmp.begin() + 54 + y * stride + 3 * truth.width);
        }
        expectPixels(
            rows, truth, 3,
            [](const std::uint8_t* p) {
                return Bytes{p[2], p[1], p[0]};
            },
            "bitmap");
    }
}

// A run-length encoded file of one packet whose header claims 32767 x 4096 pixels of 32 bits:
// half a gigabyte, though the packets it could hold make 128 pixels at the most.
Bytes hugeRunLengthClaim() {
    Bytes file = header(10, 0, 0, 0, 0, 32767, 4096, 32, 8);
    // The packet byte 0xFF means a run of (0xFF & 0x7F) + 1 = 128 pixels, followed by one pixel of
    // four bytes. With the 18 bytes of the header the file is 23 bytes long, while the claim is
    // 32767 * 4096 * 4 = 536854528 bytes.
    file.insert(file.end(), {0xFF, 1, 2, 3, 4});
    return file;
}

// Stores one small picture right to left in three encodings and both row orders, and expects the
// same upright, unmirrored pixels from each. Its six pixels all differ, so any exchange of two
// shows.
TEST_F(PictureFormats, RowsStoredRightToLeftReadAlikeWhateverTheEncoding) {
    // The picture class reads the uncompressed forms itself, left to right; the tool must not
    // give them mirrored against the run-length encoded form, which it decodes.
    const int w = 3;
    const int h = 2;
    const Rgba truth = pattern(w, h, false);
    for (bool topFirst : {false, true}) {
        Bytes stored;
        for (int y : storedRows(h, topFirst)) {
            // Walks each row from its last pixel to its first, which makes the stored bytes agree
            // with the 0x10 bit set in the descriptor below.
            for (int x = w - 1; x >= 0; --x) {
                const std::uint8_t* p = truth.at(x, y);
                stored.insert(stored.end(), {p[2], p[1], p[0]});
            }
        }
        const int descriptor = 0x10 | (topFirst ? 0x20 : 0);
        // A map of 256 entries of 24 bits whose entry k is the k-th stored pixel.
        Bytes map(256 * 3, 0);
        // Fills only the first six entries, 18 bytes; the other 250 stay black and no index refers
        // to them. The map has 256 entries so that the framework's class accepts it.
        std::copy(stored.begin(), stored.end(), map.begin());
        Bytes indices;
        for (int k = 0; k < w * h; ++k) indices.push_back(static_cast<std::uint8_t>(k));
        struct Case {
            const char* label;
            Bytes file;
        };
        Case cases[] = {
            {"uncompressed", header(2, 0, 0, 0, 0, w, h, 24, descriptor)},
            {"run-length encoded", header(10, 0, 0, 0, 0, w, h, 24, descriptor)},
            {"colour-mapped", header(1, 1, 0, 256, 24, w, h, 8, descriptor)},
        };
        // The headers alone went into the table, and here each file gets its body. For the
        // colour-mapped file the map must come before the indices.
        cases[0].file.insert(cases[0].file.end(), stored.begin(), stored.end());
        const Bytes packets = runLengthEncoded(stored, 3);
        cases[1].file.insert(cases[1].file.end(), packets.begin(), packets.end());
        cases[2].file.insert(cases[2].file.end(), map.begin(), map.end());
        cases[2].file.insert(cases[2].file.end(), indices.begin(), indices.end());
        for (const Case& c : cases) {
            const std::string what = std::string(c.label) + (topFirst ? ", top row first" : "");
            writeBytes(folder_.file("in.tga"), c.file);
            expectPixels(
                converted({"convert", "in.tga", "out.raw", "--layout", "rgb888"}, "out.raw"), truth,
                3, rgbOf, what);
        }
    }
}

// Checks a large file that converts correctly and one with a fault at its end, so that neither the
// joins between pieces nor the last bytes can be skipped unnoticed.
TEST_F(PictureFormats, RunLengthPixelDataIsWalkedWholeAPieceAtATime) {
    // Pixel data of a few hundred kilobytes, read in pieces: packets and pixels that cross a
    // piece's end, and a fault at the very last pixel, are found as in data read whole.
    const int w = 257;
    const int h = 193;
    const Rgba truth = pattern(w, h, false);
    Bytes stored;
    for (int y : storedRows(h, false)) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = truth.at(x, y);
            stored.insert(stored.end(), {p[2], p[1], p[0]});
        }
    }
    Bytes file = header(10, 0, 0, 0, 0, w, h, 24, 0);
    const Bytes packets = runLengthEncoded(stored, 3);
    // Makes sure that the data spans more than two pieces of 64 KiB. Neighbours in a row of
    // pattern differ in red, so runs hardly save anything on the 257 * 193 * 3 = 148803 bytes. A
    // pixel of 3 bytes does not divide 65536 evenly, which puts some pixels across a boundary.
    ASSERT_GT(packets.size(), 2u << 16);
    file.insert(file.end(), packets.begin(), packets.end());
    writeBytes(folder_.file("big.tga"), file);
    expectPixels(converted({"convert", "big.tga", "out.raw", "--layout", "rgb888"}, "out.raw"),
                 truth, 3, rgbOf, "run-length encoded");
    // Colour-mapped: 16 entries, and the last pixel's index past them.
    Bytes indices;
    for (int k = 0; k < w * h; ++k) indices.push_back(static_cast<std::uint8_t>((k * 7) % 16));
    // Only the last of the 49601 indices is wrong, so a reader that stops early would accept the
    // file.
    indices.back() = 200;
    Bytes mapped = header(9, 1, 0, 16, 24, w, h, 8, 0);
    for (int k = 0; k < 16 * 3; ++k) mapped.push_back(static_cast<std::uint8_t>(k * 5));
    const Bytes mappedPackets = runLengthEncoded(indices, 1);
    mapped.insert(mapped.end(), mappedPackets.begin(), mappedPackets.end());
    writeBytes(folder_.file("mapped.tga"), mapped);
    // info must find the fault as well as convert, so for this kind of file it has to walk through
    // the pixel data and not only read the header.
    for (const char* command : {"info", "convert"}) {
        const RunResult result = command == std::string("info")
                                     ? gamekit({"info", "mapped.tga"})
                                     : gamekit({"convert", "mapped.tga", "mapped.out"});
        EXPECT_EQ(result.exitCode, 1) << command;
        EXPECT_NE(
            result.err.find("a pixel's index 200 is outside the colour map (entries 0 to 15)"),
            std::string::npos)
            << result.err;
    }
}

// Holds the tool's message against the framework's for the same file. The framework's text is
// matched in part, the tool's as the complete error output, so that a change of wording in the
// tool has to be made here too.
TEST_F(PictureFormats, RefusalsNameTheRuleTheFileBreaks) {
    const Bytes map16 = Bytes(16 * 3, 9);
    struct Case {
        const char* label;
        Bytes file;
        const char* tool;       // the tool's refusal, or null when it reads the file
        const char* framework;  // the class's
    };
    Bytes sixteenEntries = header(1, 1, 0, 16, 24, 2, 2, 8, 0);
    sixteenEntries.insert(sixteenEntries.end(), map16.begin(), map16.end());
    sixteenEntries.insert(sixteenEntries.end(), {1, 2, 3, 4});
    Bytes outsideTheMap = sixteenEntries;
    // Sixteen entries are numbered 0 to 15, which makes 16 the first index outside.
    outsideTheMap.back() = 16;
    Bytes cutRun = header(10, 0, 0, 0, 0, 4, 4, 24, 0);
    // 0x83 is a run of 4 pixels with one value after it. 0x02 announces 3 separate pixels, but the
    // bytes of only one follow. That makes 4 + 1 = 5 of the 16 pixels, the count in the expected
    // message.
    cutRun.insert(cutRun.end(), {0x83, 1, 2, 3, 0x02, 1, 2, 3});
    Bytes hugeRun = hugeRunLengthClaim();
    // The entries made of a header alone have no pixels at all, yet the rule about the format or
    // the size must be the one reported by the tool, and not the missing data. In the last entry
    // the framework's number is 65535 * 65535 * 3 + 18 = 12884508693.
    const Case cases[] = {
        {"a map of 16 entries", sixteenEntries, nullptr,
         "a colour map of 16 entries of 24 bits; only maps of 256 entries of 24 bits are read"},
        {"an index outside the map", outsideTheMap,
         "a pixel's index 16 is outside the colour map (entries 0 to 15)", "a colour map of 16"},
        {"run-length pixels cut short", cutRun,
         "the run-length encoded pixels end after 5 of the 16 pixels", "run-length encoded"},
        {"too few bytes for the fewest packets", hugeRun,
         "23 bytes, fewer than the 5242738 that its header's 32767 x 4096 pixels take even "
         "run-length encoded",
         "run-length encoded"},
        {"image type 0", header(0, 0, 0, 0, 0, 2, 2, 24, 0),
         "image type 0; types 1 (colour-mapped), 2 (true colour), 3 (grey) and their run-length "
         "encoded forms 9, 10 and 11 are read",
         "image type 0"},
        {"grey of 24 bits", header(3, 0, 0, 0, 0, 2, 2, 24, 0),
         "a grey picture of 24 bits per pixel; 8 and 16 (grey and alpha) are read",
         "a grey picture of 24 bits per pixel"},
        {"map entries of 8 bits", header(1, 1, 0, 4, 8, 2, 2, 8, 0),
         "colour-map entries of 8 bits; 15, 16, 24 and 32 are read", "a colour map of 4 entries"},
        {"65535 x 65535 pixels", header(2, 0, 0, 0, 0, 65535, 65535, 24, 0),
         "65535 x 65535 pixels, past the largest picture read: 32767 pixels a side",
         "fewer than the 12884508693 that its header announces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeBytes(folder_.file("bad.tga"), c.file);
        char reason[200] = "";
        EXPECT_TRUE(describeTgaRefusal(c.file.data(), static_cast<std::int64_t>(c.file.size()),
                                       reason, sizeof reason));
        EXPECT_NE(std::string(reason).find(c.framework), std::string::npos) << reason;
        const RunResult info = gamekit({"info", "bad.tga"});
        if (c.tool == nullptr) {
            EXPECT_EQ(info.exitCode, 0);
            // The tool reads this file, but still has to pass on the reason why the framework's
            // class will not.
            EXPECT_NE(info.err.find(reason), std::string::npos) << info.err;
        } else {
            EXPECT_EQ(info.exitCode, 1);
            EXPECT_EQ(info.out, "");
            EXPECT_EQ(info.err, std::string("gamekit: picture info: bad.tga: ") + c.tool + "\n");
        }
    }
}

TEST_F(PictureFormats, AHugeSparseFileIsRefusedByItsHeaderAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of address space";
#endif
    GAMEKIT_SKIP_UNDER_EMULATOR(kAddressLimitUnderEmulator);
    // 2 GiB that hold nothing but a header claiming 65535 x 65535 pixels of 32 bits; the tool
    // must neither read them nor allocate for them: it runs within 64 MB of address space.
    const std::string path = folder_.file("huge.tga");
    writeBytes(path, header(2, 0, 0, 0, 0, 65535, 65535, 32, 8));
    // Lengthens the file without writing to it. The added part takes no disk space on a file
    // system with sparse files and reads as zeros.
    ASSERT_EQ(truncate(path.c_str(), std::int64_t{2} << 30), 0);
    for (const char* command :
         {"info huge.tga", "convert huge.tga out.tga", "bitmap huge.tga out.bmp"}) {
        SCOPED_TRACE(command);
        // ulimit -v counts in units of 1024 bytes and applies to the shell and what it starts.
        // With && the tool runs only if the limit was set, and exec puts it in the shell's place,
        // so that the exit code is the tool's own.
        const RunResult result = run(
            {"/bin/sh", "-c",
             std::string("ulimit -v 64000 && exec ") + GAMEKIT_TOOL_PATH + " picture " + command},
            "", folder_.path());
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("huge.tga: 65535 x 65535 pixels, past the largest picture read: "
                                  "32767 pixels a side"),
                  std::string::npos)
            << result.err;
    }
    // A refused conversion must not leave a file behind that looks like a result.
    EXPECT_FALSE(fileExists(folder_.file("out.tga")));
}

TEST_F(PictureFormats, ARunLengthFileTooShortForItsPicturesSizeIsRefusedBeforeItsBlock) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of address space";
#endif
    GAMEKIT_SKIP_UNDER_EMULATOR(kAddressLimitUnderEmulator);
    // Within 64 MB of address space: the half gigabyte claimed is never asked for.
    writeBytes(folder_.file("claim.tga"), hugeRunLengthClaim());
    const RunResult result = run(
        {"/bin/sh", "-c",
         std::string("ulimit -v 64000 && exec ") + GAMEKIT_TOOL_PATH + " picture info claim.tga"},
        "", folder_.path());
    EXPECT_EQ(result.exitCode, 1);
    // The least size follows from the longest runs: 32767 * 4096 pixels / 128 = 1048544 packets of
    // 5 bytes, plus 18 bytes of header, is 5242738. Comparing that with the file's length needs no
    // pixel memory.
    EXPECT_NE(result.err.find("claim.tga: 23 bytes, fewer than the 5242738"), std::string::npos)
        << result.err;
}

TEST_F(PictureFormats, AHugeSparseJpegIsRefusedByItsHeaderAlone) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of address space";
#endif
    GAMEKIT_SKIP_UNDER_EMULATOR(kAddressLimitUnderEmulator);
    // A small stream whose frame claims 65000 x 65000 pixels, then nearly 2 GiB of nothing.
    Bytes stream = encodeJpeg(testPattern(8, 8, 3), 8, 8, 3);
    for (std::size_t i = 0; i + 8 < stream.size(); ++i) {
        // 0xFF 0xC0 opens a baseline frame header. After the marker come two bytes of length and
        // one of precision, then the height at i + 5 and the width at i + 7, both big-endian. The
        // loop's bound keeps i + 8 inside the stream.
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            // Sets both sides to 0xFDE8 = 65000. The rest of the stream stays that of the 8 x 8
            // picture, so only the header makes the claim.
            stream[i + 5] = stream[i + 7] = 0xFD;
            stream[i + 6] = stream[i + 8] = 0xE8;
            break;
        }
    }
    const std::string path = folder_.file("huge.jpg");
    writeBytes(path, stream);
    // A byte short of 2 GiB: the most a JPEG file may have.
    ASSERT_EQ(truncate(path.c_str(), (std::int64_t{2} << 30) - 1), 0);
    const RunResult result = run(
        {"/bin/sh", "-c",
         std::string("ulimit -v 64000 && exec ") + GAMEKIT_TOOL_PATH + " picture info huge.jpg"},
        "", folder_.path());
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("Picture of 65000 x 65000 pixels with 3 components is larger than"),
              std::string::npos)
        << result.err;
}

// Gives four files a long empty tail and measures how many bytes the tool's process reads. The
// output alone could not tell a tool that reads the front from one that reads the whole file.
TEST_F(PictureFormats, InfoReadsTheHeaderAloneHoweverLargeTheFile) {
    GAMEKIT_SKIP_UNDER_EMULATOR("the kernel's count of bytes read is the emulator's own");
    // Each file's header, then 64 MiB of nothing, where its pixels or its stream's scans would
    // be: info reads what it needs of the front, counted by the kernel for the whole tool.
    constexpr std::int64_t kHole = std::int64_t{64} << 20;
    TgaFields tga;
    // At 24 bits these sides need 48 MiB of pixels, which the 64 MiB added below more than covers,
    // so the file is not refused as cut short.
    tga.width = 4096;
    tga.height = 4096;
    const Bytes png = pngFile(pattern(16, 16, false), PNG_COLOR_TYPE_RGB, 8, false);
    const Bytes jpeg = encodeJpeg(testPattern(64, 48, 3), 64, 48, 3);
    // A stream cut right after its first scan's header: its data cannot be read at all.
    std::size_t scan = 2;
    // Steps from segment to segment, starting after the two bytes that open a JPEG stream. The
    // big-endian length counts its own two bytes but not the marker, so the next segment is at 2 +
    // length: a length of 17 moves on by 19. The loop has no check for the end and relies on the
    // encoder having written a scan.
    while (!(jpeg[scan] == 0xFF && jpeg[scan + 1] == 0xDA)) {
        scan += 2 + ((std::size_t{jpeg[scan + 2]} << 8) | jpeg[scan + 3]);
    }
    // Ends just after the scan header, before any compressed data. Within this test the name hides
    // the function header.
    const Bytes header(jpeg.begin(),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(
                                          scan + 2 + ((jpeg[scan + 2] << 8) | jpeg[scan + 3])));
    struct Case {
        const char* name;
        Bytes front;
        const char* line;
    };
    const Case cases[] = {
        {"wide.tga", tgaHeader(tga), "tga 4096 4096 24\n"},
        {"photo.jpg", jpeg, "jpeg 64 48 24\n"},
        {"unread.jpg", header, "jpeg 64 48 24\n"},
        {"art.png", png, "png 16 16 24\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.file(c.name);
        writeBytes(path, c.front);
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.front.size() + kHole)), 0);
        const std::string log = folder_.file("read.log");
        // Removes the count of the case before, so that a run which writes no log leads to the
        // skip below and is not judged by an old number.
        std::remove(log.c_str());
        const RunResult result =
            run({GAMEKIT_TOOL_PATH, "picture", "info", c.name}, "", folder_.path(),
                {std::string("LD_PRELOAD=") + GAMEKIT_READ_LOG_PATH, "GAMEKIT_READ_LOG=" + log,
                 // The sanitizers' runtime wants to come first; the log's library needs no order.
                 "ASAN_OPTIONS=verify_asan_link_order=0"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, c.line);
        if (!fileExists(log)) GTEST_SKIP() << "the kernel's count of bytes read is not there";
        const long long read = std::atoll(readFile(log).c_str());
        // The libraries' and the system's own reads are a few kilobytes; the file's front is
        // read in pieces of 64 KiB at most.
        EXPECT_LT(read, 4 << 20) << "bytes read";
    }
}

#if GAMEKIT_TOOL_PNG_AT_RUN_TIME
// First watches the dynamic loader while jobs run with and without PNG files, then repeats some of
// them with libpng kept from loading. Together they show that the library is opened on demand and
// that only the jobs which need it suffer from its absence.
TEST_F(PictureFormats, LibpngIsOpenedOnlyForAPngJobAndItsAbsenceIsSaid) {
    writeBytes(folder_.file("art.png"),
               pngFile(pattern(4, 3, false), PNG_COLOR_TYPE_RGB, 8, false));
    writeBytes(folder_.file("photo.jpg"), encodeJpeg(testPattern(4, 3, 3), 4, 3, 3));
    // The dynamic loader's own account of every library it opens, one file a process.
    const auto opened = [&](const std::vector<std::string>& arguments) {
        const std::string folder = folder_.file("loader");
        // The folder is emptied before each run, so that the account returned describes this job
        // alone.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::vector<std::string> argv = {GAMEKIT_TOOL_PATH, "picture"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // These variables make glibc's loader write what it opens to files whose names begin with
        // the given path and end in the process number. The name is therefore not known
        // beforehand, and the loop below reads whatever is in the folder.
        const RunResult result =
            run(argv, "", folder_.path(), {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + folder + "/ld"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        std::string account;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            account += readFile(entry.path().string());
        }
        return account;
    };
    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"info", "photo.jpg"},
          std::vector<std::string>{"convert", "photo.jpg", "photo.tga"},
          std::vector<std::string>{"bitmap", "photo.jpg", "photo.bmp"}}) {
        const std::string account = opened(job);
        // An empty account would pass the search below for the wrong reason, as text that was
        // never written cannot mention libpng.
        if (account.empty()) GTEST_SKIP() << "the dynamic loader gives no account of its files";
        EXPECT_EQ(account.find("libpng"), std::string::npos) << job[0] << ": " << account;
    }
    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"info", "art.png"},
          std::vector<std::string>{"convert", "photo.jpg", "photo.png"}}) {
        // The second job has a JPEG picture as input, so it is the output's name that brings
        // libpng in.
        EXPECT_NE(opened(job).find("file=libpng"), std::string::npos) << job[0];
    }
    // Without libpng: PNG jobs fail with the reason and write nothing; the others still run.
    const std::vector<std::string> noPng = {std::string("LD_PRELOAD=") + GAMEKIT_NO_PNG_PATH,
                                            "ASAN_OPTIONS=verify_asan_link_order=0"};
    const std::string missing = "PNG pictures need libpng (libpng16.so.16), which cannot be loaded";
    for (const std::vector<std::string>& job :
         {std::vector<std::string>{"info", "art.png"},
          std::vector<std::string>{"convert", "art.png", "art.tga"},
          std::vector<std::string>{"convert", "photo.jpg", "out.png"}}) {
        std::vector<std::string> argv = {GAMEKIT_TOOL_PATH, "picture"};
        argv.insert(argv.end(), job.begin(), job.end());
        const RunResult result = run(argv, "", folder_.path(), noPng);
        EXPECT_EQ(result.exitCode, 1) << job[0] << " " << job[1];
        // The message names the input even when the output is the PNG file, so the third job is
        // expected to say photo.jpg.
        EXPECT_NE(result.err.find(job[1] + ": " + missing), std::string::npos) << result.err;
    }
    EXPECT_FALSE(fileExists(folder_.file("art.tga")));
    EXPECT_FALSE(fileExists(folder_.file("out.png")));
    const RunResult jpeg =
        run({GAMEKIT_TOOL_PATH, "picture", "info", "photo.jpg"}, "", folder_.path(), noPng);
    EXPECT_EQ(jpeg.exitCode, 0) << jpeg.err;
    EXPECT_EQ(jpeg.out, "jpeg 4 3 24\n");
}
#endif

// Gives one side and expects the other from the picture's proportions: 120 wide gives 120 * 120 /
// 200 = 72 high, and 90 high gives 90 * 200 / 120 = 150 wide. The sizes are read from the header
// of the file written.
TEST_F(PictureFormats, SizesKeepTheAspectRatio) {
    TgaFields fields;
    fields.width = 200;
    fields.height = 120;
    writeBytes(folder_.file("title.tga"), tgaFile(fields, {}, testPattern(200, 120, 3)));
    fields.width = 300;
    fields.height = 1;
    writeBytes(folder_.file("line.tga"), tgaFile(fields, {}, testPattern(300, 1, 3)));
    struct Case {
        const char* in;
        const char* size;
        int width;
        int height;
    };
    // -1 stands for the side's own size, so a lone -1 leaves the picture at 200 x 120. In 120x-1
    // the height is likewise its own 120 and does not follow the ratio, unlike in 120x, where
    // nothing is written after the x.
    const Case cases[] = {
        {"title.tga", "120x", 120, 72},    {"title.tga", "x90", 150, 90},
        {"title.tga", "x-1", 200, 120},    {"title.tga", "-1x", 200, 120},
        {"title.tga", "7x", 7, 4},          // 4.2 to the nearest pixel
        {"title.tga", "x7", 12, 7},         // 11.67
        {"line.tga", "10x", 10, 1},         // 0.03, at least 1
        {"title.tga", "120x-1", 120, 120},  // -1 keeps its meaning
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes out = converted({"convert", c.in, "out.tga", "--size", c.size}, "out.tga");
        // The assertion guards the reads of bytes 12 to 15 below, which hold the width and the
        // height with the low byte first.
        ASSERT_GE(out.size(), 18u);
        EXPECT_EQ(out[12] | out[13] << 8, c.width);
        EXPECT_EQ(out[14] | out[15] << 8, c.height);
        EXPECT_EQ(out.size(), 18u + 3 * c.width * c.height);
    }
    for (const char* bad : {"x", "0x", "x0", "xx"}) {
        const RunResult result = gamekit({"convert", "title.tga", "out.tga", "--size", bad});
        // Exit code 2 marks a mistake in the command line, as opposed to the 1 given for a picture
        // that cannot be read. A size of 0 is such a mistake, although -1 is accepted.
        EXPECT_EQ(result.exitCode, 2) << bad;
    }
}

// The distinct values of each of red, green and blue in rgb888 pixels.
std::vector<std::set<int>> levels(const Bytes& rgb) {
    // The pixels are tightly packed, so the remainder of p by 3 names the channel. The size of
    // each set is the number of levels that dithering left.
    std::vector<std::set<int>> seen(3);
    for (std::size_t p = 0; p < rgb.size(); ++p) seen[p % 3].insert(rgb[p]);
    return seen;
}

TEST_F(PictureFormats, DitheringAfterAShrinkLeavesTheLevelsOfItsBitsForTgaAndJpeg) {
    // One picture of smooth ramps, as a TGA file and as a JPEG file.
    const int w = 256;
    const int h = 128;
    Bytes rgb;
    Bytes bgr;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The ramps keep within a byte: red reaches 255, green (255 + 254) / 2 = 254 and blue
            // 254. Each covers nearly the whole range, so after dithering every level can be
            // expected to occur.
            const auto r = static_cast<std::uint8_t>(x);
            const auto g = static_cast<std::uint8_t>((x + 2 * y) / 2);
            const auto b = static_cast<std::uint8_t>(2 * y);
            rgb.insert(rgb.end(), {r, g, b});
            bgr.insert(bgr.end(), {b, g, r});
        }
    }
    TgaFields fields;
    fields.width = w;
    fields.height = h;
    // The 0x20 bit declares the top row first, which is how the loop above lays the rows out.
    fields.descriptor = 0x28;
    writeBytes(folder_.file("ramps.tga"), tgaFile(fields, {}, bgr));
    writeBytes(folder_.file("ramps.jpg"), encodeJpeg(rgb, w, h, 3, false, 95));
    for (const char* in : {"ramps.tga", "ramps.jpg"}) {
        SCOPED_TRACE(in);
        // Scaling mixes neighbouring pixels and so creates values between the levels. Had the
        // dithering come first, the shrunken picture would hold more than 32 and 64 values.
        const auto seen = levels(converted(
            {"convert", in, "out.raw", "--size", "100x", "--dither", "5,6,5", "--layout", "rgb888"},
            "out.raw"));
        EXPECT_EQ(seen[0].size(), 32u);
        EXPECT_EQ(seen[1].size(), 64u);
        EXPECT_EQ(seen[2].size(), 32u);
        for (int c = 0; c < 3; ++c) {
            // Five bits leave values in steps of 8 and six bits in steps of 4, so a remainder
            // shows a value that is not one of the levels.
            for (int v : seen[c]) EXPECT_EQ(v % (c == 1 ? 4 : 8), 0) << c << ": " << v;
        }
        // Red first, whatever the file's byte order: 2 bits of red, 8 of green, 4 of blue.
        const auto order = levels(converted(
            {"convert", in, "out.raw", "--size", "100x", "--dither", "2,8,4", "--layout", "rgb888"},
            "out.raw"));
        // Three different bit counts tell the channels apart. With 5,6,5 an exchange of red and
        // blue would go unnoticed; here it would swap the 4 and 16 levels.
        EXPECT_EQ(order[0].size(), 4u);
        EXPECT_GT(order[1].size(), 64u);
        EXPECT_EQ(order[2].size(), 16u);
    }
}

TEST_F(PictureFormats, OutputNamesMustNotSayAnotherFormat) {
    TgaFields fields;
    fields.width = 3;
    fields.height = 2;
    writeBytes(folder_.file("in.tga"), tgaFile(fields, {}, testPattern(3, 2, 3)));
    writeBytes(folder_.file("photo.jpeg"), encodeJpeg(testPattern(3, 2, 3), 3, 2, 3));
    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Covers names that contradict the command and names that contradict --layout. The upper-case
    // x.TGA shows that the ending is recognised whatever its case.
    const Case cases[] = {
        {{"bitmap", "in.tga", "x.png"}, "OUT is named as a PNG file, but a BMP file"},
        {{"bitmap", "in.tga", "x.TGA"}, "OUT is named as a TGA file, but a BMP file"},
        {{"convert", "in.tga", "x.bmp"}, "'gamekit picture bitmap' writes BMP"},
        {{"convert", "in.tga", "x.jpg"}, "OUT is named as a JPEG file, but TGA"},
        {{"convert", "in.tga", "x.png", "--layout", "tga24"}, "named as a PNG file, but TGA"},
        {{"convert", "in.tga", "x.tga", "--layout", "png"}, "named as a TGA file, but PNG"},
        {{"convert", "in.tga", "x.tga", "--layout", "rgb565"}, "but raw pixels would be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const RunResult result = gamekit(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The output is the third argument in each case. The contradiction has to be found before
        // the file is created.
        EXPECT_FALSE(fileExists(folder_.file(c.arguments[2])));
    }
    // A .png name alone asks for PNG; .jpeg names are JPEG pictures.
    EXPECT_EQ(readPng(converted({"convert", "photo.jpeg", "photo.png"}, "photo.png")).width, 3);
    const RunResult info = gamekit({"info", "photo.jpeg"});
    EXPECT_EQ(info.out, "jpeg 3 2 24\n");
}

// A PNG file of black RGB rows, compressed as they come: a few hundred kilobytes that hold a
// picture of a quarter of a gigabyte and more.
Bytes blackPng(std::uint32_t width, std::uint32_t height) {
    // PNG writes its numbers with the highest byte first, unlike the TGA fields of put16.
    const auto big32 = [](Bytes& out, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back((value >> shift) & 0xFF);
    };
    // Writes one PNG chunk: length, type, data and checksum. The length counts the data alone,
    // while the checksum covers the type and the data, which is why both are joined in typed
    // first. An empty chunk such as IEND has length 0 and still gets its checksum.
    const auto chunk = [&](Bytes& out, const char* type, const Bytes& data) {
        big32(out, static_cast<std::uint32_t>(data.size()));
        Bytes typed(type, type + 4);
        typed.insert(typed.end(), data.begin(), data.end());
        out.insert(out.end(), typed.begin(), typed.end());
        big32(out,
              static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    };
    Bytes ihdr;
    big32(ihdr, width);
    big32(ihdr, height);
    // Eight bits a sample and colour type 2, which is RGB, then the standard compression and
    // filter methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    z_stream stream = {};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    const Bytes row(std::size_t{width} * 3 + 1, 0);  // filter 0, then the pixels
    Bytes idat;
    Bytes buffer(1 << 16);
    // One round more than there are rows: the last has no input and asks deflate to finish the
    // stream.
    for (std::uint32_t y = 0; y <= height; ++y) {
        const bool last = y == height;
        stream.next_in = const_cast<Bytef*>(row.data());
        stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
        int status = Z_OK;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            idat.insert(idat.end(), buffer.data(), stream.next_out);
        } while (stream.avail_out == 0 || (last && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    Bytes file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    chunk(file, "IHDR", ihdr);
    chunk(file, "IDAT", idat);
    chunk(file, "IEND", {});
    return file;
}

// Tests the bound on decoded size from three sides: info needs no pixels and works, convert and
// bitmap are refused with the size, and --allow-large gets past the bound only to meet the
// process's memory limit.
TEST_F(PictureFormats, SmallFilesClaimingHugePicturesAreNotDecodedUnlessAllowed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under a limit of address space";
#endif
    GAMEKIT_SKIP_UNDER_EMULATOR(kAddressLimitUnderEmulator);
    // 32767 x 2800 pixels of 3 bytes: 262 MiB decoded, 263 MiB as a screen bitmap, from about
    // 3 MB of run-length packets and from a PNG file of a few hundred kilobytes.
    Bytes tga = header(10, 0, 0, 0, 0, 32767, 2800, 24, 0x20);
    // Rounds up to whole packets of 128 pixels: 91747600 pixels take 716779, at 4 bytes each. Only
    // 16 pixels are left for the last one, so its run reaches past the picture's end, and info is
    // expected to accept that.
    const std::int64_t packets = (std::int64_t{32767} * 2800 + 127) / 128;
    for (std::int64_t i = 0; i < packets; ++i) tga.insert(tga.end(), {0xFF, 1, 2, 3});
    writeBytes(folder_.file("claim.tga"), tga);
    const Bytes png = blackPng(32767, 2800);
    ASSERT_LT(png.size(), 1u << 20);
    writeBytes(folder_.file("claim.png"), png);
    // Within 64 MB of address space: nothing of the picture's size is ever asked for.
    const auto limited = [&](const std::string& command) {
        return run(
            {"/bin/sh", "-c",
             std::string("ulimit -v 64000 && exec ") + GAMEKIT_TOOL_PATH + " picture " + command},
            "", folder_.path());
    };
    for (const char* name : {"claim.tga", "claim.png"}) {
        SCOPED_TRACE(name);
        const std::string in = name;
        const RunResult info = limited("info " + in);
        EXPECT_EQ(info.exitCode, 0) << info.err;
        // Skips the six characters of "claim." and uses the ending as the format's name, tga or
        // png, which starts the line that info prints.
        EXPECT_EQ(info.out, in.substr(6) + " 32767 2800 24\n");
        const RunResult convert =
            limited("convert " + in + " out.raw --layout raw:1 --channel 8@0");
        EXPECT_EQ(convert.exitCode, 1);
        // The decoded picture takes 32767 * 2800 * 3 = 275242800 bytes, about 262.5 MiB, which the
        // message gives as 263.
        EXPECT_NE(convert.err.find(in + ": 32767 x 2800 pixels would take 263 MiB decoded, past "
                                        "the bound of 256 MiB; --allow-large lifts it"),
                  std::string::npos)
            << convert.err;
        const RunResult bitmap = limited("bitmap " + in + " out.bmp");
        EXPECT_EQ(bitmap.exitCode, 1);
        EXPECT_NE(bitmap.err.find(in + ": 32767 x 2800 pixels would take 263 MiB as a screen "
                                       "bitmap, past the bound of 256 MiB"),
                  std::string::npos)
            << bitmap.err;
        // Allowed, the decode goes on to ask for the memory, which the limit then refuses.
        const RunResult allowed =
            limited("convert " + in + " out.raw --layout raw:1 --channel 8@0 --allow-large");
        EXPECT_EQ(allowed.exitCode, 1);
        // The hint must be gone once the option is given. The failure that remains has to speak of
        // memory, which shows that the bound was lifted and the decoder went on.
        EXPECT_EQ(allowed.err.find("--allow-large lifts it"), std::string::npos) << allowed.err;
        EXPECT_NE(allowed.err.find("memory"), std::string::npos) << allowed.err;
    }
    EXPECT_FALSE(fileExists(folder_.file("out.raw")));
    EXPECT_FALSE(fileExists(folder_.file("out.bmp")));

    // Uncompressed rows stored right to left, which the tool decodes itself: info takes none of
    // the file's 384 MiB (a sparse file here) into memory.
    const std::string mirrored = folder_.file("mirrored.tga");
    // The descriptor 0x30 joins 0x20, top row first, with 0x10, pixels from right to left.
    writeBytes(mirrored, header(2, 0, 0, 0, 0, 32767, 4096, 24, 0x30));
    // The length is exact, 18 bytes of header and three for each pixel, so that the file counts as
    // complete though nothing but the header was written.
    ASSERT_EQ(truncate(mirrored.c_str(), 18 + std::int64_t{32767} * 4096 * 3), 0);
    const RunResult info = limited("info mirrored.tga");
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out, "tga 32767 4096 24\n");
}

}  // namespace
}  // namespace gamekit::testing
