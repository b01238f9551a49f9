// TGA pictures from small files built here: header fields, palettes, row order, the files
// written, and the blocks refused. Ownership of the blocks is checked by the leak checker of
// the sanitizer build.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "gamekit/image/tga.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

// Goes through unsigned bytes so that written files compare directly with expected headers and
// pixels, values above 0x7F included.
Bytes fileBytes(const std::string& path) {
    const std::string text = readFile(path);
    return Bytes(text.begin(), text.end());
}

// Neighbouring bytes differ, so a shifted, dropped or swapped byte shows up in a comparison.
// Values count up from first and would wrap past 255: sequence(6, 0x40) gives 0x40 to 0x45.
Bytes sequence(std::size_t count, std::uint8_t first = 1) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Loads a copy of the bytes (the picture takes the copy over) and expects the given status.
std::uint8_t* loadCopy(TgaImage& picture, const Bytes& bytes, std::int32_t expected = kImageDone) {
    // The block is handed over and not freed here, even when a refusal is expected. Callers use
    // the returned pointer to compare addresses, not to own memory.
    std::uint8_t* block = heapBlock(bytes);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and is only
    // allowed in functions returning void.
    EXPECT_EQ(picture.loadMemory(block, static_cast<std::int32_t>(bytes.size())), expected);
    return block;
}

// The defaults describe an uncompressed true-colour file with its bottom row stored first. Fields
// without a parameter keep the defaults of TgaFields; tests set them afterwards, as with the
// origins and the map type.
TgaFields fields(std::uint16_t width, std::uint16_t height, std::uint8_t bits,
                 std::uint8_t imageType = 2, std::uint8_t descriptor = 0x08) {
    TgaFields f;
    f.width = width;
    f.height = height;
    f.bits = bits;
    f.imageType = imageType;
    f.descriptor = descriptor;
    return f;
}

TEST(TgaLoad, TakesTheHeaderFieldsAndKeepsTheBlockAsItIs) {
    // Descriptor 0x28 combines 0x20, top row first, with the low bits 0x08; both parts must
    // survive the load.
    TgaFields f = fields(640, 480, 24, 2, 0x28);
    f.xOrigin = 0x1234;
    f.yOrigin = 0x5678;
    const Bytes file = tgaFile(f, {}, Bytes(640 * 480 * 3, 0x5A));
    // Checks the built file before the picture is tested with it. Sizes are stored low byte first:
    // 640 is 0x0280, so 0x80 then 0x02; 480 is 0x01E0, so 0xE0 then 0x01. Depth 24 is 0x18.
    ASSERT_EQ(file[12], 0x80);
    ASSERT_EQ(file[13], 0x02);
    ASSERT_EQ(file[14], 0xE0);
    ASSERT_EQ(file[15], 0x01);
    ASSERT_EQ(file[16], 0x18);
    TgaImage picture;
    std::uint8_t* block = loadCopy(picture, file);
    EXPECT_EQ(picture.data, block);  // taken over, not copied
    EXPECT_EQ(picture.width, 640);
    EXPECT_EQ(picture.height, 480);
    EXPECT_EQ(picture.bitsPerPixel, 24);
    EXPECT_EQ(picture.descriptor, 0x28);
    // headerStart holds the 12 bytes before the width, which include the origins set above. Sizes,
    // depth and descriptor have fields of their own.
    EXPECT_EQ(0, std::memcmp(picture.headerStart, file.data(), 12));
    EXPECT_EQ(picture.headerWidth(), 640);
    EXPECT_EQ(picture.headerHeight(), 480);
    EXPECT_TRUE(picture.topRowFirst());
    EXPECT_EQ(picture.pixelStart(), block + 18);
    // Compares with the separate copy in file, so any change made inside the block during loading
    // would be seen, in the header as well as in the pixels.
    EXPECT_EQ(0, std::memcmp(picture.data, file.data(), file.size()));
}

// Read as a signed 16-bit number, 0xFFFF would be -1. One row keeps the file down to 65535 pixel
// bytes while still reaching the largest width.
TEST(TgaLoad, SixteenBitSizesAreUnsigned) {
    const Bytes file = tgaFile(fields(0xFFFF, 1, 8, 3), {}, Bytes(0xFFFF, 7));
    TgaImage picture;
    loadCopy(picture, file);
    EXPECT_EQ(picture.width, 65535);
    EXPECT_EQ(picture.height, 1);
}

// Bit 0 of the map type alone decides: 3 counts as mapped and 2 does not, and grey or true-colour
// files can carry a map too. The answer moves both the palette and the start of the pixels.
TEST(TgaPalette, ComesFromTheMapBitOfTheHeaderInsideData) {
    struct Case {
        std::uint8_t mapType;
        std::uint8_t imageType;
        std::uint8_t bits;
        bool mapped;
    };
    const Case cases[] = {
        {1, 1, 8, true},    // colour-mapped
        {3, 1, 8, true},    // bit 0 set
        {1, 2, 24, true},   // true colour with a map before the pixels
        {1, 3, 8, true},    // grey with a map: the map is the palette
        {0, 3, 8, false},   // grey
        {2, 3, 8, false},   // bit 0 clear
        {0, 2, 8, false},   // 8 bits written by this class
        {0, 2, 32, false},  // no map
    };
    const Bytes map = rampColourMap();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "map type " << int{c.mapType} << ", image type "
                                          << int{c.imageType} << ", " << int{c.bits} << " bits");
        TgaFields f = fields(3, 2, c.bits, c.imageType);
        f.mapType = c.mapType;
        if (c.mapped) {
            f.mapLength = 256;
            f.mapEntryBits = 24;
        }
        // Six pixels at whole bytes each: 6 bytes at 8 bits, 18 at 24 bits and 24 at 32 bits.
        const Bytes pixels = sequence(3 * 2 * (c.bits / 8));
        TgaImage picture;
        std::uint8_t* block = loadCopy(picture, tgaFile(f, c.mapped ? map : Bytes{}, pixels));
        ASSERT_EQ(picture.data, block);
        EXPECT_EQ(picture.colourMapped(), c.mapped);
        // A map of 256 entries of 3 bytes takes 768 bytes after the 18-byte header, so the pixels
        // start at 18 + 768 = 786.
        EXPECT_EQ(picture.pixelStart(), block + (c.mapped ? 786 : 18));
        EXPECT_EQ(0, std::memcmp(picture.pixelStart(), pixels.data(), pixels.size()));
        const std::uint8_t* palette = picture.palette();
        if (c.mapped) {
            EXPECT_EQ(palette, block + 18);
            EXPECT_EQ(0, std::memcmp(palette, map.data(), map.size()));
        } else {
            // Without a map, the palette is the shared grey table, which lies outside the block
            // and does not belong to the picture.
            EXPECT_EQ(palette, greyPalette);
        }
    }
}

// The table is shared by all pictures and filled by the constructor. The first picture is already
// destroyed when the table is read, so its contents must outlive the picture that wrote them.
TEST(TgaPalette, GreyPaletteIsWrittenByEveryConstruction) {
    { TgaImage first; }
    for (int i = 0; i < 256; ++i) {
        // Entry i holds three equal bytes, i, at offsets 3 * i to 3 * i + 2. ASSERT stops at the
        // first wrong byte instead of reporting up to 768 of them.
        for (int b = 0; b < 3; ++b) ASSERT_EQ(greyPalette[3 * i + b], i) << i;
    }
    EXPECT_EQ(greyPalette[300], 100);
    EXPECT_EQ(greyPalette[301], 100);
    EXPECT_EQ(greyPalette[302], 100);
    // Spoils the table so that the next check passes only if the second construction writes it
    // again, not just the first one in the process.
    std::memset(greyPalette, 0xAB, sizeof greyPalette);
    TgaImage second;
    for (int i = 0; i < 256; ++i) {
        for (int b = 0; b < 3; ++b) ASSERT_EQ(greyPalette[3 * i + b], i) << i;
    }
}

// Three stored rows of three index bytes: A, B, C.
const Bytes kRows = {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3, 0xC1, 0xC2, 0xC3};

// The buffer starts as 0xEE, a value absent from kRows, so bytes between the rows that the copy
// should leave alone can be told from copied ones.
Bytes copiedRows(TgaImage& picture, int stride, int rows) {
    Bytes out(static_cast<std::size_t>(stride * rows), 0xEE);
    EXPECT_EQ(picture.copyRowsTo(out.data(), 0, stride), kImageDone);
    return out;
}

TEST(TgaCopyRows, PutsTheTopRowFirstWhateverTheStoredOrder) {
    // With a stride of 5 and a width of 3, each row is followed by two untouched 0xEE bytes. A is
    // stored first but is the bottom row, so C must come out first.
    const Bytes bottomUp = {0xC1, 0xC2, 0xC3, 0xEE, 0xEE, 0xB1, 0xB2, 0xB3,
                            0xEE, 0xEE, 0xA1, 0xA2, 0xA3, 0xEE, 0xEE};
    const Bytes topDown = {0xA1, 0xA2, 0xA3, 0xEE, 0xEE, 0xB1, 0xB2, 0xB3,
                           0xEE, 0xEE, 0xC1, 0xC2, 0xC3, 0xEE, 0xEE};
    struct Case {
        std::uint8_t descriptor;
        bool mapped;
        // A reference, so the expected arrays must outlive the table; both are locals declared
        // before it.
        const Bytes& expected;
    };
    // Only bit 0x20 changes the expected order: 0x18 has bit 0x10 set and still counts as bottom
    // up. The mapped cases show that the rows are found behind a 768-byte map as well.
    const Case cases[] = {
        {0x08, false, bottomUp}, {0x00, false, bottomUp}, {0x18, false, bottomUp},
        {0x28, false, topDown},  {0x20, false, topDown},  {0x08, true, bottomUp},
        {0x28, true, topDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "descriptor " << int{c.descriptor}
                                          << (c.mapped ? ", colour-mapped" : ", grey"));
        TgaFields f = c.mapped ? colourMappedFields(3, 3) : fields(3, 3, 8, 3);
        f.descriptor = c.descriptor;
        TgaImage picture;
        loadCopy(picture, tgaFile(f, c.mapped ? rampColourMap() : Bytes{}, kRows));
        EXPECT_EQ(copiedRows(picture, 5, 3), c.expected);
    }
}

TEST(TgaCopyRows, ReadsTheOrderFromDataNotFromTheDescriptorField) {
    TempFolder folder;
    TgaImage picture;
    loadCopy(picture, tgaFile(fields(3, 3, 8, 3, 0x08), {}, kRows));
    // A save of a negative height sets the field to top row first; the block says bottom up.
    const Bytes pixels(9, 0);
    // Saving leaves the loaded block in place, so from here the descriptor field and the header
    // byte inside data disagree, which is the state this test needs.
    ASSERT_EQ(picture.saveFile(handheld(folder.file("x.tga")).c_str(), pixels.data(), 8, 3, -3),
              kImageDone);
    ASSERT_EQ(picture.descriptor, 0x20);
    EXPECT_EQ(copiedRows(picture, 3, 3),
              (Bytes{0xC1, 0xC2, 0xC3, 0xB1, 0xB2, 0xB3, 0xA1, 0xA2, 0xA3}));
}

TEST(TgaCopyRows, CopiesWidthBytesARowOfDeeperPictures) {
    // A 2 x 2 picture of 24 bits: its first 4 bytes, in rows of 2.
    TgaImage picture;
    // A row here takes 2 * 3 = 6 bytes, but the copy takes one byte for each unit of width and
    // steps by the same amount: 1, 2 and then 3, 4. Top-row-first order keeps a reversal out of
    // the result.
    loadCopy(picture, tgaFile(fields(2, 2, 24, 2, 0x20), {}, sequence(12)));
    EXPECT_EQ(copiedRows(picture, 2, 2), (Bytes{1, 2, 3, 4}));
}

TEST(TgaCopyRows, CopiesNothingFromAnEmptyPicture) {
    TgaImage picture;
    Bytes out(4, 0xEE);
    // With no block there is nothing to read, so the copy fails before writing and the buffer
    // keeps its 0xEE. The accessors below must cope with the missing block too, answering with the
    // grey table, null or zero.
    EXPECT_EQ(picture.copyRowsTo(out.data(), 0, 2), kImageFailed);
    EXPECT_EQ(out, Bytes(4, 0xEE));
    EXPECT_EQ(picture.palette(), greyPalette);
    EXPECT_EQ(picture.pixelStart(), nullptr);
    EXPECT_EQ(picture.headerWidth(), 0);
    EXPECT_EQ(picture.headerHeight(), 0);
}

// Lets a header be written inside EXPECT_EQ: the parentheses of the call protect the commas,
// whereas a bare braced list would be split into several macro arguments.
Bytes header(std::initializer_list<std::uint8_t> bytes) {
    return Bytes(bytes);
}

TEST(TgaSave, NewPictureHeadersAndTheDescriptorKeptAfterANegativeHeight) {
    TempFolder folder;
    // 4 x 2 pixels of 3 bytes make 24 bytes, the exact amount each of the three saves needs.
    const Bytes pixels = sequence(24);
    TgaImage first;
    TgaImage second;
    const std::string a = folder.file("a.tga");
    const std::string b = folder.file("b.tga");
    const std::string c = folder.file("c.tga");
    // The order of the saves matters: the negative height switches first to 0x20, and its later
    // save with a positive height must show that this sticks. The second picture gives the result
    // for a positive height without that past.
    ASSERT_EQ(first.saveFile(handheld(a).c_str(), pixels.data(), 24, 4, -2), kImageDone);
    ASSERT_EQ(second.saveFile(handheld(b).c_str(), pixels.data(), 24, 4, 2), kImageDone);
    ASSERT_EQ(first.saveFile(handheld(c).c_str(), pixels.data(), 24, 4, 2), kImageDone);
    // The first 17 bytes, shared by all three files; the descriptor is the 18th and is appended
    // separately. A height of -2 is written as 2, the sign going into the descriptor only.
    const Bytes start = header({0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0x18});
    Bytes expectedA = start;
    expectedA.push_back(0x20);
    Bytes expectedB = start;
    expectedB.push_back(0x08);
    // The same pixel order is expected in each file: saving writes the rows as given and never
    // flips them to suit the descriptor.
    expectedA.insert(expectedA.end(), pixels.begin(), pixels.end());
    expectedB.insert(expectedB.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(fileBytes(a), expectedA);
    EXPECT_EQ(fileBytes(b), expectedB);
    EXPECT_EQ(fileBytes(c), expectedA);  // the second save of the first picture: 0x20 again
    EXPECT_EQ(first.descriptor, 0x20);
    EXPECT_EQ(second.descriptor, 0x08);
}

TEST(TgaSave, WritesTheLoadedFilesHeaderStartAndDescriptor) {
    TempFolder folder;
    TgaFields f = fields(3, 1, 8, 3, 0x28);
    // Two different bytes in each origin make the byte order visible: 0x0102 must appear in the
    // saved header as 2, 1 and 0x0304 as 4, 3.
    f.xOrigin = 0x0102;
    f.yOrigin = 0x0304;
    TgaImage picture;
    loadCopy(picture, tgaFile(f, {}, sequence(3)));
    const Bytes pixels = sequence(6, 0x40);
    const std::string path = folder.file("saved.tga");
    // Size and depth come from these arguments, not from the loaded 3 x 1 picture of 8 bits; only
    // the header start and the descriptor are carried over.
    ASSERT_EQ(picture.saveFile(handheld(path).c_str(), pixels.data(), 24, 2, 1), kImageDone);
    // All of the loaded start but the grey type, which is 8 bits only: 24 bits are true colour.
    Bytes expected = header({0, 0, 2, 0, 0, 0, 0, 0, 2, 1, 4, 3, 2, 0, 1, 0, 24, 0x28});
    expected.insert(expected.end(), pixels.begin(), pixels.end());
    EXPECT_EQ(fileBytes(path), expected);
}

TEST(TgaSave, AFileFromAColourMappedPictureAnnouncesNoMapAndReadsBack) {
    TempFolder folder;
    TgaFields f = colourMappedFields(3, 3);
    f.descriptor = 0x20;
    TgaImage picture;
    loadCopy(picture, tgaFile(f, rampColourMap(), kRows));
    struct Case {
        std::uint8_t bits;
        std::uint8_t writtenType;
    };
    // Both saves use the same picture, so the second one also depends on the first leaving the
    // kept header start unchanged.
    for (const Case c : {Case{8, 3}, Case{24, 2}}) {
        SCOPED_TRACE(int{c.bits});
        const Bytes pixels = sequence(9 * c.bits / 8, 0x30);
        const std::string path = folder.file("mapped" + std::to_string(c.bits) + ".tga");
        ASSERT_EQ(picture.saveFile(handheld(path).c_str(), pixels.data(), c.bits, 3, 3),
                  kImageDone);
        const Bytes written = fileBytes(path);
        // Had the map been written as well, the file would be 768 bytes longer.
        ASSERT_EQ(written.size(), 18 + pixels.size());
        // Map type, map length and entry bits are all zero here although the loaded header had
        // them set. A header that still announced a map would make a reader look for the pixels at
        // 786.
        EXPECT_EQ(
            Bytes(written.begin(), written.begin() + 18),
            header({0, 0, c.writtenType, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 3, 0, c.bits, 0x20}));
        TgaImage back;
        ASSERT_EQ(back.loadFile(handheld(path).c_str()), kImageDone);
        EXPECT_FALSE(back.colourMapped());
        EXPECT_EQ(back.bitsPerPixel, c.bits);
        EXPECT_EQ(0, std::memcmp(back.pixelStart(), pixels.data(), pixels.size()));
    }
    // What the picture keeps is the loaded file's start, map and all.
    EXPECT_EQ(picture.headerStart[1], 1);
    EXPECT_EQ(picture.headerStart[2], 1);
}

// Whatever kind of file was loaded last, every depth saved reads back: the type written fits
// the depth.
TEST(TgaSave, TheTypeWrittenFitsTheDepthAfterEveryLoadedKind) {
    TempFolder folder;
    struct Loaded {
        const char* kind;
        Bytes file;
    };
    // The files cover the kinds the loader takes, so each possible kept image type meets each
    // depth: five kinds times four depths give 20 saves.
    const Loaded loadedKinds[] = {
        {"mapped", simpleTga(8, 0x20, 2, 2, sequence(4), true)},
        {"grey", simpleTga(8, 0x20, 2, 2, sequence(4))},
        {"true colour 16", simpleTga(16, 0x20, 2, 2, sequence(8))},
        {"true colour 24", simpleTga(24, 0x20, 2, 2, sequence(12))},
        {"true colour 32", simpleTga(32, 0x20, 2, 2, sequence(16))},
    };
    for (const Loaded& loaded : loadedKinds) {
        for (const std::uint8_t bits : {8, 16, 24, 32}) {
            SCOPED_TRACE(std::string(loaded.kind) + " saved at " + std::to_string(bits));
            // A fresh picture each time, so that the type written depends on this one load and not
            // on an earlier save.
            TgaImage picture;
            loadCopy(picture, loaded.file);
            const Bytes pixels = sequence(4 * bits / 8, 0x40);
            const std::string path = folder.file("saved.tga");
            ASSERT_EQ(picture.saveFile(handheld(path).c_str(), pixels.data(), bits, 2, -2),
                      kImageDone);
            const std::uint8_t type = fileBytes(path)[2];
            // At 8 bits both grey and true colour are types the loader accepts, so the test leaves
            // that choice open. Deeper pixels must be type 2, since type 3 and type 1 are refused
            // at 24 bits.
            EXPECT_TRUE(bits == 8 ? type == 2 || type == 3 : type == 2) << int{type};
            TgaImage back;
            ASSERT_EQ(back.loadFile(handheld(path).c_str()), kImageDone);
            EXPECT_EQ(back.bitsPerPixel, bits);
            EXPECT_EQ(0, std::memcmp(back.pixelStart(), pixels.data(), pixels.size()));
        }
    }
}

TEST(TgaSave, WritesExactlyTheCallersPixelBytes) {
    struct Case {
        std::int32_t bits, width, height;
        std::size_t pixelBytes;
    };
    const Case cases[] = {
        {8, 3, 3, 9},  // odd rows, no fill
        {8, 3, -3, 9},  {16, 3, 1, 6}, {24, 1, 1, 3},
        {32, 2, 2, 16}, {15, 3, 1, 5},  // 45 bits: the count is cut to whole bytes
        {8, 0, 5, 0},   {24, 4, 0, 0},
    };
    TempFolder folder;
    // Longer than the largest case, which needs 16 bytes, so writing too many bytes would show as
    // a larger file rather than as a read past the buffer.
    const Bytes pixels = sequence(64, 0x80);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        TgaImage picture;
        const std::string path = folder.file("p.tga");
        ASSERT_EQ(
            picture.saveFile(handheld(path).c_str(), pixels.data(), c.bits, c.width, c.height),
            kImageDone);
        const Bytes written = fileBytes(path);
        // Width or height 0 is a successful save of the 18-byte header alone, though loadMemory
        // refuses such a picture. A negative height counts by its size: 3 x -3 at 8 bits is 9
        // bytes.
        ASSERT_EQ(written.size(), 18 + c.pixelBytes);
        EXPECT_EQ(Bytes(written.begin() + 18, written.end()),
                  Bytes(pixels.begin(), pixels.begin() + c.pixelBytes));
    }
}

TEST(TgaSave, RoundTripsThroughLoadFile) {
    TempFolder folder;
    const Bytes pixels = sequence(5 * 3 * 4);
    const std::string path = folder.file("round.tga");
    TgaImage writer;
    // The height is negative on the way out and reads back as 3, with the order carried by
    // topRowFirst instead.
    ASSERT_EQ(writer.saveFile(handheld(path).c_str(), pixels.data(), 32, 5, -3), kImageDone);
    TgaImage reader;
    ASSERT_EQ(reader.loadFile(handheld(path).c_str()), kImageDone);
    EXPECT_EQ(reader.width, 5);
    EXPECT_EQ(reader.height, 3);
    EXPECT_EQ(reader.bitsPerPixel, 32);
    EXPECT_TRUE(reader.topRowFirst());
    EXPECT_EQ(0, std::memcmp(reader.pixelStart(), pixels.data(), pixels.size()));
}

TEST(TgaSave, RefusesSizesTheHeaderCannotHoldAndWritesNoFile) {
    struct Case {
        std::int32_t bits, width, height;
        bool nullPixels;
    };
    // The header has 16 bits for each side and 8 for the depth, so 65536 and 256 are the first
    // values that do not fit. INT32_MIN cannot be negated in 32 bits. For 40000 x 40000 x 4 the
    // 6,400,000,000 bytes would wrap to 2,105,032,704, which looks like an acceptable size below 2
    // GiB.
    const Case cases[] = {
        {8, 65536, 1, false},      {8, 1, 65536, false},       {8, 1, -65536, false},
        {8, -1, 1, false},         {8, 1, INT32_MIN, false},   {256, 1, 1, false},
        {-8, 2, 2, false},         {255, 65535, 65535, false},  // beyond 2 GiB of pixels
        {32, 40000, 40000, false},  // 6.4 GB: 32-bit arithmetic would wrap
        {24, 2, 2, true},
    };
    TempFolder folder;
    // Only 16 bytes, far fewer than several cases announce, so the arguments must be refused
    // before any pixel is read.
    const Bytes pixels(16, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bits << " bits, " << c.width << " x " << c.height);
        TgaImage picture;
        const std::string path = folder.file("refused.tga");
        EXPECT_EQ(picture.saveFile(handheld(path).c_str(), c.nullPixels ? nullptr : pixels.data(),
                                   c.bits, c.width, c.height),
                  kImageFailed);
        // One path serves all cases, so a file left by any of them would be found. The checks must
        // therefore come before the file is opened for writing.
        EXPECT_FALSE(fileExists(path));
        // Holds for the negative heights too: the switch to 0x20 may happen only once the
        // arguments are accepted.
        EXPECT_EQ(picture.descriptor, 0x08);
    }
}

TEST(TgaSave, AFileThatCannotBeOpenedIsAFailure) {
    TempFolder folder;
    const Bytes pixels(12, 0);
    TgaImage picture;
    // Two ways for opening to fail: a parent folder that does not exist, and below, a path that
    // names a folder.
    EXPECT_EQ(
        picture.saveFile(handheld(folder.file("missing/x.tga")).c_str(), pixels.data(), 24, 2, 2),
        kImageFailed);
    EXPECT_EQ(picture.saveFile(handheld(folder.path()).c_str(), pixels.data(), 24, 2, 2),
              kImageFailed);
}

TEST(TgaLoadFile, MissingOrEmptyFilesChangeNothing) {
    TempFolder folder;
    const std::string good = folder.file("good.tga");
    const std::string empty = folder.file("empty.tga");
    const Bytes file = tgaFile(fields(2, 1, 24), {}, sequence(6));
    writeFile(good, std::string(file.begin(), file.end()));
    writeFile(empty, "");
    TgaImage picture;
    ASSERT_EQ(picture.loadFile(handheld(good).c_str()), kImageDone);
    EXPECT_EQ(Bytes(picture.data, picture.data + file.size()), file);
    // Kept to show that a failed load leaves the very same block in place, not an equal copy. This
    // differs from loadMemory, where a refused block empties the picture.
    std::uint8_t* loaded = picture.data;
    for (const std::string& path : {folder.file("none.tga"), empty, folder.path()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(picture.loadFile(handheld(path).c_str()), kImageFailed);
        EXPECT_EQ(picture.data, loaded);
        EXPECT_EQ(picture.width, 2);
        EXPECT_EQ(picture.bitsPerPixel, 24);
    }
}

TEST(TgaLoad, ASecondLoadFreesTheFirstBlock) {
    TgaImage picture;
    loadCopy(picture, tgaFile(fields(2, 2, 8, 3), {}, sequence(4)));
    // Every field differs from the first file's, so a value left over from the first load cannot
    // pass unnoticed.
    std::uint8_t* second = loadCopy(picture, tgaFile(fields(1, 3, 16, 2, 0x20), {}, sequence(6)));
    EXPECT_EQ(picture.data, second);
    EXPECT_EQ(picture.width, 1);
    EXPECT_EQ(picture.height, 3);
    EXPECT_EQ(picture.bitsPerPixel, 16);
    EXPECT_EQ(picture.descriptor, 0x20);
    EXPECT_EQ(picture.release(), kImageDone);
    EXPECT_EQ(picture.data, nullptr);
    EXPECT_EQ(picture.width, 1);  // release keeps the fields
    EXPECT_EQ(picture.descriptor, 0x20);
    // Release has already given up the second block and set data to null, so this load must not
    // free it again. The third block is left for the destructor.
    std::uint8_t* third = loadCopy(picture, tgaFile(fields(1, 1, 32), {}, sequence(4)));
    EXPECT_EQ(picture.data, third);
}

TEST(TgaLoad, AcceptsEverySupportedKindAtItsExactSize) {
    struct Case {
        std::uint8_t imageType;
        bool mapped;
        std::uint8_t bits;
        std::size_t trailing;  // a footer or developer area after the pixels
    };
    const Case cases[] = {
        {1, true, 8, 0},   {2, false, 8, 0},   {2, false, 16, 0},
        {2, false, 24, 0}, {2, false, 32, 0},  {3, false, 8, 0},
        {2, true, 24, 0},  {2, false, 24, 26}, {1, true, 8, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << int{c.imageType} << ", " << int{c.bits}
                                          << " bits, " << c.trailing << " bytes after");
        // The mapped fields are only a starting point: type and depth are overwritten below, which
        // turns one case into a 24-bit true-colour file with a map.
        TgaFields f = c.mapped ? colourMappedFields(3, 5) : fields(3, 5, c.bits, c.imageType);
        f.imageType = c.imageType;
        f.bits = c.bits;
        // With nothing trailing, the block ends exactly at the last pixel, so a length check one
        // byte too strict would fail here. With 26 bytes after 24-bit pixels it is 45 + 26 = 71.
        Bytes pixels = sequence(3 * 5 * c.bits / 8 + c.trailing);
        TgaImage picture;
        std::uint8_t* block =
            loadCopy(picture, tgaFile(f, c.mapped ? rampColourMap() : Bytes{}, pixels));
        EXPECT_EQ(picture.data, block);
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.height, 5);
    }
}

TEST(TgaLoad, RefusesEveryBlockThatAnOperationWouldReadPast) {
    // Sizes the edits build on: good is 18 + 18 = 36 bytes, mapped is 18 + 768 + 6 = 792.
    const Bytes good = tgaFile(fields(3, 2, 24), {}, sequence(18));
    const Bytes mapped = tgaFile(colourMappedFields(3, 2), rampColourMap(), sequence(6));
    using Edit = std::function<void(Bytes&)>;
    struct Case {
        const char* what;
        // Shared by many cases and never edited itself; the loop applies each edit to a copy.
        const Bytes& base;
        Edit edit;
        std::int32_t sizeChange = 0;  // added to the size argument, the block unchanged
    };
    const Case cases[] = {
        {"no bytes", good, [](Bytes& b) { b.clear(); }},
        {"17 bytes", good, [](Bytes& b) { b.resize(17); }},
        {"header only", good, [](Bytes& b) { b.resize(18); }},
        {"one pixel byte short", good, [](Bytes& b) { b.pop_back(); }},
        {"size argument one short", good, [](Bytes&) {}, -1},
        {"negative size", good, [](Bytes&) {}, -1000},
        {"an identifier", good, [](Bytes& b) { b[0] = 1; }},
        {"an identifier of 255 bytes", good,
         [](Bytes& b) {
             b[0] = 255;
             // Adds the announced identifier bytes, so the block is long enough and the refusal
             // must come from the identifier itself.
             b.resize(b.size() + 255, 0);
         }},
        {"run-length colour-mapped", mapped, [](Bytes& b) { b[2] = 9; }},
        {"run-length true colour", good, [](Bytes& b) { b[2] = 10; }},
        {"run-length grey", good, [](Bytes& b) { b[2] = 11; }},
        {"no image data", good, [](Bytes& b) { b[2] = 0; }},
        {"unknown type", good, [](Bytes& b) { b[2] = 4; }},
        {"depth 15", good, [](Bytes& b) { b[16] = 15; }},
        {"depth 0", good, [](Bytes& b) { b[16] = 0; }},
        {"depth 64", good,
         [](Bytes& b) {
             b[16] = 64;
             // Six pixels of 8 bytes need 48 bytes, and 18 + 30 provides them, so only the depth
             // can be the reason for refusal.
             b.resize(b.size() + 30);
         }},
        {"grey of 24 bits", good, [](Bytes& b) { b[2] = 3; }},
        {"colour-mapped of 24 bits", mapped,
         [](Bytes& b) {
             b[16] = 24;
             // Raises the pixels from 6 to 18 bytes, enough for 24 bits, which leaves the mix of
             // type and depth as the only fault.
             b.resize(b.size() + 12);
         }},
        {"colour-mapped type without a map", mapped, [](Bytes& b) { b[1] = 0; }},
        {"map bit without the map's bytes", good,
         [](Bytes& b) {
             b[1] = 1;
             // The high byte of the map length, the low one being 0 already: 1 * 256 + 0. At 3
             // bytes an entry the header now announces 768 bytes that a 36-byte block cannot hold.
             b[6] = 1;  // 256 entries
             b[7] = 24;
         }},
        {"map cut short", mapped, [](Bytes& b) { b.resize(18 + 700); }},
        {"map of 16 entries", mapped,
         [](Bytes& b) {
             // The map's full 768 bytes stay in the block, so what is refused is a length other
             // than 256, not a lack of data.
             b[5] = 16;
             b[6] = 0;
         }},
        {"map of 257 entries", mapped,
         [](Bytes& b) {
             // Low byte 1 and high byte 1 give 0x0101 = 257, just past the one accepted length.
             b[5] = 1;
             b[6] = 1;
         }},
        {"map of 32-bit entries", mapped, [](Bytes& b) { b[7] = 32; }},
        {"map of 16-bit entries", mapped, [](Bytes& b) { b[7] = 16; }},
        {"map pixels one short", mapped, [](Bytes& b) { b.pop_back(); }},
        {"width 0", good, [](Bytes& b) { b[12] = 0; }},
        {"height 0", good, [](Bytes& b) { b[14] = 0; }},
        {"65535 x 65535 x 32 announced", good,
         [](Bytes& b) {
             // 65535 x 65535 x 4 is 17,179,344,900 bytes, which 32-bit signed arithmetic would
             // wrap to -524,284; that would pass a plain comparison with the block's size.
             b[12] = b[13] = b[14] = b[15] = 0xFF;
             b[16] = 32;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = c.base;
        c.edit(bytes);
        TgaImage picture;
        // Loaded before, so the refusal must also free the previous block and empty the
        // picture; the header start of the last file loaded stays for saveFile.
        const Bytes before = tgaFile(fields(1, 1, 8, 3, 0x28), {}, {9});
        loadCopy(picture, before);
        // Not freed by the test: loadMemory takes the block over even when it refuses it.
        std::uint8_t* block = heapBlock(bytes);
        // The size argument can differ from the real length: -1 announces 35 of 36 bytes, and
        // -1000 gives -964, which must not be taken as a large unsigned size.
        EXPECT_EQ(picture.loadMemory(block, static_cast<std::int32_t>(bytes.size()) + c.sizeChange),
                  kImageFailed);
        EXPECT_EQ(picture.data, nullptr);
        // A refusal clears the sizes and depth, unlike release, which keeps them.
        EXPECT_EQ(picture.width, 0);
        EXPECT_EQ(picture.height, 0);
        EXPECT_EQ(picture.bitsPerPixel, 0);
        EXPECT_EQ(0, std::memcmp(picture.headerStart, before.data(), 12));
        // The value from the earlier file; good carries 0x08, so a refused header that had been
        // partly taken over would show here.
        EXPECT_EQ(picture.descriptor, 0x28);
    }
}

TEST(TgaLoad, ANullBlockIsRefused) {
    TgaImage picture;
    // The size is plausible on its own, so the null pointer has to be checked before the header is
    // read.
    EXPECT_EQ(picture.loadMemory(nullptr, 100), kImageFailed);
    EXPECT_EQ(picture.data, nullptr);
}

}  // namespace
}  // namespace gamekit::testing
