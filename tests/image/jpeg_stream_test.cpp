// JPEG streams read a piece at a time: the rows handed on one by one are the rows of the decode
// from a whole block, whatever the size of the pieces (down to one byte, so that every marker,
// segment and restart falls across a piece's end), for streams whole, cut short or broken; the
// sink stops the decode quietly; and the header is read no further than it needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "gamekit/image/jpeg.h"
#include "tests/image/fixtures.h"

namespace gamekit::testing {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// A stream handed out piece by piece; -1 once failAt bytes have gone, when set.
struct PieceReader {
    const Bytes* stream;
    std::size_t piece;
    std::size_t at = 0;
    std::size_t failAt = SIZE_MAX;
};

long readPiece(void* context, std::uint8_t* bytes, std::size_t count) {
    auto* reader = static_cast<PieceReader*>(context);
    if (reader->at >= reader->failAt) return -1;
    std::size_t n = reader->stream->size() - reader->at;
    if (n > reader->piece) n = reader->piece;
    if (n > count) n = count;
    if (n > reader->failAt - reader->at) n = reader->failAt - reader->at;
    if (n > 0) std::memcpy(bytes, reader->stream->data() + reader->at, n);
    reader->at += n;
    return static_cast<long>(n);
}

struct RowLog {
    std::int32_t width = 0;
    int starts = 0;
    int stopAtRow = -1;  // the row whose hand-over the sink refuses
    bool declineStart = false;
    bool places = false;  // gives the place of each row, at the end of rows
    Bytes rows;
};

std::uint8_t* placeInLog(void* context) {
    auto* log = static_cast<RowLog*>(context);
    // Room for the row, marked so that a byte the decode does not write shows.
    log->rows.resize(log->rows.size() + 3 * static_cast<std::size_t>(log->width), 0xA5);
    return log->rows.data() + log->rows.size() - 3 * static_cast<std::size_t>(log->width);
}

bool startLog(void* context, std::int32_t width, std::int32_t) {
    auto* log = static_cast<RowLog*>(context);
    ++log->starts;
    log->width = width;
    return !log->declineStart;
}

bool logRow(void* context, const std::uint8_t* bgr) {
    auto* log = static_cast<RowLog*>(context);
    const std::size_t bytes = 3 * static_cast<std::size_t>(log->width);
    if (log->places) {
        // The row is where the log placed it, already among the rows.
        return bgr == log->rows.data() + log->rows.size() - bytes;
    }
    if (log->stopAtRow >= 0 && log->rows.size() == bytes * static_cast<std::size_t>(log->stopAtRow))
        return false;
    log->rows.insert(log->rows.end(), bgr, bgr + bytes);
    return true;
}

struct Outcome {
    std::int32_t status = 0;
    std::int32_t width = -7;
    std::int32_t height = -7;
    std::string err;
    Bytes rows;
};

Outcome streamed(const Bytes& stream, std::size_t piece, RowLog* log,
                 std::size_t failAt = SIZE_MAX) {
    PieceReader reader{&stream, piece};
    reader.failAt = failAt;
    Outcome out;
    CaptureStderr();
    out.status = decodeJpegRowsAsBgr(
        JpegReader{&readPiece, &reader},
        BgrRowSink{&startLog, &logRow, log, log->places ? &placeInLog : nullptr}, &out.width,
        &out.height);
    out.err = GetCapturedStderr();
    out.rows = log->rows;
    return out;
}

std::uint8_t* packedRows(void* context, std::int32_t width, std::int32_t height,
                         std::size_t* stride) {
    auto* rows = static_cast<Bytes*>(context);
    *stride = 3 * static_cast<std::size_t>(width);
    rows->assign(*stride * static_cast<std::size_t>(height), 0xA5);
    return rows->data();
}

Outcome whole(const Bytes& stream, std::size_t length) {
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[length + 1]);
    if (length > 0) std::memcpy(block.get(), stream.data(), length);
    Outcome out;
    CaptureStderr();
    out.status = decodeJpegAsBgr(block.get(), static_cast<std::int32_t>(length),
                                 BgrRowsTarget{&packedRows, &out.rows}, &out.width, &out.height);
    out.err = GetCapturedStderr();
    return out;
}

TEST(JpegRows, StreamedInPiecesOfAnySizeEqualTheWholeBlocksDecode) {
    struct Case {
        int components, width, height;
        int form;  // 0 baseline, 1 progressive, 2 restarts every row, 3 one scan a component
    };
    const Case cases[] = {{3, 1, 1, 0},   {3, 17, 9, 0},  {1, 13, 11, 1}, {4, 7, 5, 0},
                          {4, 16, 16, 1}, {3, 33, 19, 2}, {1, 9, 40, 2},  {3, 21, 18, 3},
                          {3, 64, 48, 1}, {3, 31, 17, 0}};
    for (const Case& c : cases) {
        const Bytes pixels = testPattern(c.width, c.height, c.components);
        const Bytes stream =
            c.form == 3   ? encodeJpegComponentScans(pixels, c.width, c.height)
            : c.form == 2 ? encodeJpegWithRestarts(pixels, c.width, c.height, c.components, 1)
                          : encodeJpeg(pixels, c.width, c.height, c.components, c.form == 1);
        const Outcome reference = whole(stream, stream.size());
        ASSERT_EQ(reference.status, kImageDone);
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE(::testing::Message()
                         << c.components << " components, " << c.width << "x" << c.height
                         << ", form " << c.form << ", pieces of " << piece);
            for (const bool places : {false, true}) {
                RowLog log;
                log.places = places;
                const Outcome out = streamed(stream, piece, &log);
                EXPECT_EQ(out.status, kImageDone) << (places ? "placed" : "handed over");
                EXPECT_EQ(out.err, "");
                EXPECT_EQ(out.width, c.width);
                EXPECT_EQ(out.height, c.height);
                EXPECT_EQ(log.starts, 1);
                EXPECT_EQ(out.rows, reference.rows) << (places ? "placed" : "handed over");
            }
        }
    }
}

TEST(JpegRows, ACutOrBrokenStreamGivesTheRowsAndWordsOfTheWholeBlock) {
    for (const bool progressive : {false, true}) {
        const Bytes stream =
            encodeJpeg(testPattern(19, 13, 3), 19, 13, 3, progressive, 90, "comment");
        for (std::size_t length = 0; length <= stream.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << (progressive ? "progressive, " : "") << length);
            const Outcome reference = whole(stream, length);
            const Bytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
            RowLog log;
            const Outcome out = streamed(cut, 3, &log);
            ASSERT_EQ(out.status, reference.status);
            EXPECT_EQ(out.err, reference.err);
            EXPECT_EQ(out.width, reference.width);
            EXPECT_EQ(out.height, reference.height);
            // The rows handed on are the block's first rows; a failed block decode zeroes the
            // rest, which the stream never hands on.
            ASSERT_LE(out.rows.size(), reference.rows.size());
            EXPECT_TRUE(std::equal(out.rows.begin(), out.rows.end(), reference.rows.begin()));
            if (reference.status == kImageDone) {
                EXPECT_EQ(out.rows, reference.rows);
            }
            for (std::size_t i = out.rows.size(); i < reference.rows.size(); ++i) {
                ASSERT_EQ(reference.rows[i], 0) << i;
            }
        }
    }
}

TEST(JpegRows, TheSinkStopsTheDecodeQuietlyAndAReadErrorFailsIt) {
    const Bytes stream = encodeJpeg(testPattern(9, 6, 3), 9, 6, 3);
    RowLog declined;
    declined.declineStart = true;
    Outcome out = streamed(stream, 100, &declined);
    EXPECT_EQ(out.status, kImageUnsupported);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.width, 9);
    EXPECT_TRUE(out.rows.empty());
    RowLog stopped;
    stopped.stopAtRow = 2;
    out = streamed(stream, 100, &stopped);
    EXPECT_EQ(out.status, kImageUnsupported);
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(out.rows.size(), 2u * 3 * 9);
    RowLog unread;
    out = streamed(stream, 100, &unread, stream.size() / 2);
    EXPECT_EQ(out.status, kImageFailed);
    EXPECT_NE(out.err.find("JPEG stream cannot be read"), std::string::npos) << out.err;
}

// Where the first scan's header ends: its marker, length and segment.
std::size_t firstScanEnd(const Bytes& stream) {
    std::size_t at = 2;
    while (!(stream[at] == 0xFF && stream[at + 1] == 0xDA)) {
        at += 2 + ((std::size_t{stream[at + 2]} << 8) | stream[at + 3]);
    }
    return at + 2 + ((std::size_t{stream[at + 2]} << 8) | stream[at + 3]);
}

TEST(JpegStreamHeader, ReadsNoFurtherThanTheFirstScanUnlessScansAreToBeCounted) {
    struct Case {
        int components;
        bool progressive;
    };
    for (const Case& c : {Case{3, false}, Case{1, false}, Case{4, false}, Case{3, true}}) {
        SCOPED_TRACE(::testing::Message() << c.components << (c.progressive ? " progressive" : ""));
        const Bytes stream =
            encodeJpeg(testPattern(64, 48, c.components), 64, 48, c.components, c.progressive);
        std::int32_t expected[3] = {};
        ASSERT_EQ(readJpegHeader(stream.data(), static_cast<std::int32_t>(stream.size()),
                                 &expected[0], &expected[1], &expected[2]),
                  kImageDone);
        PieceReader reader{&stream, 1};
        std::int32_t got[3] = {};
        CaptureStderr();
        EXPECT_EQ(readJpegStreamHeader(JpegReader{&readPiece, &reader}, &got[0], &got[1], &got[2]),
                  kImageDone);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(std::memcmp(got, expected, sizeof got), 0);
        // A one-scan stream is read to its scan's header; the scans of a progressive one are
        // counted to the end.
        if (c.progressive) {
            EXPECT_EQ(reader.at, stream.size());
        } else {
            EXPECT_LE(reader.at, firstScanEnd(stream));
        }
    }
    // Scans counted as the block's read counts them, across pieces of every size.
    const Bytes most = jpegWithScansBehindAComment(kMaxJpegScans);
    const Bytes tooMany = encodeJpegWithScans(testPattern(16, 16, 3), 16, 16, kMaxJpegScans + 1);
    for (const Bytes* stream : {static_cast<const Bytes*>(&most), &tooMany}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1000}}) {
            SCOPED_TRACE(piece);
            std::int32_t size[3] = {};
            PieceReader reader{stream, piece};
            CaptureStderr();
            const std::int32_t read =
                readJpegStreamHeader(JpegReader{&readPiece, &reader}, &size[0], &size[1], &size[2]);
            const std::string err = GetCapturedStderr();
            EXPECT_EQ(read, stream == &most ? kImageDone : kImageFailed);
            if (stream == &tooMany) {
                EXPECT_NE(err.find("more than 100 scans"), std::string::npos) << err;
            }
        }
    }
}

}  // namespace
}  // namespace gamekit::testing
