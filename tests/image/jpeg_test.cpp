// JPEG pictures from streams made here with libjpeg's compression side, checked against
// libjpeg's own decode of the same stream; broken, cut and hostile streams; the memory source.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "gamekit/image/jpeg.h"
#include "gamekit/image/jpeg_source.h"
#include "tests/common/test_support.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

::testing::AssertionResult contains(const std::string& text, const std::string& part) {
    // Returns an AssertionResult rather than a bool, so that a failing EXPECT_TRUE prints the text
    // that was searched.
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << part << "\"";
}

// Decodes from a block of exactly the stream's size, so that the sanitizer sees any read past
// its end; returns the status and what went to standard error.
struct Load {
    std::int32_t status;
    std::string err;
};

// The caller owns the picture, so a test can load twice into one and see what the second load did
// to the first. The block is freed on return, so the pixels that tests read afterwards have to be
// the picture's own memory.
Load loadExact(JpegImage& picture, const Bytes& stream, std::size_t length) {
    // A length of 0 still yields a non-null pointer, but to no bytes at all, so even a read of the
    // first byte is out of bounds.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length]);
    if (length > 0) std::memcpy(block.get(), stream.data(), length);
    CaptureStderr();
    const std::int32_t status = picture.loadMemory(block.get(), static_cast<std::int32_t>(length));
    return {status, GetCapturedStderr()};
}

Load loadExact(JpegImage& picture, const Bytes& stream) {
    return loadExact(picture, stream, stream.size());
}

Bytes pixelsOf(const JpegImage& picture) {
    // Takes the rows as packed without padding: 3 x 2 pixels of 24 bits are 18 bytes. The cast
    // comes first so that the whole product is computed in std::size_t. Needs non-null data, hence
    // the ASSERT_NE before some of its uses.
    const std::size_t size =
        static_cast<std::size_t>(picture.width) * picture.height * (picture.bitsPerPixel / 8);
    return Bytes(picture.data, picture.data + size);
}

// The offset of the first marker of the given code.
std::size_t findMarker(const Bytes& stream, std::uint8_t code) {
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // stream.
    for (std::size_t i = 0; i + 1 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == code) return i;
    }
    // Records the failure without stopping the test; the 0 returned merely lets the caller go on.
    ADD_FAILURE() << "no marker " << int{code};
    return 0;
}

// The stream with the size in its frame header replaced.
Bytes announcing(Bytes stream, std::uint8_t frameMarker, int width, int height) {
    // Works on its own copy, so one encoded stream can serve several announced sizes. After the
    // marker come two bytes of length and one of precision, then height at offset 5 and width at
    // offset 7, high byte first: 65500 is 0xFFDC and is stored as 0xFF, 0xDC. The compressed data
    // is untouched and still holds the small picture.
    const std::size_t frame = findMarker(stream, frameMarker);
    stream[frame + 5] = static_cast<std::uint8_t>(height >> 8);
    stream[frame + 6] = static_cast<std::uint8_t>(height & 0xFF);
    stream[frame + 7] = static_cast<std::uint8_t>(width >> 8);
    stream[frame + 8] = static_cast<std::uint8_t>(width & 0xFF);
    return stream;
}

// Compares with a plain libjpeg decode instead of the source pattern, because JPEG is lossy and
// the pattern does not come back exactly.
TEST(JpegLoad, DecodesAsLibjpegDoes) {
    struct Case {
        int components, width, height;
        bool progressive;
    };
    const Case cases[] = {
        {3, 3, 2, false}, {1, 5, 4, false},   {3, 17, 9, true}, {1, 16, 16, true},
        {4, 7, 5, false}, {3, 40, 33, false}, {4, 9, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.components << " components, " << c.width << " x " << c.height
                     << (c.progressive ? ", progressive" : ", baseline"));
        const Bytes stream = encodeJpeg(testPattern(c.width, c.height, c.components), c.width,
                                        c.height, c.components, c.progressive);
        const DecodedJpeg expected = decodeJpeg(stream);
        ASSERT_TRUE(expected.ok);
        // Makes sure that the reference was not converted to another number of components, which
        // would make the byte comparison meaningless.
        ASSERT_EQ(expected.components, c.components);
        JpegImage picture;
        const Load load = loadExact(picture, stream);
        ASSERT_EQ(load.status, kImageDone) << load.err;
        EXPECT_EQ(load.err, "");
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_EQ(picture.bitsPerPixel, 8 * c.components);
        // An ASSERT, since pixelsOf would read through a null pointer.
        ASSERT_NE(picture.data, nullptr);
        EXPECT_EQ(pixelsOf(picture), expected.pixels);
    }
}

TEST(JpegLoad, ColourPixelsAreRedGreenBlue) {
    Bytes red;
    for (int i = 0; i < 8 * 8; ++i) red.insert(red.end(), {255, 0, 0});
    JpegImage picture;
    ASSERT_EQ(loadExact(picture, encodeJpeg(red, 8, 8, 3)).status, kImageDone);
    for (int i = 0; i < 8 * 8; ++i) {
        // Wide limits, because lossy coding may shift a value slightly. Swapped red and blue would
        // still fail clearly, with a first byte near 0.
        EXPECT_GT(picture.data[3 * i], 200) << i;
        EXPECT_LT(picture.data[3 * i + 1], 50) << i;
        EXPECT_LT(picture.data[3 * i + 2], 50) << i;
    }
}

// Loads a good 3 x 2 picture first, so that the failure has something to destroy, and then checks
// which parts of it survive.
TEST(JpegLoad, NoJpegStreamIsAFailureThatLeavesTheBlockAlone) {
    struct Case {
        const char* what;
        Bytes block;
        const char* message;
    };
    // The messages for short blocks show the memory source at work: past the end it supplies an
    // end marker, 0xFF 0xD9. One byte 0xFF is therefore followed by the marker's 0xFF, giving 0xff
    // 0xff, and an empty block reads as 0xff 0xd9.
    const Case cases[] = {
        {"a TGA file", tgaFile(TgaFields{.width = 2, .height = 1}, {}, Bytes(6, 9)),
         "Not a JPEG file: starts with 0x00 0x00"},
        {"a GIF file", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
         "Not a JPEG file: starts with 0x47 0x49"},
        {"one byte", Bytes{0xFF}, "Not a JPEG file: starts with 0xff 0xff"},
        {"no bytes", Bytes{}, "Not a JPEG file: starts with 0xff 0xd9"},
        {"a start marker only", Bytes{0xFF, 0xD8, 0xFF, 0xD9}, "JPEG datastream contains no image"},
    };
    const Bytes stream = encodeJpeg(testPattern(3, 2, 3), 3, 2, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegImage picture;
        ASSERT_EQ(loadExact(picture, stream).status, kImageDone);
        std::uint8_t* first = picture.data;
        // A copy to hand over, so the comparison with c.block afterwards shows whether the loader
        // wrote into its input.
        Bytes block = c.block;
        CaptureStderr();
        EXPECT_EQ(picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size())),
                  kImageFailed);
        EXPECT_TRUE(contains(GetCapturedStderr(), c.message));
        EXPECT_EQ(block, c.block);
        // The first picture's pixels are gone; its sizes stay, since the new one's were never
        // known.
        EXPECT_EQ(picture.data, nullptr);
        EXPECT_NE(picture.data, first);
        EXPECT_EQ(picture.width, 3);
        EXPECT_EQ(picture.height, 2);
        EXPECT_EQ(picture.bitsPerPixel, 24);
    }
}

// With no earlier picture the fields that a failed load leaves alone are the initial ones, so all
// of them are still 0 or null.
TEST(JpegLoad, ANewPictureKeepsItsEmptyFieldsAfterAFailure) {
    JpegImage picture;
    Bytes block = {'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    CaptureStderr();
    EXPECT_EQ(picture.loadMemory(block.data(), static_cast<std::int32_t>(block.size())),
              kImageFailed);
    GetCapturedStderr();
    EXPECT_EQ(picture.width, 0);
    EXPECT_EQ(picture.height, 0);
    EXPECT_EQ(picture.bitsPerPixel, 0);
    EXPECT_EQ(picture.data, nullptr);
}

TEST(JpegLoad, ASecondLoadReplacesTheFirstPicture) {
    JpegImage picture;
    ASSERT_EQ(loadExact(picture, encodeJpeg(testPattern(3, 2, 3), 3, 2, 3)).status, kImageDone);
    const Bytes grey = encodeJpeg(testPattern(5, 4, 1), 5, 4, 1);
    ASSERT_EQ(loadExact(picture, grey).status, kImageDone);
    EXPECT_EQ(picture.width, 5);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.bitsPerPixel, 8);
    // The size that pixelsOf uses comes from the new fields: 5 * 4 * 1 = 20 bytes, where the first
    // picture had 18.
    EXPECT_EQ(pixelsOf(picture), decodeJpeg(grey).pixels);
    // Release frees the pixels and reports success. Afterwards width and height no longer say that
    // there is data; only the pointer does.
    EXPECT_EQ(picture.release(), kImageDone);
    EXPECT_EQ(picture.data, nullptr);
    EXPECT_EQ(picture.width, 5);  // release keeps the fields
}

TEST(JpegLoad, AnErrorAfterThePixelsKeepsTheNewPicturesFields) {
    // A second scan in a single-scan stream: libjpeg fails at the finish, after every row.
    const Bytes stream = encodeJpeg(testPattern(6, 4, 3), 6, 4, 3);
    const std::size_t scan = findMarker(stream, 0xDA);
    // Leaves out the two-byte end marker, then appends everything from the scan's marker on, so
    // the stream is headers, scan, the same scan again, end.
    Bytes twice(stream.begin(), stream.end() - 2);
    twice.insert(twice.end(), stream.begin() + static_cast<std::ptrdiff_t>(scan), stream.end());
    JpegImage picture;
    const Load load = loadExact(picture, twice);
    // The status alone does not tell whether there are pixels: this load fails and yet leaves a
    // complete picture behind.
    EXPECT_EQ(load.status, kImageFailed);
    EXPECT_TRUE(contains(load.err, "Didn't expect more than one scan"));
    EXPECT_EQ(picture.width, 6);
    EXPECT_EQ(picture.height, 4);
    EXPECT_EQ(picture.bitsPerPixel, 24);
    ASSERT_NE(picture.data, nullptr);
    // The reference is the stream with a single scan, as the repeated one contributes nothing to
    // the rows.
    EXPECT_EQ(pixelsOf(picture), decodeJpeg(stream).pixels);
    // The next load frees those rows.
    ASSERT_EQ(loadExact(picture, stream).status, kImageDone);
}

// Tries every cut of four streams. Where a cut falls decides between failure and a picture with
// warnings, so the loop accepts both statuses and only demands that a shortened stream is never
// accepted silently.
TEST(JpegLoad, ACutStreamNeverReadsPastTheBlockAndEndsWhereItWasCut) {
    struct Case {
        int components, width, height;
        bool progressive;
    };
    for (const Case c : {Case{3, 16, 16, false}, Case{1, 13, 11, false}, Case{3, 16, 16, true},
                         Case{1, 9, 17, true}}) {
        SCOPED_TRACE(::testing::Message() << c.components << " components"
                                          << (c.progressive ? ", progressive" : ", baseline"));
        // The comment is a segment that libjpeg skips: cuts inside it skip past the end.
        const Bytes stream =
            encodeJpeg(testPattern(c.width, c.height, c.components), c.width, c.height,
                       c.components, c.progressive, 90, "a comment of some forty bytes, skipped");
        const DecodedJpeg whole = decodeJpeg(stream);
        ASSERT_TRUE(whole.ok);
        int decoded = 0;
        // Includes the full length, for which the check for a message below is skipped.
        for (std::size_t length = 0; length <= stream.size(); ++length) {
            SCOPED_TRACE(length);
            JpegImage picture;
            const Load load = loadExact(picture, stream, length);
            ASSERT_TRUE(load.status == kImageDone || load.status == kImageFailed) << load.status;
            if (length < stream.size()) {
                EXPECT_NE(load.err, "");  // a warning or an error
            }
            // A picture reported as done has to have the announced size and its memory, however
            // little of its data was there.
            if (load.status == kImageDone) {
                ++decoded;
                EXPECT_EQ(picture.width, c.width);
                EXPECT_EQ(picture.height, c.height);
                ASSERT_NE(picture.data, nullptr);
            }
        }
        // Guards the checks above against being empty: if every cut failed, none of them would
        // have run.
        EXPECT_GT(decoded, 0);
        // Without its end marker a stream still holds every pixel: the source's end marker
        // stands in for it.
        JpegImage picture;
        // Cuts off exactly the end marker. The warning is still printed, but the pixels have to
        // equal those of the whole stream.
        const Load load = loadExact(picture, stream, stream.size() - 2);
        ASSERT_EQ(load.status, kImageDone);
        EXPECT_TRUE(contains(load.err, "Premature end of JPEG file"));
        EXPECT_EQ(pixelsOf(picture), whole.pixels);
    }
}

// Only the frame header is altered, so a few hundred bytes claim a giant picture. The refusal has
// to rest on the announced size, not on the amount of data.
TEST(JpegLoad, RefusesPicturesBeyondTheSampleBoundBeforeAllocatingThem) {
    const Bytes colour = encodeJpeg(testPattern(8, 8, 3), 8, 8, 3);
    const Bytes grey = encodeJpeg(testPattern(8, 8, 1), 8, 8, 1);
    // Progressive streams carry their size behind marker 0xC2 instead of 0xC0, which is why
    // announcing takes the marker.
    const Bytes progressive = encodeJpeg(testPattern(8, 8, 3), 8, 8, 3, true);
    struct Case {
        const char* what;
        Bytes stream;
    };
    // The bound counts samples, that is width times height times components. The second case would
    // wrap round in 32 bits to a small number within the bound, so it passes only with a wider
    // product. The third is 8192 * 8193 = 67117056 samples, just one row above 67108864.
    const Case cases[] = {
        {"65500 x 65500 colour", announcing(colour, 0xC0, 65500, 65500)},
        {"32768 x 43691 colour: 2^32 + 65536 samples", announcing(colour, 0xC0, 32768, 43691)},
        {"one row beyond the bound", announcing(grey, 0xC0, 8192, 8193)},
        {"65500 x 65500 progressive", announcing(progressive, 0xC2, 65500, 65500)},
    };
    // Ties the cases to the bound: whoever changes it is stopped here and has to choose new sizes,
    // above all for the one-row case.
    static_assert(kMaxJpegSamples == std::int64_t{8192} * 8192);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JpegImage picture;
        const Load load = loadExact(picture, c.stream);
        EXPECT_EQ(load.status, kImageFailed);
        EXPECT_TRUE(contains(load.err, "larger than this program decodes"));
        // Refused before the size was taken, so nothing of its size was allocated.
        EXPECT_EQ(picture.data, nullptr);
        EXPECT_EQ(picture.width, 0);
    }
}

// The counterpart of the refusals: 8192 x 8192 grey is exactly the bound and has to be accepted.
// The stream holds data for 8 x 8 pixels only, so the decode runs out early and warns, which is
// why err is not required to be empty.
TEST(JpegLoad, PicturesUpToTheBoundDecodeFromAShortStream) {
    const Bytes grey = encodeJpeg(testPattern(8, 8, 1), 8, 8, 1);
    struct Case {
        int width, height;
    };
    for (const Case c : {Case{2000, 1500}, Case{8192, 8192}}) {
        SCOPED_TRACE(c.width);
        JpegImage picture;
        const Load load = loadExact(picture, announcing(grey, 0xC0, c.width, c.height));
        ASSERT_EQ(load.status, kImageDone) << load.err;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_NE(picture.data, nullptr);
    }
}

// The bound is inclusive: kMaxJpegScans scans decode to the same pixels as libjpeg gives, and one
// more is refused.
TEST(JpegLoad, RefusesStreamsOfMoreScansThanTheBound) {
    const Bytes pixels = testPattern(16, 16, 3);
    const Bytes most = encodeJpegWithScans(pixels, 16, 16, kMaxJpegScans);
    JpegImage picture;
    const Load load = loadExact(picture, most);
    ASSERT_EQ(load.status, kImageDone) << load.err;
    EXPECT_EQ(pixelsOf(picture), decodeJpeg(most).pixels);
    for (int scans : {kMaxJpegScans + 1, 190}) {
        SCOPED_TRACE(scans);
        const Bytes stream = encodeJpegWithScans(pixels, 16, 16, scans);
        ASSERT_TRUE(decodeJpeg(stream).ok);  // a valid stream, only a long one
        JpegImage refused;
        const Load tooMany = loadExact(refused, stream);
        EXPECT_EQ(tooMany.status, kImageFailed);
        // The expected text spells out 100, so it goes with the value of kMaxJpegScans and has to
        // change with it.
        EXPECT_TRUE(contains(tooMany.err, "more than 100 scans"));
        EXPECT_EQ(refused.data, nullptr);
    }
}

TEST(JpegLoad, RefusesComponentCountsThePixelOperationsDoNotKnow) {
    const Bytes stream = encodeJpeg(testPattern(4, 4, 2), 4, 4, 2);
    // Shows that libjpeg itself accepts the stream, so the failure below comes from JpegImage's
    // own limit on components.
    ASSERT_TRUE(decodeJpeg(stream).ok);
    JpegImage picture;
    const Load load = loadExact(picture, stream);
    EXPECT_EQ(load.status, kImageFailed);
    EXPECT_TRUE(contains(load.err, "JPEG stream of 2 components"));
    EXPECT_EQ(picture.data, nullptr);
    EXPECT_EQ(picture.bitsPerPixel, 0);
}

// Separates two kinds of failure. A missing or empty file ends before any decode and leaves the
// picture whole; a file with the wrong contents gets as far as the decode, which drops the old
// pixels first.
TEST(JpegLoadFile, ReadsAFileAndRefusesMissingOrBrokenOnes) {
    TempFolder folder;
    const Bytes stream = encodeJpeg(testPattern(5, 3, 3), 5, 3, 3);
    const std::string good = folder.file("good.jpg");
    const std::string broken = folder.file("broken.jpg");
    writeFile(good, std::string(stream.begin(), stream.end()));
    writeFile(broken, "GIF89a....");
    // Unlike an empty block given to loadMemory, which is decoded and costs the old picture its
    // pixels, an empty file is turned away before that.
    writeFile(folder.file("empty.jpg"), "");
    JpegImage picture;
    ASSERT_EQ(picture.loadFile(handheld(good).c_str()), kImageDone);
    EXPECT_EQ(pixelsOf(picture), decodeJpeg(stream).pixels);
    std::uint8_t* pixels = picture.data;
    for (const char* name : {"missing.jpg", "empty.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(picture.loadFile(handheld(folder.file(name)).c_str()), kImageFailed);
        // The same pointer, not merely equal pixels: the old rows were neither freed nor loaded
        // again.
        EXPECT_EQ(picture.data, pixels);  // nothing was read, so nothing changed
        EXPECT_EQ(picture.width, 5);
    }
    CaptureStderr();
    EXPECT_EQ(picture.loadFile(handheld(broken).c_str()), kImageFailed);
    EXPECT_TRUE(contains(GetCapturedStderr(), "Not a JPEG file: starts with 0x47 0x49"));
    EXPECT_EQ(picture.data, nullptr);
}

// A decompression record of the test's own, for the memory source alone.
class MemorySource : public ::testing::Test {
  protected:
    // The order matters. The error manager has to be in place before the record is created,
    // because creation already reports through it; creation then clears the other fields, src
    // among them, so the source can only be set afterwards.
    void SetUp() override {
        record_.err = jpeg_std_error(&error_);
        jpeg_create_decompress(&record_);
        setMemorySource(&record_, block_, sizeof block_);
    }
    // Frees everything allocated from the record's pools.
    void TearDown() override { jpeg_destroy_decompress(&record_); }

    jpeg_source_mgr& source() { return *record_.src; }
    // Meaningful only while the source points into block_. After fill_input_buffer it points at
    // the substitute end marker, which is not part of the block.
    std::size_t position() { return static_cast<std::size_t>(source().next_input_byte - block_); }

    // Ten bytes, counted from their position after the first two. No 0xD9 occurs, so an end marker
    // that is read cannot have come from here.
    std::uint8_t block_[10] = {0xFF, 0xD8, 2, 3, 4, 5, 6, 7, 8, 9};
    jpeg_decompress_struct record_;
    jpeg_error_mgr error_;
};

TEST_F(MemorySource, HandsOverTheWholeBlockInPlace) {
    ASSERT_NE(record_.src, nullptr);
    EXPECT_EQ(source().next_input_byte, block_);
    EXPECT_EQ(source().bytes_in_buffer, 10u);
    // Restart recovery is left to libjpeg's own routine.
    EXPECT_EQ(source().resync_to_restart, jpeg_resync_to_restart);
    // Neither callback may move the position: the block is ready as soon as setMemorySource
    // returns, and ending a decode consumes nothing.
    source().init_source(&record_);
    source().term_source(&record_);
    EXPECT_EQ(source().next_input_byte, block_);
    EXPECT_EQ(source().bytes_in_buffer, 10u);
    // A second call reuses the source record.
    jpeg_source_mgr* first = record_.src;
    setMemorySource(&record_, block_ + 4, 3);
    EXPECT_EQ(record_.src, first);
    EXPECT_EQ(source().next_input_byte, block_ + 4);
    EXPECT_EQ(source().bytes_in_buffer, 3u);
    // A negative length counts as an empty block instead of turning into a huge unsigned number of
    // bytes.
    setMemorySource(&record_, block_, -5);
    EXPECT_EQ(source().bytes_in_buffer, 0u);
}

TEST_F(MemorySource, SkipsStopAtTheEndOfTheBlock) {
    struct Case {
        long first, second;
        std::size_t position;
    };
    // Each pair is two skips in a row. 3 and 4 add up to 7, while 6 and 6 stop at 10 instead of
    // 12. LONG_MAX checks that the bound is tested without an overflowing addition, and a skip of
    // 0 or less moves nothing, so 4 followed by -3 stays at 4.
    const Case cases[] = {
        {-5, 0, 0},  {0, 0, 0},  {3, 0, 3},  {3, 4, 7},         {10, 0, 10},
        {11, 0, 10}, {6, 6, 10}, {9, 1, 10}, {LONG_MAX, 1, 10}, {4, -3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.first << " then " << c.second);
        // The record is shared by all cases, so each one begins again at the start of the block.
        setMemorySource(&record_, block_, sizeof block_);
        source().skip_input_data(&record_, c.first);
        source().skip_input_data(&record_, c.second);
        EXPECT_EQ(position(), c.position);
        // Position and remaining bytes have to move together and always add up to the 10 bytes of
        // the block.
        EXPECT_EQ(source().bytes_in_buffer, sizeof block_ - c.position);
    }
}

TEST_F(MemorySource, TheEndOfTheBlockReadsAsAnEndMarkerEveryTime) {
    // Uses up the block, which is the state in which libjpeg asks for more input.
    source().skip_input_data(&record_, 10);
    CaptureStderr();
    for (int call = 0; call < 3; ++call) {
        SCOPED_TRACE(call);
        // The return value has to be true: false would tell libjpeg to suspend and wait for data
        // that never comes.
        ASSERT_TRUE(source().fill_input_buffer(&record_));
        ASSERT_EQ(source().bytes_in_buffer, 2u);
        EXPECT_EQ(source().next_input_byte[0], 0xFF);
        EXPECT_EQ(source().next_input_byte[1], JPEG_EOI);
        EXPECT_EQ(error_.msg_code, JWRN_JPEG_EOF);
        // Consumes the two marker bytes, so the next call again starts from an empty buffer and
        // has to supply a fresh marker.
        source().skip_input_data(&record_, 2);
    }
    // The standard manager shows the first warning and counts the others.
    EXPECT_EQ(GetCapturedStderr(), "Premature end of JPEG file\n");
    EXPECT_EQ(error_.num_warnings, 3);
}

}  // namespace
}  // namespace gamekit::testing
