// Pictures from a game's side: loading by name from a folder or a mounted pack into a handle
// that frees whatever the class holds (run under the asan preset, a leak or a second free of a
// block fails the suite), the named layouts and the layout form of convertPixels, and the
// scaled, dithered copy against the steps it stands for.
#include "gamekit/image/picture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gamekit/image/dither.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/tga.h"
#include "gamekit/support/file.h"
#include "gamekit/support/pack.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

struct PackedFile {
    std::string name;
    Bytes bytes;
};

// A pack of format 2: records of a little-endian length, the name with its NUL, a pad byte to
// an even offset and the bytes.
Bytes packOf(const std::vector<PackedFile>& files) {
    Bytes pack = {2};
    for (const PackedFile& file : files) {
        const auto size = static_cast<std::uint32_t>(file.bytes.size());
        for (int k = 0; k < 4; ++k) pack.push_back(static_cast<std::uint8_t>(size >> (8 * k)));
        pack.insert(pack.end(), file.name.begin(), file.name.end());
        pack.push_back(0);
        if (pack.size() % 2 != 0) pack.push_back(0);
        pack.insert(pack.end(), file.bytes.begin(), file.bytes.end());
    }
    return pack;
}

// The pixels of a picture as its own class loads them from the bytes, for comparison.
struct Loaded {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
    Bytes bgr;  // convertPixels at its own size into blue, green, red
};

Loaded pixelsOf(Image& picture) {
    Loaded loaded{picture.width, picture.height, picture.bitsPerPixel, {}};
    loaded.bgr.resize(static_cast<std::size_t>(3 * picture.width * picture.height));
    picture.convertPixels(loaded.bgr.data(), 0, 3, 3 * picture.width, 8, 8, 8, 0, 16, 8, 0, 0, -1,
                          -1);
    return loaded;
}

Loaded directLoad(const char* kind, const Bytes& file) {
    std::unique_ptr<Image> picture(createImageForFile(kind));
    std::uint8_t* block = heapBlock(file);
    picture->loadMemory(block, static_cast<std::int32_t>(file.size()));
    if (dynamic_cast<TgaImage*>(picture.get()) == nullptr) std::free(block);
    return pixelsOf(*picture);
}

void expectSame(const Loaded& got, const Loaded& expected) {
    EXPECT_EQ(got.width, expected.width);
    EXPECT_EQ(got.height, expected.height);
    EXPECT_EQ(got.bitsPerPixel, expected.bitsPerPixel);
    EXPECT_EQ(got.bgr, expected.bgr);
}

class LoadPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        tga_ = simpleTga(24, 0x20, 5, 3, testPattern(5, 3, 3));
        jpeg_ = encodeJpeg(testPattern(7, 4, 3), 7, 4, 3);
        // Other pixels in the pack under the same names as the folder's files.
        packedTga_ = simpleTga(32, 0x08, 4, 2, testPattern(4, 2, 4));
        packedJpeg_ = encodeJpeg(testPattern(6, 5, 1), 6, 5, 1);
        writeBytes(folder_.file("title.tga"), tga_);
        writeBytes(folder_.file("photo.jpg"), jpeg_);
        writeBytes(folder_.file("data.pak"), packOf({{"gfx/title.tga", packedTga_},
                                                     {"gfx/photo.jpg.zz", packedJpeg_},
                                                     {"title.tga", packedTga_},
                                                     {"broken.tga", {1, 2, 3}},
                                                     {"broken.jpg", {0xFF, 0xD8, 0xFF}}}));
    }
    void TearDown() override {
        unmountPack("data.pak");
        ASSERT_EQ(packEntryCount, 0);
    }

    void mount() {
        FileHandle file = openFile(handheld(folder_.file("data.pak")).c_str(), kModeRead);
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(mountOpenPack("data.pak", file), kPackMounted);
    }
    std::string inFolder(const std::string& name) const { return handheld(folder_.file(name)); }

    TempFolder folder_;
    Bytes tga_, jpeg_, packedTga_, packedJpeg_;
};

TEST_F(LoadPicture, FromTheFolderAndFromAPackAsTheClassLoadsTheBytes) {
    mount();
    const struct {
        const char* label;
        std::string name;
        const char* kind;
        const Bytes* file;
    } cases[] = {
        {"TGA file", inFolder("title.tga"), ".tga", &tga_},
        {"JPEG file", inFolder("photo.jpg"), ".jpg", &jpeg_},
        {"TGA entry", "gfx/title.tga", ".tga", &packedTga_},
        {"TGA entry, other letter case", "GFX/Title.TGA", ".tga", &packedTga_},
        {"JPEG entry stored with .zz", "gfx/photo.jpg", ".jpg", &packedJpeg_},
        // A bare name is looked for in the packs before the program's folder.
        {"entry before a file of the same name", "title.tga", ".tga", &packedTga_},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::int32_t status = 99;
        PictureHandle picture = loadPicture(c.name.c_str(), &status);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(status, kImageDone);
        expectSame(pixelsOf(*picture), directLoad(c.kind, *c.file));
        // Loaded twice, the handles share nothing: each frees its own when it goes.
        PictureHandle again = loadPicture(c.name.c_str());
        ASSERT_NE(again, nullptr);
        EXPECT_NE(again->data, picture->data);
    }
    // Entries read into blocks of their own: none is left loaded in the directory.
    for (std::int32_t i = 0; i < packEntryCount; ++i) {
        EXPECT_EQ(packEntries[i].data, nullptr) << packEntries[i].name;
    }
}

TEST_F(LoadPicture, ABareNameOfNoEntryIsAFileInTheProgramsFolder) {
    mount();
    const std::string name = "picture-test-" + std::to_string(processId()) + ".jpg";
    const std::string host = programFolder() + "/" + name;
    writeBytes(host, jpeg_);
    PictureHandle picture = loadPicture(name.c_str());
    std::filesystem::remove(host);
    ASSERT_NE(picture, nullptr);
    expectSame(pixelsOf(*picture), directLoad(".jpg", jpeg_));
}

TEST_F(LoadPicture, FailuresGiveNoPictureAndAStatus) {
    mount();
    const struct {
        const char* label;
        std::string name;
        std::int32_t status;
    } cases[] = {
        {"neither .tga nor .jpg", inFolder("data.pak"), kImageUnsupported},
        {"missing file", inFolder("missing.tga"), kImageFailed},
        {"missing JPEG file", inFolder("missing.jpg"), kImageFailed},
        {"TGA entry the class refuses", "broken.tga", kImageFailed},
        {"JPEG entry the class cannot decode", "broken.jpg", kImageFailed},
        {"a backslash never names an entry", "gfx\\title.tga", kImageFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::int32_t status = 99;
        EXPECT_EQ(loadPicture(c.name.c_str(), &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(loadPicture(c.name.c_str()), nullptr);  // without a status
    }
    std::int32_t status = 99;
    EXPECT_EQ(loadPicture(nullptr, &status), nullptr);
    EXPECT_EQ(status, kImageUnsupported);
}

TEST(NamedLayouts, PlaceRedGreenAndBlueWhereTheirNamesSay) {
    // A picture of one pixel each of pure red, green and blue, and white.
    const Bytes bgr = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    TgaImage picture;
    const Bytes file = simpleTga(24, 0x20, 4, 1, bgr);
    ASSERT_EQ(picture.loadMemory(heapBlock(file), static_cast<std::int32_t>(file.size())),
              kImageDone);
    const struct {
        const char* label;
        PixelLayout layout;
        Bytes pixels;  // red, green, blue, white, in memory
    } cases[] = {
        {"rgb565", kLayoutRgb565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}},
        {"rgb555", kLayoutRgb555, {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xFF, 0x7F}},
        {"rgb888", kLayoutRgb888, {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"bgr888", kLayoutBgr888, {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255}},
        {"rgba8888", kLayoutRgba8888, {255, 0, 0, 9, 0, 255, 0, 9, 0, 0, 255, 9, 255, 255, 255, 9}},
        {"bgra8888", kLayoutBgra8888, {0, 0, 255, 9, 0, 255, 0, 9, 255, 0, 0, 9, 255, 255, 255, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::int32_t stride = 4 * c.layout.bytesPerPixel;
        // The alpha byte is not written: the 9s stay.
        Bytes out(static_cast<std::size_t>(stride), 9);
        EXPECT_EQ(picture.convertPixels(out.data(), stride, c.layout, -1, -1), kImageDone);
        EXPECT_EQ(out, c.pixels);
        // The same bytes as the positional call with the record's fields, also scaled.
        Bytes positional(static_cast<std::size_t>(2 * 7 * c.layout.bytesPerPixel), 9);
        Bytes recorded = positional;
        const PixelLayout& l = c.layout;
        const std::int32_t wide = 7 * l.bytesPerPixel;
        picture.convertPixels(positional.data(), 0, l.bytesPerPixel, wide, l.red.bits, l.green.bits,
                              l.blue.bits, 0, l.red.position, l.green.position, l.blue.position, 0,
                              7, 2);
        Image& asImage = picture;
        asImage.convertPixels(recorded.data(), wide, l, 7, 2);
        EXPECT_EQ(recorded, positional);
    }
}

// The copy's pixels by the steps it stands for: convertPixels into blue, green, red (and the
// fourth byte by convertChannel), then ditherChannels by byte.
Bytes expectedCopy(Image& picture, std::int32_t width, std::int32_t height, DitherBits bits,
                   int bytes) {
    Bytes pixels(static_cast<std::size_t>(width * height * bytes), 0);
    picture.convertPixels(pixels.data(), 0, bytes, width * bytes, 8, 8, 8, 0, 16, 8, 0, 0, width,
                          height);
    if (bytes == 4) picture.convertChannel(pixels.data(), 0, 4, width * 4, 8, 24, width, height);
    ditherChannels(pixels.data(), bytes, width * bytes, width, height, bits.blue, bits.green,
                   bits.red);
    return pixels;
}

TEST(DitheredCopy, ScalesThenDithersByColourWhateverTheClassesByteOrder) {
    const Bytes tga24 = simpleTga(24, 0x08, 9, 7, testPattern(9, 7, 3));
    const Bytes tga32 = simpleTga(32, 0x20, 9, 7, testPattern(9, 7, 4));
    const Bytes jpeg = encodeJpeg(testPattern(9, 7, 3), 9, 7, 3);
    const Bytes grey = simpleTga(8, 0x20, 9, 7, testPattern(9, 7, 1));
    const struct {
        const char* label;
        const char* kind;
        const Bytes* file;
        std::int32_t width, height;
        DitherBits bits;
        bool keepAlpha;
        int bytes;
    } cases[] = {
        {"TGA shrunk to 5-6-5", ".tga", &tga24, 5, 3, ditherBitsOf(kLayoutRgb565), false, 3},
        {"TGA enlarged, uneven bits", ".tga", &tga24, 13, 11, {2, 7, 4}, false, 3},
        {"TGA at its own size", ".tga", &tga24, -1, -1, {5, 5, 5}, false, 3},
        {"JPEG shrunk to 5-6-5", ".jpg", &jpeg, 4, 5, ditherBitsOf(kLayoutRgb565), false, 3},
        {"JPEG, red alone reduced", ".jpg", &jpeg, 9, 3, {1, 8, 8}, false, 3},
        {"32-bit TGA keeps its alpha", ".tga", &tga32, 6, 4, {5, 6, 5}, true, 4},
        {"32-bit TGA without it", ".tga", &tga32, 6, 4, {5, 6, 5}, false, 3},
        {"grey TGA has no alpha to keep", ".tga", &grey, 6, 4, {3, 3, 2}, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<Image> picture(createImageForFile(c.kind));
        std::uint8_t* block = heapBlock(*c.file);
        ASSERT_EQ(picture->loadMemory(block, static_cast<std::int32_t>(c.file->size())),
                  kImageDone);
        if (dynamic_cast<TgaImage*>(picture.get()) == nullptr) std::free(block);
        std::int32_t status = 99;
        PictureHandle copy =
            ditheredCopy(*picture, c.width, c.height, c.bits, c.keepAlpha, &status);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(status, kImageDone);
        const std::int32_t width = c.width < 0 ? picture->width : c.width;
        const std::int32_t height = c.height < 0 ? picture->height : c.height;
        EXPECT_EQ(copy->width, width);
        EXPECT_EQ(copy->height, height);
        EXPECT_EQ(copy->bitsPerPixel, 8 * c.bytes);
        auto* tga = dynamic_cast<TgaImage*>(copy.get());
        ASSERT_NE(tga, nullptr);
        ASSERT_TRUE(tga->topRowFirst());
        const Bytes got(tga->pixelStart(), tga->pixelStart() + width * height * c.bytes);
        EXPECT_EQ(got, expectedCopy(*picture, width, height, c.bits, c.bytes));
        // Each channel keeps only its bits: blue, green, red in bytes 0, 1, 2.
        const std::int32_t kept[3] = {c.bits.blue, c.bits.green, c.bits.red};
        for (std::size_t i = 0; i < got.size(); ++i) {
            const std::size_t channel = i % static_cast<std::size_t>(c.bytes);
            if (channel < 3) {
                ASSERT_EQ(got[i] % (1 << (8 - kept[channel])), 0) << i;
            }
        }
    }
}

TEST(DitheredCopy, RefusesWhatItCannotMake) {
    const Bytes file = simpleTga(24, 0x20, 4, 4, testPattern(4, 4, 3));
    TgaImage picture;
    ASSERT_EQ(picture.loadMemory(heapBlock(file), static_cast<std::int32_t>(file.size())),
              kImageDone);
    TgaImage empty;
    // Pixels that the abstract class answers every conversion of as unsupported.
    std::uint8_t bytes[48] = {};
    Image abstract;
    abstract.data = bytes;
    abstract.width = 4;
    abstract.height = 4;
    abstract.bitsPerPixel = 24;
    const struct {
        const char* label;
        Image* picture;
        std::int32_t width, height;
        DitherBits bits;
        std::int32_t status;
    } cases[] = {
        {"empty picture", &empty, 4, 4, {5, 6, 5}, kImageFailed},
        {"a class that does not convert", &abstract, 4, 4, {5, 6, 5}, kImageUnsupported},
        {"width 0", &picture, 0, 4, {5, 6, 5}, kImageFailed},
        {"height 0", &picture, 4, 0, {5, 6, 5}, kImageFailed},
        {"side beyond the conversions",
         &picture,
         kMaxConversionSide + 1,
         1,
         {5, 6, 5},
         kImageFailed},
        {"9 bits", &picture, 4, 4, {5, 9, 5}, kImageFailed},
        {"negative bits", &picture, 4, 4, {5, 6, -1}, kImageFailed},
        {"a copy of 2 GiB or more",
         &picture,
         kMaxConversionSide,
         kMaxConversionSide,
         {5, 6, 5},
         kImageFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::int32_t status = 99;
        EXPECT_EQ(ditheredCopy(*c.picture, c.width, c.height, c.bits, false, &status), nullptr);
        EXPECT_EQ(status, c.status);
    }
    // The greatest side is taken.
    EXPECT_NE(ditheredCopy(picture, kMaxConversionSide, 2, {5, 6, 5}), nullptr);
}

}  // namespace
}  // namespace gamekit::testing
