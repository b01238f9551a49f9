// Hostile picture files through every layer that reads them: the picture class's loadMemory,
// a screen bitmap made from the file, and the tool's picture info and picture bitmap. One table
// per kind (TGA, JPEG); each case says whether the picture loads and whether it can be shown.
// The conversions' own bounds on absurd destination sizes are checked here too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/image.h"
#include "gamekit/image/tga.h"
#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

struct PictureCase {
    std::string label;
    Bytes bytes;
    std::int32_t status;  // of loadMemory
    bool shown;           // a screen bitmap is made of it
    // The tool reads it although the class refuses it (it decodes what paint programs write).
    bool toolReads = false;
};

std::string asText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

Bytes cut(const Bytes& bytes, std::size_t size) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// Every layer, on one case: the bytes as a block, as a file for a bitmap, and for the tool.
void checkEveryLayer(const PictureCase& c, const char* extension) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    const std::string path = folder.file(std::string("picture") + extension);
    writeFile(path, asText(c.bytes));

    std::unique_ptr<Image> picture(createImageForFile(path.c_str()));
    ASSERT_NE(picture, nullptr);
    // A TGA picture takes the block over; a JPEG picture leaves it to us.
    const bool takesBlock = dynamic_cast<TgaImage*>(picture.get()) != nullptr;
    std::uint8_t* block = heapBlock(c.bytes);
    EXPECT_EQ(picture->loadMemory(block, static_cast<std::int32_t>(c.bytes.size())), c.status);
    if (!takesBlock) std::free(block);
    if (c.status != kImageDone && !c.shown) {
        EXPECT_EQ(picture->data, nullptr);
        EXPECT_EQ(picture->width, 0);
    }

    BitmapInfoHeader header = {};
    void* pixels = nullptr;
    BitmapHandle bitmap =
        loadPictureBitmapWithPixels(nullptr, handheld(path).c_str(), &header, &pixels);
    EXPECT_EQ(bitmap != nullptr, c.shown);
    if (bitmap != nullptr) {
        EXPECT_EQ(header.width, picture->width);
        EXPECT_EQ(header.height, -picture->height);
        EXPECT_TRUE(deleteObject(bitmap));
    }

    RunResult info = run({GAMEKIT_TOOL_PATH, "picture", "info", path});
    EXPECT_EQ(info.exitCode, c.status == kImageDone || c.toolReads ? 0 : 1) << info.err;
    const std::string bmp = folder.file("out.bmp");
    RunResult shown = run({GAMEKIT_TOOL_PATH, "picture", "bitmap", path, bmp});
    EXPECT_EQ(shown.exitCode, c.shown || c.toolReads ? 0 : 1) << shown.err;
    EXPECT_EQ(fileExists(bmp), c.shown || c.toolReads);
    if (!c.shown && !c.toolReads) {
        EXPECT_NE(shown.err.find("gamekit: "), std::string::npos);
    }
}

TgaFields tgaFields(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                    std::uint8_t imageType = 2) {
    TgaFields f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.imageType = imageType;
    return f;
}

TEST(BadPictures, TgaFilesThatAnnounceMoreThanTheyHoldAreRefusedByEveryLayer) {
    const Bytes pixels = testPattern(2, 2, 3);
    const Bytes good = tgaFile(tgaFields(2, 2, 24), {}, pixels);
    TgaFields identifier = tgaFields(2, 2, 24);
    identifier.identifierLength = 4;
    TgaFields mapped = colourMappedFields(2, 2);
    TgaFields mapOf16Bits = mapped;
    mapOf16Bits.mapEntryBits = 16;
    TgaFields shortMap = mapped;
    shortMap.mapLength = 255;
    TgaFields trueColourMap = tgaFields(2, 2, 24);
    trueColourMap.mapType = 1;
    trueColourMap.mapLength = 256;
    trueColourMap.mapEntryBits = 24;
    const Bytes ramp = rampColourMap();

    const PictureCase cases[] = {
        {"a whole 24-bit file", good, kImageDone, true},
        {"shorter than its header", cut(good, 17), kImageFailed, false},
        {"a header and no pixels", tgaHeader(tgaFields(2, 2, 24)), kImageFailed, false},
        {"one pixel byte short", cut(good, good.size() - 1), kImageFailed, false},
        {"an image identifier", tgaFile(identifier, {}, Bytes(4 + 12, 7)), kImageFailed, false,
         true},
        {"run-length encoded", tgaFile(tgaFields(2, 2, 24, 10), {}, pixels), kImageFailed, false},
        {"no image data (type 0)", tgaFile(tgaFields(2, 2, 24, 0), {}, pixels), kImageFailed,
         false},
        {"15 bits per pixel", tgaFile(tgaFields(2, 2, 15), {}, Bytes(8, 1)), kImageFailed, false,
         true},
        {"0 bits per pixel", tgaFile(tgaFields(2, 2, 0), {}, {}), kImageFailed, false},
        {"width 0", tgaFile(tgaFields(0, 2, 24), {}, pixels), kImageFailed, false},
        {"height 0", tgaFile(tgaFields(2, 0, 24), {}, pixels), kImageFailed, false},
        {"65535 x 65535 pixels announced in 30 bytes",
         tgaFile(tgaFields(65535, 65535, 32), {}, Bytes(12, 0xFF)), kImageFailed, false},
        {"a colour-mapped file", tgaFile(mapped, ramp, testPattern(2, 2, 1)), kImageDone, true},
        {"a colour map cut short", cut(tgaFile(mapped, ramp, testPattern(2, 2, 1)), 18 + 500),
         kImageFailed, false},
        {"a map of 16-bit entries", tgaFile(mapOf16Bits, ramp, testPattern(2, 2, 1)), kImageFailed,
         false, true},
        {"a map of 255 entries", tgaFile(shortMap, ramp, testPattern(2, 2, 1)), kImageFailed,
         false},
        {"a 16-bit colour-mapped type", tgaFile(tgaFields(2, 2, 16, 1), {}, Bytes(8, 1)),
         kImageFailed, false},
        // The map is skipped: the pixels are true colour behind it.
        {"a true-colour file behind a colour map", tgaFile(trueColourMap, ramp, pixels), kImageDone,
         true},
    };
    for (const PictureCase& c : cases) checkEveryLayer(c, ".tga");
}

// The stream with its frame header's height and width set (the bytes after SOF0's length and
// precision).
Bytes withFrameSize(Bytes stream, std::uint16_t width, std::uint16_t height) {
    for (std::size_t i = 0; i + 8 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xC0) {
            stream[i + 5] = static_cast<std::uint8_t>(height >> 8);
            stream[i + 6] = static_cast<std::uint8_t>(height & 0xFF);
            stream[i + 7] = static_cast<std::uint8_t>(width >> 8);
            stream[i + 8] = static_cast<std::uint8_t>(width & 0xFF);
            break;
        }
    }
    return stream;
}

// Where the first marker of this kind begins in the stream.
std::size_t markerAt(const Bytes& stream, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == marker) return i;
    }
    ADD_FAILURE() << "no marker " << int{marker};
    return stream.size();
}

TEST(BadPictures, JpegStreamsThatAreCutDamagedOrTooLargeAreRefusedByEveryLayer) {
    const Bytes good = encodeJpeg(testPattern(16, 8, 3), 16, 8, 3);
    const std::size_t frame = markerAt(good, 0xC0);
    const std::size_t scan = markerAt(good, 0xDA);
    Bytes bitFlipped = good;
    bitFlipped[scan + 20] ^= 0x5A;
    Bytes garbageBehind = good;
    garbageBehind.insert(garbageBehind.end(), 300, 0xFF);

    const PictureCase cases[] = {
        {"a whole stream", good, kImageDone, true},
        {"no bytes", {}, kImageFailed, false},
        {"not a stream (a TGA file)", tgaFile(tgaFields(2, 2, 24), {}, testPattern(2, 2, 3)),
         kImageFailed, false},
        {"only the start marker", cut(good, 2), kImageFailed, false},
        {"cut inside the tables", cut(good, frame / 2), kImageFailed, false},
        {"cut right after the frame header", cut(good, frame + 19), kImageFailed, false},
        // The source ends the stream where it was cut: the rest decodes as flat grey.
        {"cut inside the scan", cut(good, scan + 30), kImageDone, true},
        {"damaged scan data", bitFlipped, kImageDone, true},
        {"bytes behind the end", garbageBehind, kImageDone, true},
        {"a frame of width 0", withFrameSize(good, 0, 8), kImageFailed, false},
        {"65500 x 65500 pixels announced", withFrameSize(good, 65500, 65500), kImageFailed, false},
        {"two components", encodeJpeg(testPattern(4, 4, 2), 4, 4, 2), kImageFailed, false},
        {"101 scans", encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 101), kImageFailed, false},
        {"190 scans", encodeJpegWithScans(testPattern(8, 8, 3), 8, 8, 190), kImageFailed, false},
    };
    for (const PictureCase& c : cases) checkEveryLayer(c, ".jpg");
}

// Destinations of a side beyond the conversions' range are refused whole: nothing is written,
// however large the caller's numbers.
TEST(BadPictures, ConversionsToAbsurdSizesWriteNothing) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        bool writes;
    };
    const std::int32_t most = std::numeric_limits<std::int32_t>::max();
    const Case cases[] = {
        {32767, 1, true},    {32768, 1, false}, {1, 32768, false},
        {most, most, false}, {most, 1, false},
    };
    TgaImage picture;
    const Bytes file = tgaFile(tgaFields(2, 2, 24), {}, Bytes(12, 0xFF));
    ASSERT_EQ(picture.loadMemory(heapBlock(file), static_cast<std::int32_t>(file.size())),
              kImageDone);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        // The buffer holds the first row of 32767 pixels; a refused size must not touch it.
        std::vector<std::uint8_t> buffer(32767 * 3, 0);
        EXPECT_EQ(picture.convertPixels(buffer.data(), 0, 3, 32767 * 3, 8, 8, 8, 0, 16, 8, 0, 0,
                                        c.width, c.writes ? 1 : c.height),
                  kImageDone);
        EXPECT_EQ(buffer[0] == 0xFF, c.writes);
        buffer.assign(buffer.size(), 0);
        EXPECT_EQ(picture.convertChannel(buffer.data(), 0, 3, 32767 * 3, 8, 0, c.width,
                                         c.writes ? 1 : c.height),
                  kImageDone);
        EXPECT_EQ(buffer[0] == 0xFF, c.writes);
    }
}

}  // namespace
}  // namespace gamekit::testing
