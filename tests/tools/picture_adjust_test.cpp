// What picture convert and bitmap make of a picture before its layout, run as a user runs
// them: alpha kept where the output holds it, said where it is dropped, flattened over a
// --background; bitmap scaled, dithered and in a 16-bit layout; pictures turned by --flip,
// --flop and a JPEG file's EXIF orientation.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/tools/picture_tool.h"

namespace gamekit::testing {
namespace {

std::uint32_t little32(const Bytes& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
           static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A PNG file through libpng's simplified writer: red, green, blue, alpha rows, or with a
// colour map (RGBA entries, so that a transparent entry goes into tRNS) and one index a pixel.
Bytes pngOf(const Bytes& pixels, int width, int height, const Bytes& colourMap = {}) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = colourMap.empty() ? PNG_FORMAT_RGBA : PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = static_cast<png_uint_32>(colourMap.size() / 4);
    const void* map = colourMap.empty() ? nullptr : colourMap.data();
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, map);
    Bytes file(size);
    png_image_write_to_memory(&image, file.data(), &size, 0, pixels.data(), 0, map);
    png_image_free(&image);
    file.resize(size);
    return file;
}

// Rows of pixels of the bytes, each padded with zeros to 4 bytes, as a BMP file lays them.
Bytes padded(const Bytes& rows, int width, int height, int bytesPerPixel) {
    const int row = width * bytesPerPixel;
    const int stride = (row + 3) & ~3;
    // Copied into a block of its final size: GCC 12 at -O3 for 32-bit x86 takes inserts at
    // the end for writes past it (-Wstringop-overflow).
    Bytes out(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        std::copy(rows.begin() + y * row, rows.begin() + (y + 1) * row, out.begin() + y * stride);
    }
    return out;
}

class PictureAdjust : public PictureToolTest {
  protected:
    void SetUp() override {
        // Red, green, blue, alpha of 3 x 2 pixels: opaque, half, clear; and three more.
        writeBytes(folder_.file("rgba.png"), pngOf(kRgba, 3, 2));
        // Four pixels of a colour map whose first entry, black, is transparent.
        writeBytes(folder_.file("mapped.png"),
                   pngOf({0, 1, 2, 0}, 4, 1, {0, 0, 0, 0, 255, 255, 255, 255, 200, 10, 10, 255}));
        // 6 x 4 pixels of some detail, top row first, as blue, green, red.
        TgaFields fields;
        fields.width = 6;
        fields.height = 4;
        fields.descriptor = 0x20;
        for (int k = 0; k < 6 * 4 * 3; ++k) art_.push_back(static_cast<std::uint8_t>(k * 37 + 11));
        writeBytes(folder_.file("art.tga"), tgaFile(fields, {}, art_));
    }

    static const Bytes kRgba;
    Bytes art_;
};

const Bytes PictureAdjust::kRgba = {255, 0,  0,  255, 0,  255, 0,  128, 0,  0,  255, 0,
                                    10,  20, 30, 255, 40, 50,  60, 64,  70, 80, 90,  200};

// The pixels over a background colour, as blue, green, red or red, green, blue.
Bytes flattened(const Bytes& rgba, const Bytes& background, bool bgr) {
    Bytes out;
    for (std::size_t p = 0; p < rgba.size(); p += 4) {
        const int a = rgba[p + 3];
        Bytes rgb;
        for (int c = 0; c < 3; ++c) {
            rgb.push_back(static_cast<std::uint8_t>(
                (rgba[p + c] * a + background[c] * (255 - a) + 127) / 255));
        }
        if (bgr) std::swap(rgb[0], rgb[2]);
        out.insert(out.end(), rgb.begin(), rgb.end());
    }
    return out;
}

std::string dropped(const std::string& command, const std::string& in, const std::string& why) {
    return "gamekit: picture " + command + ": " + in +
           ": warning: the picture's alpha is dropped (" + why +
           "); --background R,G,B flattens it over a colour\n";
}

TEST_F(PictureAdjust, AlphaIsKeptSaidWhereDroppedAndFlattenedOverABackground) {
    Bytes bgra;
    for (std::size_t p = 0; p < kRgba.size(); p += 4) {
        bgra.insert(bgra.end(), {kRgba[p + 2], kRgba[p + 1], kRgba[p], kRgba[p + 3]});
    }
    Bytes bgr;
    for (std::size_t p = 0; p < kRgba.size(); p += 4) {
        bgr.insert(bgr.end(), {kRgba[p + 2], kRgba[p + 1], kRgba[p]});
    }
    Bytes opaque = bgra;
    for (std::size_t p = 3; p < opaque.size(); p += 4) opaque[p] = 255;
    const auto bgrOf = [](const Bytes& rgba) {
        Bytes out;
        for (std::size_t p = 0; p < rgba.size(); p += 4) {
            out.insert(out.end(), {rgba[p + 2], rgba[p + 1], rgba[p]});
        }
        return out;
    };
    const Bytes sky = {0, 128, 255};
    // The map's transparent black over the sky, its others as they are.
    const Bytes mappedOver = {255, 128, 0, 255, 255, 255, 10, 10, 200, 255, 128, 0};
    struct Case {
        std::vector<std::string> arguments;
        Bytes expected;
        std::string err;
    };
    const Case cases[] = {
        {{"convert", "rgba.png", "out.bin"}, concat(writtenTgaHeader(3, 2, 32), bgra), ""},
        {{"convert", "rgba.png", "out.bin", "--layout", "tga24"},
         concat(writtenTgaHeader(3, 2, 24), bgr),
         dropped("convert", "rgba.png", "tga24 holds none")},
        {{"convert", "rgba.png", "out.bin", "--layout", "tga32", "--fill", "255"},
         concat(writtenTgaHeader(3, 2, 32), opaque),
         dropped("convert", "rgba.png", "the --fill byte takes its place")},
        {{"convert", "rgba.png", "out.bin", "--layout", "raw:3"},
         bgrOf(kRgba),
         dropped("convert", "rgba.png", "a raw:BPP layout holds none")},
        {{"convert", "rgba.png", "out.bin", "--background", "0,128,255"},
         concat(writtenTgaHeader(3, 2, 24), flattened(kRgba, sky, true)),
         ""},
        {{"convert", "rgba.png", "out.bin", "--layout", "rgb888", "--background", "0,128,255"},
         flattened(kRgba, sky, false),
         ""},
        // A layout with alpha gets the flattened picture, opaque.
        {{"convert", "rgba.png", "out.bin", "--layout", "rgba8888", "--background", "0,128,255"},
         [&] {
             Bytes out;
             const Bytes rgb = flattened(kRgba, sky, false);
             for (std::size_t p = 0; p < rgb.size(); p += 3) {
                 out.insert(out.end(), {rgb[p], rgb[p + 1], rgb[p + 2], 255});
             }
             return out;
         }(),
         ""},
        {{"bitmap", "mapped.png", "out.bin"},
         padded({0, 0, 0, 255, 255, 255, 10, 10, 200, 0, 0, 0}, 4, 1, 3),
         dropped("bitmap", "mapped.png", "a BMP file holds none")},
        {{"bitmap", "mapped.png", "out.bin", "--background", "0,128,255"},
         padded(mappedOver, 4, 1, 3),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        Bytes out = converted(c.arguments, "out.bin", c.err);
        if (c.arguments[0] == "bitmap" && out.size() >= 54)
            out.erase(out.begin(), out.begin() + 54);
        EXPECT_EQ(out, c.expected);
    }
    // A PNG flattened has no alpha channel: colour type 2 in its header.
    const Bytes png =
        converted({"convert", "rgba.png", "flat.png", "--background", "9,9,9"}, "flat.png");
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[25], 2);
    for (const char* bad : {"1,2", "1,2,256", "a,b,c", "-1,0,0"}) {
        EXPECT_EQ(gamekit({"convert", "rgba.png", "x.tga", "--background", bad}).exitCode, 2)
            << bad;
    }
}

TEST_F(PictureAdjust, BitmapTakesSizeDitherAndASixteenBitLayout) {
    struct Case {
        std::vector<std::string> options;
        const char* rawLayout;  // convert's layout of the same pixels
        int bytesPerPixel;
        int width, height;
    };
    const Case cases[] = {
        {{"--size", "4x3"}, "bgr888", 3, 4, 3},
        {{"--size", "5x"}, "bgr888", 3, 5, 3},
        {{"--dither", "5,6,5"}, "bgr888", 3, 6, 4},
        {{"--size", "9x5", "--dither", "3,3,2"}, "bgr888", 3, 9, 5},
        {{"--layout", "bmp565"}, "rgb565", 2, 6, 4},
        {{"--layout", "bmp565", "--size", "5x3", "--dither", "5,6,5"}, "rgb565", 2, 5, 3},
        {{"--layout=bmp24", "--size", "3x2"}, "bgr888", 3, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options.back());
        std::vector<std::string> bitmap = {"bitmap", "art.tga", "out.bmp"};
        bitmap.insert(bitmap.end(), c.options.begin(), c.options.end());
        const Bytes bmp = converted(bitmap, "out.bmp");
        // The same pixels as convert makes them, in rows padded to 4 bytes.
        std::vector<std::string> convert = {"convert", "art.tga", "out.raw"};
        for (std::size_t k = 0; k < c.options.size(); ++k) {
            if (c.options[k].rfind("--layout", 0) == 0) {
                if (c.options[k] == "--layout") ++k;
                continue;
            }
            convert.push_back(c.options[k]);
        }
        convert.insert(convert.end(), {"--layout", c.rawLayout});
        const Bytes rows =
            padded(converted(convert, "out.raw"), c.width, c.height, c.bytesPerPixel);
        const std::size_t headers = c.bytesPerPixel == 2 ? 66 : 54;
        ASSERT_EQ(bmp.size(), headers + rows.size());
        EXPECT_EQ(Bytes(bmp.begin() + static_cast<std::ptrdiff_t>(headers), bmp.end()), rows);
        EXPECT_EQ(little32(bmp, 10), headers);                   // where the pixels start
        EXPECT_EQ(little32(bmp, 18), c.width);                   // width
        EXPECT_EQ(little32(bmp, 22), std::uint32_t(-c.height));  // rows top first
        EXPECT_EQ(bmp[28], 8 * c.bytesPerPixel);                 // bits a pixel
        if (c.bytesPerPixel == 2) {
            // BI_BITFIELDS, and the masks of red, green and blue.
            EXPECT_EQ(little32(bmp, 30), 3u);
            EXPECT_EQ(little32(bmp, 54), 0xF800u);
            EXPECT_EQ(little32(bmp, 58), 0x07E0u);
            EXPECT_EQ(little32(bmp, 62), 0x001Fu);
        } else {
            EXPECT_EQ(little32(bmp, 30), 0u);
        }
    }
    for (const char* bad : {"tga24", "rgb565", "bmp16", ""}) {
        const RunResult result = gamekit({"bitmap", "art.tga", "x.bmp", "--layout", bad});
        EXPECT_EQ(result.exitCode, 2) << bad;
    }
}

// The pixel (x, y) of a picture of blue, green, red bytes.
Bytes pixelAt(const Bytes& bgr, int width, int x, int y) {
    const auto at = bgr.begin() + 3 * (y * width + x);
    return Bytes(at, at + 3);
}

TEST_F(PictureAdjust, FlipAndFlopTurnThePictureBeforeItsScaling) {
    struct Case {
        std::vector<std::string> options;
        bool flip, flop;
    };
    const Case cases[] = {
        {{"--flip"}, true, false},
        {{"--flop"}, false, true},
        {{"--flip", "--flop"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.back() + (c.options.size() > 1 ? " and --flip" : ""));
        Bytes expected;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 6; ++x) {
                const Bytes p = pixelAt(art_, 6, c.flop ? 5 - x : x, c.flip ? 3 - y : y);
                expected.insert(expected.end(), p.begin(), p.end());
            }
        }
        std::vector<std::string> convert = {"convert", "art.tga", "out.raw", "--layout", "bgr888"};
        convert.insert(convert.end(), c.options.begin(), c.options.end());
        EXPECT_EQ(converted(convert, "out.raw"), expected);
        std::vector<std::string> bitmap = {"bitmap", "art.tga", "out.bmp"};
        bitmap.insert(bitmap.end(), c.options.begin(), c.options.end());
        const Bytes bmp = converted(bitmap, "out.bmp");
        EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), padded(expected, 6, 4, 3));
    }
}

// A JPEG stream with an EXIF segment after its start that gives the orientation, in the byte
// order of Intel ("II") or Motorola ("MM") files.
Bytes withOrientation(const Bytes& jpeg, int orientation, bool motorola) {
    const auto word = [motorola](int value) {
        return motorola ? Bytes{static_cast<std::uint8_t>(value >> 8),
                                static_cast<std::uint8_t>(value & 0xFF)}
                        : Bytes{static_cast<std::uint8_t>(value & 0xFF),
                                static_cast<std::uint8_t>(value >> 8)};
    };
    Bytes tiff = motorola ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
    tiff = concat(tiff, word(42));
    tiff = concat(tiff, motorola ? Bytes{0, 0, 0, 8} : Bytes{8, 0, 0, 0});
    tiff = concat(tiff, word(2));  // two entries: another tag first
    tiff = concat(concat(concat(tiff, word(0x010F)), word(2)), Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0});
    if (motorola) std::swap(tiff[tiff.size() - 8], tiff[tiff.size() - 5]);
    tiff = concat(concat(tiff, word(0x0112)), word(3));
    tiff = concat(tiff, motorola ? Bytes{0, 0, 0, 1} : Bytes{1, 0, 0, 0});
    tiff = concat(concat(tiff, word(orientation)), Bytes{0, 0});
    tiff = concat(tiff, Bytes{0, 0, 0, 0});
    Bytes segment = {0xFF, 0xE1};
    const std::size_t length = 2 + 6 + tiff.size();
    segment = concat(segment, {static_cast<std::uint8_t>(length >> 8),
                               static_cast<std::uint8_t>(length & 0xFF), 'E', 'x', 'i', 'f', 0, 0});
    segment = concat(segment, tiff);
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out = concat(out, segment);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

TEST_F(PictureAdjust, AutoOrientTurnsAJpegAsItsExifOrientationSays) {
    const int w = 5;
    const int h = 3;
    const Bytes jpeg = encodeJpeg(testPattern(w, h, 3), w, h, 3);
    writeBytes(folder_.file("plain.jpg"), jpeg);
    const Bytes stored =
        converted({"convert", "plain.jpg", "plain.raw", "--layout", "bgr888"}, "plain.raw");
    ASSERT_EQ(stored.size(), std::size_t{3 * w * h});
    // Where the upright pixel (x, y) is in the picture as stored, for orientations 1 to 8.
    struct Case {
        int orientation;
        bool swapped;
        int (*sx)(int x, int y, int w, int h);
        int (*sy)(int x, int y, int w, int h);
    };
    const Case cases[] = {
        {1, false, [](int x, int, int, int) { return x; }, [](int, int y, int, int) { return y; }},
        {2, false, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int) { return y; }},
        {3, false, [](int x, int, int w, int) { return w - 1 - x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {4, false, [](int x, int, int, int) { return x; },
         [](int, int y, int, int h) { return h - 1 - y; }},
        {5, true, [](int, int y, int, int) { return y; }, [](int x, int, int, int) { return x; }},
        {6, true, [](int, int y, int, int) { return y; },
         [](int x, int, int, int h) { return h - 1 - x; }},
        {7, true, [](int, int y, int w, int) { return w - 1 - y; },
         [](int x, int, int, int h) { return h - 1 - x; }},
        {8, true, [](int, int y, int w, int) { return w - 1 - y; },
         [](int x, int, int, int) { return x; }},
    };
    for (const Case& c : cases) {
        for (const bool motorola : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "orientation " << c.orientation << (motorola ? " MM" : " II"));
            writeBytes(folder_.file("turned.jpg"), withOrientation(jpeg, c.orientation, motorola));
            const int width = c.swapped ? h : w;
            const int height = c.swapped ? w : h;
            Bytes expected;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const Bytes p = pixelAt(stored, w, c.sx(x, y, w, h), c.sy(x, y, w, h));
                    expected.insert(expected.end(), p.begin(), p.end());
                }
            }
            const Bytes tga =
                converted({"convert", "turned.jpg", "out.tga", "--auto-orient"}, "out.tga");
            EXPECT_EQ(tga, concat(writtenTgaHeader(width, height, 24), expected));
            const Bytes bmp =
                converted({"bitmap", "turned.jpg", "out.bmp", "--auto-orient"}, "out.bmp");
            ASSERT_GE(bmp.size(), 54u);
            EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.end()), padded(expected, width, height, 3));
            // Without the option the stream's own rows are kept.
            EXPECT_EQ(
                converted({"convert", "turned.jpg", "kept.raw", "--layout", "bgr888"}, "kept.raw"),
                stored);
        }
    }
    // Turned first, then mirrored: a quarter turn, then upside down.
    writeBytes(folder_.file("turned.jpg"), withOrientation(jpeg, 6, false));
    Bytes expected;
    for (int y = 0; y < w; ++y) {
        for (int x = 0; x < h; ++x) {
            const Bytes p = pixelAt(stored, w, w - 1 - y, h - 1 - x);
            expected.insert(expected.end(), p.begin(), p.end());
        }
    }
    EXPECT_EQ(converted({"convert", "turned.jpg", "out.raw", "--layout", "bgr888", "--auto-orient",
                         "--flip"},
                        "out.raw"),
              expected);
}

}  // namespace
}  // namespace gamekit::testing
