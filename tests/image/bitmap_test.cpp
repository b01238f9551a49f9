// Screen bitmaps from picture files: the header and stride handed to the platform, the pixels
// (upright, blue, green, red, zero padding) of every TGA depth and of JPEG pictures, and the
// message box of each failure. The sanitizer build checks that no block is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/platform/services.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"
#include "tests/platform/recorded_boxes.h"

namespace gamekit {
namespace {

using testing::Bytes;

// The same string is the class name and the window title, and TearDownTestSuite needs it again to
// unregister the class.
const char16_t kClassName[] = u"bitmap test";

// Built from the iterator range, not from a C string, so zero bytes inside a picture are kept and
// the length is that of the vector.
std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The window and the desktop folder are static and shared by the whole suite, while files_ belongs
// to the fixture object that gtest constructs afresh for each test. A picture written by one test
// is therefore not there for the next.
class PictureBitmap : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // A desktop of our own before the first window, away from every other test's.
        desktop_ = new testing::TempFolder;
        testing::setEnvironment("GAMEKIT_DESKTOP", (desktop_->path() + "/desktop").c_str());
        WindowClass windowClass = {};
        windowClass.procedure = &defaultWindowProcedure;
        windowClass.className = kClassName;
        // The class has to be registered before createWindow, which names it. The fatal assertion
        // ends the set-up here if registration gives 0.
        ASSERT_NE(registerWindowClass(&windowClass), 0);
        window_ = createWindow(0, kClassName, kClassName, 0, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
    }

    // Undoes the set-up in reverse order: the window goes before its class, and the desktop folder
    // goes last because it was in place before the first window.
    static void TearDownTestSuite() {
        destroyWindow(window_);
        unregisterWindowClass(kClassName, nullptr);
        delete desktop_;
        // Cleared so that no pointer to the deleted folder stays behind; a repeated run of the
        // suite makes a new one in SetUpTestSuite.
        desktop_ = nullptr;
    }

    // Writes the file under its ordinary path but returns the path as testing::handheld gives it,
    // which is the form the loader and writer under test receive. Tests that read a file back use
    // files_.file(name) instead.
    std::string put(const std::string& name, const Bytes& bytes) {
        const std::string path = files_.file(name);
        testing::writeFile(path, text(bytes));
        return testing::handheld(path);
    }

    // The bitmap of the file, its header and a copy of its pixels; the bitmap is deleted.
    struct Made {
        bool made = false;
        BitmapInfoHeader header = {};
        Bytes pixels;
        std::string boxes;  // the message boxes shown, a line "CAPTION: TEXT" each
    };
    // Gathers the outcome of one load into plain values, so that a test can compare them after the
    // bitmap is gone. On failure made stays false and pixels stays empty, but boxes is filled in
    // either case.
    Made bitmapOf(const std::string& name) {
        Made out;
        void* pixels = nullptr;
        // Has to exist before the load, since it collects the message boxes shown during that
        // call.
        testing::RecordedBoxes recorded;
        BitmapHandle bitmap =
            loadPictureBitmapWithPixels(window_, name.c_str(), &out.header, &pixels);
        out.boxes = recorded.take();
        if (bitmap != nullptr) {
            out.made = true;
            const auto* bytes = static_cast<const std::uint8_t*>(pixels);
            // The length comes from the header the loader filled in, padding included. A wrong
            // sizeImage therefore shows as a different length in the comparison with bitmapRows,
            // or as a read outside the pixels.
            out.pixels.assign(bytes, bytes + out.header.sizeImage);
            // Must follow the copy: the pixel address was obtained together with the bitmap and is
            // not used after the deletion.
            EXPECT_TRUE(deleteObject(bitmap));
        }
        return out;
    }

    static testing::TempFolder* desktop_;
    static WindowHandle window_;
    testing::TempFolder files_;
};

testing::TempFolder* PictureBitmap::desktop_ = nullptr;
WindowHandle PictureBitmap::window_ = nullptr;

using testing::simpleTga;

// The rows of a picture of blue, green, red pixels (top row first) as a 24-bit bitmap holds
// them: each row padded with zeros to a multiple of 4 bytes.
Bytes bitmapRows(const Bytes& rows, int width, int height) {
    // Rounds the row up to a multiple of 4 by integer division: for width 5, (15 + 3) / 4 * 4 =
    // 16, and for width 4, (12 + 3) / 4 * 4 = 12, with no padding added.
    const int stride = (3 * width + 3) / 4 * 4;
    Bytes out(static_cast<std::size_t>(stride * height), 0);
    for (int j = 0; j < height; ++j) {
        // Only the 3 * width picture bytes are copied; the padding keeps the zeros that out was
        // created with.
        std::copy(rows.begin() + j * 3 * width, rows.begin() + (j + 1) * 3 * width,
                  out.begin() + j * stride);
    }
    return out;
}

TEST_F(PictureBitmap, HeaderStrideAndImageSizeForEachWidth) {
    struct Case {
        int width;
        int stride;
    };
    // The rows take 3, 6, 12 and 15 bytes, so these widths need 1, 2, 0 and 1 bytes of padding.
    for (const Case& c : {Case{1, 4}, Case{2, 8}, Case{4, 12}, Case{5, 16}}) {
        const Bytes pixels = testing::testPattern(c.width, 3, 3);
        // Descriptor 0x28 has the TGA bit for top row first set, so the pattern can be compared
        // without turning its rows over.
        const Made made = bitmapOf(put("w.tga", simpleTga(24, 0x28, c.width, 3, pixels)));
        ASSERT_TRUE(made.made) << made.boxes;
        EXPECT_EQ(made.header.size, 40u);
        EXPECT_EQ(made.header.width, c.width);
        // A negative height marks a bitmap whose top row comes first in memory. With +3 the same
        // bytes would be shown upside down.
        EXPECT_EQ(made.header.height, -3);
        EXPECT_EQ(made.header.planes, 1);
        EXPECT_EQ(made.header.bitCount, 24);
        EXPECT_EQ(made.header.compression, 0u);
        EXPECT_EQ(made.header.sizeImage, static_cast<std::uint32_t>(3 * c.stride));
        EXPECT_EQ(made.header.xPelsPerMeter, 0);
        EXPECT_EQ(made.header.yPelsPerMeter, 0);
        EXPECT_EQ(made.header.coloursUsed, 0u);
        EXPECT_EQ(made.header.coloursImportant, 0u);
        EXPECT_EQ(made.pixels, bitmapRows(pixels, c.width, 3)) << "width " << c.width;
        EXPECT_EQ(made.boxes, "");
    }
}

// JPEG is lossy, so the test pattern itself cannot be the expected picture. A separate decode of
// the same stream is used instead, with its red and blue exchanged because it holds red first.
TEST_F(PictureBitmap, ColourJpegComesOutBlueGreenRedWithZeroPadding) {
    const Bytes stream = testing::encodeJpeg(testing::testPattern(5, 2, 3), 5, 2, 3);
    const testing::DecodedJpeg reference = testing::decodeJpeg(stream);
    ASSERT_TRUE(reference.ok);
    const Made made = bitmapOf(put("photo.jpg", stream));
    ASSERT_TRUE(made.made) << made.boxes;
    EXPECT_EQ(made.header.width, 5);
    EXPECT_EQ(made.header.height, -2);
    // Two rows of 5 pixels: 15 bytes and 1 of padding make 16, twice.
    EXPECT_EQ(made.header.sizeImage, 32u);
    Bytes swapped = reference.pixels;
    for (std::size_t p = 0; p < swapped.size(); p += 3) std::swap(swapped[p], swapped[p + 2]);
    EXPECT_EQ(made.pixels, bitmapRows(swapped, 5, 2));
}

TEST_F(PictureBitmap, JpegPicturesComeOutAsTheirLoadAndConversionWouldMakeThem) {
    // Grey and four-component streams, widths of every padding, and a stream cut in its
    // pixels, which is shown as far as it was decoded and black below.
    struct Case {
        int components, width, height;
        std::size_t cut;  // bytes taken off the end
    };
    // The whole streams need 1, 2, 3 and 3 bytes of padding for widths 5, 6, 7 and 3. The last two
    // entries lose 200 and 90 bytes at the end.
    for (const Case& c : {Case{1, 5, 3, 0}, Case{1, 6, 9, 0}, Case{3, 7, 2, 0}, Case{4, 3, 4, 0},
                          Case{3, 33, 40, 200}, Case{1, 17, 32, 90}}) {
        SCOPED_TRACE(::testing::Message()
                     << c.components << " components, " << c.width << " wide, cut by " << c.cut);
        const Bytes stream = testing::encodeJpeg(
            testing::testPattern(c.width, c.height, c.components), c.width, c.height, c.components);
        const Bytes cut(stream.begin(), stream.end() - static_cast<std::ptrdiff_t>(c.cut));
        JpegImage picture;
        // loadMemory takes a pointer to writable bytes, so it gets a copy and cut stays as it is
        // for the file written below.
        Bytes block = cut;
        ::testing::internal::CaptureStderr();
        // The result is not compared with kImageDone; the width asserted next is what shows that a
        // picture was made. Stderr is captured around the call to keep decoder messages out of the
        // test output.
        picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size()));
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(picture.width, c.width);
        const int stride = (3 * c.width + 3) / 4 * 4;
        Bytes expected(static_cast<std::size_t>(stride * c.height), 0);
        // Red, green and blue get 8 bits each at positions 16, 8 and 0 of a 3-byte pixel, which
        // puts blue in the first byte. The padded stride makes the buffer directly comparable with
        // the bitmap's pixels.
        picture.convertPixels(expected.data(), 0, 3, stride, 8, 8, 8, 0, 16, 8, 0, 0, c.width,
                              c.height);
        const Made made = bitmapOf(put("photo.jpg", cut));
        ASSERT_TRUE(made.made) << made.boxes;
        EXPECT_EQ(made.header.width, c.width);
        EXPECT_EQ(made.header.height, -c.height);
        EXPECT_EQ(made.pixels, expected);
        // Rules out only boxes that mention "some file"; a box with another text would not fail
        // the test.
        EXPECT_EQ(made.boxes.find("some file"), std::string::npos);
        if (c.cut > 0) {
            EXPECT_EQ(made.pixels.back(), 0);
        }
    }
}

TEST_F(PictureBitmap, EveryTgaDepthComesOutUpright) {
    // 3 x 2 pictures stored bottom row first: bitmap row 0 is the last stored row.
    struct Case {
        const char* what;
        int bits;
        bool mapped;
        Bytes stored;
        Bytes expected;  // blue, green, red, top row first
    };
    // In the 16-bit entry the first pixel is 0x0C41: the low five bits give 1, the next five 2 and
    // the next five 3, and times 8 that is 8, 16, 24. The last pixel, 0xFC00, has its top bit set
    // too and still gives plain red 248. A map entry i is (i, 255 - i, i / 2), so index 40 becomes
    // 40, 215, 20.
    const Case cases[] = {
        {"24 bits",
         24,
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18},
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"32 bits lose their fourth byte",
         32,
         false,
         {1, 2, 3, 90, 4, 5, 6, 91, 7, 8, 9, 92, 10, 11, 12, 93, 13, 14, 15, 94, 16, 17, 18, 95},
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        // Blue 1, green 2, red 3 in 5 bits each, then white, black and each colour alone.
        {"16 bits give multiples of 8",
         16,
         false,
         {0x41, 0x0C, 0xFF, 0x7F, 0x00, 0x00, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0xFC},
         {248, 0, 0, 0, 248, 0, 0, 0, 248, 8, 16, 24, 248, 248, 248, 0, 0, 0}},
        {"8 bits grey",
         8,
         false,
         {10, 20, 30, 40, 50, 60},
         {40, 40, 40, 50, 50, 50, 60, 60, 60, 10, 10, 10, 20, 20, 20, 30, 30, 30}},
        {"8 bits through the colour map",
         8,
         true,
         {10, 20, 30, 40, 50, 60},
         {40, 215, 20, 50, 205, 25, 60, 195, 30, 10, 245, 5, 20, 235, 10, 30, 225, 15}},
    };
    for (const Case& c : cases) {
        // Descriptor 0x08 lacks the bit for top row first, so the loader has to turn the two rows
        // over.
        const Made made =
            bitmapOf(put("picture.tga", simpleTga(c.bits, 0x08, 3, 2, c.stored, c.mapped)));
        ASSERT_TRUE(made.made) << c.what << ": " << made.boxes;
        EXPECT_EQ(made.header.height, -2) << c.what;
        EXPECT_EQ(made.pixels, bitmapRows(c.expected, 3, 2)) << c.what;
    }
}

TEST_F(PictureBitmap, EachFailureShowsItsBoxAndGivesNull) {
    // A well-formed TGA picture, so the .png entry is refused for its name and not for its
    // contents. Under a .jpg name the same bytes serve as something that is no JPEG stream.
    const Bytes someTga = simpleTga(24, 0x08, 2, 2, Bytes(12, 7));
    struct Case {
        const char* what;
        const char* name;  // the file, in the test's folder; null: the empty name
        bool exists;
        Bytes contents;
        const char* box;
    };
    // The entries share one folder and run in order: "missing file" must stay ahead of the later
    // entry that writes photo.jpg, or the file would exist. The text after the caption is "some
    // file" whatever name was passed.
    const Case cases[] = {
        {"empty name", nullptr, false, {}, "file not found: some file\n"},
        {"missing file", "photo.jpg", false, {}, "file not found: some file\n"},
        {"empty file", "photo.tga", true, {}, "file not found: some file\n"},
        {"neither .tga nor .jpg", "photo.png", true, someTga, "unknown file format: some file\n"},
        {"a JPEG name holding no JPEG stream", "photo.jpg", true, someTga,
         "file not found: some file\n"},
        {"a TGA name holding no TGA picture", "photo.tga", true, Bytes(40, 0xEE),
         "file not found: some file\n"},
    };
    for (const Case& c : cases) {
        std::string name;
        if (c.name != nullptr) {
            name = c.exists ? put(c.name, c.contents) : testing::handheld(files_.file(c.name));
        }
        const Made made = bitmapOf(name);
        EXPECT_FALSE(made.made) << c.what;
        // The box is the last line.
        const std::string box = c.box;
        // Guards the subtraction below, which is unsigned and would wrap round if the recorded
        // text were shorter than the expected line.
        ASSERT_GE(made.boxes.size(), box.size()) << c.what << ": " << made.boxes;
        EXPECT_EQ(made.boxes.substr(made.boxes.size() - box.size()), box) << c.what;
        // With the line above found, equal first and last positions mean that the text occurs
        // exactly once. Boxes with other texts may come before it.
        EXPECT_EQ(made.boxes.find("some file"), made.boxes.rfind("some file")) << "one box";
    }
}

TEST_F(PictureBitmap, ASideTooLargeToConvertGivesNullWithoutABox) {
    // A TGA picture may be 65535 pixels wide; the conversions stop below 32768.
    const Made made = bitmapOf(put("wide.tga", simpleTga(8, 0x20, 32768, 1, Bytes(32768, 9))));
    EXPECT_FALSE(made.made);
    EXPECT_EQ(made.boxes, "");
    // Same file name, one pixel narrower: 32767 is the widest picture that is still converted, so
    // the pair of loads pins the limit from both sides.
    const Made largest = bitmapOf(put("wide.tga", simpleTga(8, 0x20, 32767, 1, Bytes(32767, 9))));
    ASSERT_TRUE(largest.made);
    EXPECT_EQ(largest.header.width, 32767);
    // The first byte of the last pixel, showing that the conversion reached the right edge of the
    // row.
    EXPECT_EQ(largest.pixels[3 * 32766], 9);
}

// The header carries values that betray a wrong field width or byte order: -2 must come out as FE
// FF FF FF, and 0x01020304 as 4, 3, 2, 1.
TEST_F(PictureBitmap, TheBmpFileIsTheHeadersAndThePixelsAsTheyLie) {
    BitmapInfoHeader header = {};
    header.size = 40;
    header.width = 3;
    header.height = -2;
    header.planes = 1;
    header.bitCount = 24;
    header.sizeImage = 24;
    header.xPelsPerMeter = -2;
    header.coloursImportant = 0x01020304;
    Bytes pixels(24);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
    // The old 100 bytes are longer than the 78 written next, so leftovers at the end would show in
    // the comparison.
    const std::string name = put("screen.bmp", Bytes(100, 1));  // replaced, not appended to
    ASSERT_TRUE(writeBitmapFile(name.c_str(), header, pixels.data()));
    // The size field is 14 + 40 + 24 = 78, and the pixels start at 14 + 40 = 54.
    const Bytes expected = {
        'B', 'M', 78, 0, 0,  0, 0, 0, 0,    0,    54,   0,    0, 0,         // file header
        40,  0,   0,  0, 3,  0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 24, 0,  // size to bit count
        0,   0,   0,  0, 24, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0,  0,  // to resolution
        0,   0,   0,  0, 4,  3, 2, 1};
    // The inner copy returns the position just after the headers, which is where the outer one
    // puts the pixels.
    Bytes file(expected.size() + pixels.size());
    std::copy(pixels.begin(), pixels.end(),
              std::copy(expected.begin(), expected.end(), file.begin()));
    const std::string written = testing::readFile(files_.file("screen.bmp"));
    EXPECT_EQ(Bytes(written.begin(), written.end()), file);
    // Null pixels are refused while sizeImage is 24, but accepted below once sizeImage is 0, when
    // the file consists of the 54 header bytes alone.
    EXPECT_FALSE(writeBitmapFile(name.c_str(), header, nullptr));
    header.sizeImage = 0;
    ASSERT_TRUE(writeBitmapFile(name.c_str(), header, nullptr));
    EXPECT_EQ(testing::readFile(files_.file("screen.bmp")).size(), 54u);
}

// Loading one file twice must give two separate bitmaps. Deleting the first leaves the second
// valid, which its own successful deletion shows.
TEST_F(PictureBitmap, TheBitmapIsTheCallers) {
    const std::string name = put("picture.tga", simpleTga(24, 0x08, 4, 4, Bytes(48, 200)));
    BitmapHandle first = loadPictureBitmap(window_, name.c_str());
    BitmapHandle second = loadPictureBitmap(window_, name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_TRUE(deleteObject(first));
    EXPECT_TRUE(deleteObject(second));
}

}  // namespace
}  // namespace gamekit
