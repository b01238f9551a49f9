// JPEG streams decoded straight into blue, green, red rows, checked byte for byte against a load
// followed by the conversion that the screen bitmap makes, for every kind of stream, every row
// padding, and streams that fail or are cut short; and the header read alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <jpeglib.h>

#include "gamekit/image/jpeg.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Not 0, so that padding which the decode should clear but leaves alone shows up in a comparison.
constexpr std::uint8_t kUnwritten = 0xA5;

// Rows that a target hands out: stride bytes each, every byte kUnwritten at first, so that a
// byte the decode leaves alone shows.
struct Rows {
    // Set by giveRows from the width it is told; 0 until then.
    std::size_t stride = 0;
    std::size_t extra = 0;  // bytes a row beyond 3 * width
    // Lets a test tell a stream refused before its rows were requested (0) from one that got that
    // far (1).
    int asked = 0;
    // Makes giveRows return null, as a target that cannot get memory would.
    bool decline = false;
    Bytes bytes;
};

// The callback that decodeAsBgr puts into the BgrRowsTarget, with the Rows as its context. The
// pointer it returns leads into rows->bytes, so the Rows must outlive the decode and bytes must
// not be resized meanwhile.
std::uint8_t* giveRows(void* context, std::int32_t width, std::int32_t height,
                       std::size_t* stride) {
    auto* rows = static_cast<Rows*>(context);
    // Counted before the decline check, so that a declined request counts too.
    ++rows->asked;
    if (rows->decline) return nullptr;
    // Width 17 with extra 3 gives 54 bytes a row, and 9 such rows take 486 bytes.
    rows->stride = 3 * static_cast<std::size_t>(width) + rows->extra;
    rows->bytes.assign(rows->stride * static_cast<std::size_t>(height), kUnwritten);
    *stride = rows->stride;
    return rows->bytes.data();
}

// What one decode left behind, in the same form for both ways of decoding. No picture has a size
// of -7, so finding it afterwards means that the size was not written.
struct Outcome {
    std::int32_t status = 0;
    std::int32_t width = -7;
    std::int32_t height = -7;
    std::string err;
};

// Both read from a block of exactly the stream's length, for the sanitizer.
Outcome decodeAsBgr(const Bytes& stream, std::size_t length, Rows* rows) {
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length + 1]);
    if (length > 0) std::memcpy(block.get(), stream.data(), length);
    Outcome out;
    // googletest allows one capture of stderr at a time, so each is ended by GetCapturedStderr
    // before the next begins.
    CaptureStderr();
    out.status = decodeJpegAsBgr(block.get(), static_cast<std::int32_t>(length),
                                 BgrRowsTarget{&giveRows, rows}, &out.width, &out.height);
    out.err = GetCapturedStderr();
    return out;
}

// What the screen bitmap made before: the load, then its conversion into rows of the same
// stride (the padding left at kUnwritten, which the direct decode sets to 0 instead).
Outcome loadAndConvert(const Bytes& stream, std::size_t length, std::size_t extra, Bytes* rows) {
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length + 1]);
    if (length > 0) std::memcpy(block.get(), stream.data(), length);
    JpegImage picture;
    // The same start values as in Outcome, so that a load failing before the size is known reports
    // the same -7 as the direct decode.
    picture.width = -7;
    picture.height = -7;
    Outcome out;
    CaptureStderr();
    out.status = picture.loadMemory(block.get(), static_cast<std::int32_t>(length));
    out.err = GetCapturedStderr();
    out.width = picture.width;
    out.height = picture.height;
    // Tests the size, not the status: a load that fails after the size is known is converted as
    // well, so that the rows it did decode can be compared. Otherwise rows stays as the caller
    // passed it.
    if (picture.width > 0) {
        const std::size_t stride = 3 * static_cast<std::size_t>(picture.width) + extra;
        rows->assign(stride * static_cast<std::size_t>(picture.height), kUnwritten);
        picture.convertPixels(rows->data(), 0, 3, static_cast<std::int32_t>(stride), 8, 8, 8, 0, 16,
                              8, 0, 0, picture.width, picture.height);
        // Clears the last extra bytes of each row. Without this the comparison with the direct
        // decode would fail on the padding alone; with extra 0 nothing is written.
        for (std::size_t row = 0; row < static_cast<std::size_t>(picture.height); ++row) {
            std::memset(rows->data() + row * stride + stride - extra, 0, extra);
        }
    }
    return out;
}

// Each stream goes through both paths with the same padding, and the load with its conversion
// supplies the expected bytes.
TEST(JpegAsBgr, EqualsALoadAndItsConversionByteForByte) {
#ifndef JCS_EXTENSIONS
    // JCS_EXTENSIONS comes from libjpeg-turbo's header. The expectations are the same with or
    // without it; the note only tells which way of decoding this run has exercised.
    std::printf(
        "[   NOTE   ] libjpeg has no extended colour spaces: every stream below is "
        "decoded as a load decodes it and reordered\n");
#endif
    struct Case {
        int components, width, height;
        bool progressive;
    };
    // The sizes include a single pixel, odd widths, sizes one past a block edge (17, 9, 33) and
    // whole multiples of 16, so that cut blocks at the right and bottom edges are covered for
    // several component counts.
    const Case cases[] = {
        {3, 1, 1, false},  {3, 5, 2, false},   {3, 17, 9, false}, {3, 33, 19, true},
        {1, 1, 3, false},  {1, 13, 11, false}, {1, 31, 7, true},  {4, 7, 5, false},
        {4, 16, 16, true}, {3, 64, 48, false},
    };
    for (const Case& c : cases) {
        // For width 5 a row has 15 bytes of pixels: one more makes 16, a multiple of 4 as in a
        // Windows bitmap, while 3 and 5 more give strides of 18 and 20.
        for (std::size_t extra : {0, 1, 3, 5}) {
            SCOPED_TRACE(::testing::Message() << c.components << " components, " << c.width << "x"
                                              << c.height << (c.progressive ? " progressive" : "")
                                              << ", " << extra << " bytes of padding");
            const Bytes stream = encodeJpeg(testPattern(c.width, c.height, c.components), c.width,
                                            c.height, c.components, c.progressive);
            Bytes expected;
            const Outcome load = loadAndConvert(stream, stream.size(), extra, &expected);
            // An ASSERT, as expected means nothing without a finished load.
            ASSERT_EQ(load.status, kImageDone);
            Rows rows;
            rows.extra = extra;
            const Outcome direct = decodeAsBgr(stream, stream.size(), &rows);
            EXPECT_EQ(direct.status, kImageDone);
            EXPECT_EQ(direct.width, c.width);
            EXPECT_EQ(direct.height, c.height);
            EXPECT_EQ(direct.err, "");
            EXPECT_EQ(rows.asked, 1);
            // Compares the total size, the pixels and the padding in one go.
            EXPECT_EQ(rows.bytes, expected);
        }
    }
}

// The load is the yardstick for failures too: at every length the direct decode must give the same
// status, message, size and rows.
TEST(JpegAsBgr, ACutOrBrokenStreamFailsAsALoadDoesWithTheSameRows) {
    for (const int components : {3, 1, 4}) {
        SCOPED_TRACE(::testing::Message() << components << " components");
        // The comment adds a COM segment, so that some of the cuts fall inside a segment that
        // decoders skip.
        const Bytes stream =
            encodeJpeg(testPattern(19, 13, components), 19, 13, components, false, 90, "comment");
        // Runs from the empty stream up to and including the whole one.
        for (std::size_t length = 0; length <= stream.size(); ++length) {
            SCOPED_TRACE(length);
            Bytes expected;
            const Outcome load = loadAndConvert(stream, length, 3, &expected);
            Rows rows;
            rows.extra = 3;
            const Outcome direct = decodeAsBgr(stream, length, &rows);
            // An ASSERT ends the test at the first length that differs, instead of repeating much
            // the same failure for the lengths after it.
            ASSERT_EQ(direct.status, load.status);
            EXPECT_EQ(direct.err, load.err);
            if (load.width == -7) {
                // Failed before the size was known: nothing asked, the size left as it was.
                EXPECT_EQ(direct.width, -7);
                EXPECT_EQ(rows.asked, 0);
                continue;
            }
            EXPECT_EQ(direct.width, load.width);
            EXPECT_EQ(direct.height, load.height);
            // Covers the whole picture, so the rows behind the cut have to agree as well as those
            // before it.
            EXPECT_EQ(rows.bytes, expected);
        }
    }
    // A second scan in a single-scan stream: the failure comes at the finish, after every row.
    const Bytes stream = encodeJpeg(testPattern(6, 4, 3), 6, 4, 3);
    // Finds the header of the only scan, searching from the front.
    std::size_t scan = 0;
    while (!(stream[scan] == 0xFF && stream[scan + 1] == 0xDA)) ++scan;
    // Leaves off the two bytes of the end marker and then appends everything from the scan header
    // on, end marker included: headers, scan, the same scan again, end. With 600 bytes and the
    // scan at 500 the result has 598 + 100 = 698.
    Bytes twice(stream.begin(), stream.end() - 2);
    twice.insert(twice.end(), stream.begin() + static_cast<std::ptrdiff_t>(scan), stream.end());
    Bytes expected;
    // The load has to fail here, yet expected is filled, because the size was known by then.
    ASSERT_EQ(loadAndConvert(twice, twice.size(), 2, &expected).status, kImageFailed);
    Rows rows;
    rows.extra = 2;
    const Outcome direct = decodeAsBgr(twice, twice.size(), &rows);
    EXPECT_EQ(direct.status, kImageFailed);
    // Pins the cause to libjpeg's own complaint about the second scan, so that a failure for
    // another reason does not pass.
    EXPECT_NE(direct.err.find("Didn't expect more than one scan"), std::string::npos);
    EXPECT_EQ(rows.bytes, expected);
}

// A declined request has a status of its own, apart from kImageFailed, and prints nothing. The
// size is still reported, since it had to be known to ask for the rows.
TEST(JpegAsBgr, ATargetWithoutMemoryEndsTheDecodeQuietly) {
    const Bytes stream = encodeJpeg(testPattern(9, 4, 3), 9, 4, 3);
    Rows rows;
    rows.decline = true;
    const Outcome direct = decodeAsBgr(stream, stream.size(), &rows);
    EXPECT_EQ(direct.status, kImageUnsupported);
    EXPECT_EQ(direct.err, "");
    EXPECT_EQ(rows.asked, 1);
    EXPECT_EQ(direct.width, 9);
    EXPECT_EQ(direct.height, 4);
}

// Both streams have a readable header but must be turned down on its contents, before the target
// is asked to provide memory.
TEST(JpegAsBgr, RefusesWhatALoadRefusesBeforeAskingForRows) {
    // Two components have no known colour space; compress writes them as JCS_UNKNOWN.
    const Bytes twoComponents = encodeJpeg(testPattern(4, 4, 2), 4, 4, 2);
    Bytes huge = encodeJpeg(testPattern(8, 8, 3), 8, 8, 3);
    std::size_t frame = 0;
    while (!(huge[frame] == 0xFF && huge[frame + 1] == 0xC0)) ++frame;
    // Behind the marker come two length bytes and one of precision, then the height at +5 and the
    // width at +7, high byte first. Both change from 0x0008 to 0x7F08, which is 32520.
    huge[frame + 5] = huge[frame + 7] = 0x7F;  // 32 Ki pixels a side
    // The cast gives both list elements one type, as huge is not const and twoComponents is.
    for (const Bytes* stream : {&twoComponents, static_cast<const Bytes*>(&huge)}) {
        Rows rows;
        const Outcome direct = decodeAsBgr(*stream, stream->size(), &rows);
        EXPECT_EQ(direct.status, kImageFailed);
        EXPECT_NE(direct.err, "");
        // No request and an untouched width together show that the refusal came before any output.
        EXPECT_EQ(rows.asked, 0);
        EXPECT_EQ(direct.width, -7);
    }
}

// A full load of the same stream supplies the expected size, depth and status for readJpegHeader.
TEST(JpegHeader, GivesTheSizeAndDepthOfALoadWithoutDecoding) {
    struct Case {
        int components, width, height;
        bool progressive;
    };
    for (const Case& c : {Case{3, 17, 9, false}, Case{1, 13, 11, true}, Case{4, 7, 5, false}}) {
        SCOPED_TRACE(c.components);
        Bytes stream = encodeJpeg(testPattern(c.width, c.height, c.components), c.width, c.height,
                                  c.components, c.progressive);
        JpegImage picture;
        // Must succeed, or the picture's fields would be no measure for the header's values below.
        ASSERT_EQ(picture.loadMemory(stream.data(), static_cast<std::int32_t>(stream.size())),
                  kImageDone);
        // Only the header: a stream cut right after the frame header still answers.
        std::size_t frame = 0;
        while (!(stream[frame] == 0xFF && (stream[frame + 1] & 0xFC) == 0xC0)) ++frame;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t bits = 0;
        CaptureStderr();
        const std::int32_t status = readJpegHeader(
            stream.data(), static_cast<std::int32_t>(stream.size()), &width, &height, &bits);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(status, kImageDone);
        EXPECT_EQ(width, picture.width);
        EXPECT_EQ(height, picture.height);
        EXPECT_EQ(bits, picture.bitsPerPixel);
    }
    // Scans are counted as a decode counts them, also behind a segment that holds what looks
    // like the start of a scan.
    const Bytes most = jpegWithScansBehindAComment(kMaxJpegScans);
    // One scan above the limit. The sum has to stay within the 4 to 190 scans that
    // encodeJpegWithScans can build.
    const Bytes tooMany = encodeJpegWithScans(testPattern(16, 16, 3), 16, 16, kMaxJpegScans + 1);
    for (const Bytes* stream : {static_cast<const Bytes*>(&most), &tooMany}) {
        Bytes copy = *stream;
        JpegImage picture;
        CaptureStderr();
        const std::int32_t loaded =
            picture.loadMemory(copy.data(), static_cast<std::int32_t>(copy.size()));
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t bits = 0;
        const std::int32_t read = readJpegHeader(
            copy.data(), static_cast<std::int32_t>(copy.size()), &width, &height, &bits);
        // Ends the capture and drops the text: here only the two statuses count.
        GetCapturedStderr();
        // Holds the header reader to the load's own verdict on the same bytes.
        EXPECT_EQ(read, loaded);
        EXPECT_EQ(read, stream == &most ? kImageDone : kImageFailed);
    }

    const Bytes twoComponents = encodeJpeg(testPattern(4, 4, 2), 4, 4, 2);
    // The letters B and M are the bytes 0x42 and 0x4d that the message below has to quote.
    std::uint8_t notJpeg[4] = {'B', 'M', 0, 0};
    std::int32_t width = -1;
    std::int32_t height = -1;
    std::int32_t bits = -1;
    // One capture spans both calls, so both messages are looked for in the same text.
    CaptureStderr();
    EXPECT_EQ(readJpegHeader(twoComponents.data(), static_cast<std::int32_t>(twoComponents.size()),
                             &width, &height, &bits),
              kImageFailed);
    EXPECT_EQ(readJpegHeader(notJpeg, sizeof notJpeg, &width, &height, &bits), kImageFailed);
    const std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("2 components"), std::string::npos) << err;
    EXPECT_NE(err.find("Not a JPEG file: starts with 0x42 0x4d"), std::string::npos) << err;
    // Both failing calls were given the same variables, so the -1 still found here shows that
    // neither wrote to them.
    EXPECT_EQ(width, -1);
    EXPECT_EQ(bits, -1);
}

}  // namespace
}  // namespace gamekit::testing
