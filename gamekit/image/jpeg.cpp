// JPEG pictures decoded through libjpeg (6b interface) from a block in memory. libjpeg's fatal
// errors come back by a non-local jump from the error exit; nothing with a destructor lives in
// the frames that the jump crosses, and the decoder's records live in the caller's frame.
#include "gamekit/image/jpeg.h"

#include <csetjmp>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "gamekit/image/convert.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/jpeg_source.h"
#include "gamekit/image/pixel_formats.h"
#include "gamekit/support/file.h"

namespace gamekit {
namespace {

// libjpeg's standard error manager followed by the jump buffer that its error exit uses.
struct JpegErrorRecord {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Everything a decode uses, on the stack of one loadMemory call.
struct Decoder {
    jpeg_decompress_struct record;
    JpegErrorRecord error;
    jpeg_progress_mgr progress;
};

// Messages of our own, looked up by libjpeg's message formatter behind its own table.
enum : int {
    kMessageTooLarge = 1000,
    kMessageTooManyScans,
    kMessageComponents,
    kMessageNoMemory,
    kMessageUnreadable,
};
const char* const kMessages[] = {
    "Picture of %d x %d pixels with %d components is larger than this program decodes",
    "JPEG stream of more than %d scans",
    "JPEG stream of %d components: only 1, 3 or 4 are decoded",
    "Not enough memory for the decoded picture",
    "JPEG stream cannot be read",
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

[[noreturn]] void jpegErrorExit(j_common_ptr record) {
    (*record->err->output_message)(record);
    std::longjmp(reinterpret_cast<JpegErrorRecord*>(record->err)->jump, 1);
}

[[noreturn]] void failDecode(j_common_ptr record, int code, int first = 0, int second = 0,
                             int third = 0) {
    record->err->msg_code = code;
    record->err->msg_parm.i[0] = first;
    record->err->msg_parm.i[1] = second;
    record->err->msg_parm.i[2] = third;
    (*record->err->error_exit)(record);
    std::abort();  // error_exit does not return
}

void initSource(j_decompress_ptr) {}

// Only called once every byte of the block has been used: the stream is cut short. libjpeg's
// convention: warn, and end the stream there with an end-of-image marker, so that the decode
// gives what it has instead of reading on or failing.
boolean fillInputBuffer(j_decompress_ptr record) {
    WARNMS(record, JWRN_JPEG_EOF);
    record->src->next_input_byte = kEndOfImage;
    record->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

// A skip beyond the end of the block stops at its end; the next read then meets the end
// marker that fillInputBuffer supplies.
void skipInputData(j_decompress_ptr record, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = record->src;
    std::size_t skipped = static_cast<unsigned long>(count);
    if (skipped > source->bytes_in_buffer) skipped = source->bytes_in_buffer;
    source->next_input_byte += skipped;
    source->bytes_in_buffer -= skipped;
}

void termSource(j_decompress_ptr) {}

// Called by libjpeg as it reads the input; input_scan_number counts the scans begun.
void limitScans(j_common_ptr record) {
    if (!record->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(record)->input_scan_number > kMaxJpegScans) {
        failDecode(record, kMessageTooManyScans, kMaxJpegScans);
    }
}

std::size_t rowBytes(const jpeg_decompress_struct& record) {
    return std::size_t{record.output_width} * static_cast<std::size_t>(record.output_components);
}

// The steps of every decode up to the header and the checks that come before anything of the
// picture's size is allocated, by libjpeg or by us. Runs after the jump buffer is marked; any
// libjpeg error leaves through jpegErrorExit.
void readCheckedHeader(Decoder* decoder, const std::uint8_t* block, std::int32_t size,
                       jpeg_source_mgr* stream = nullptr) {
    jpeg_decompress_struct* record = &decoder->record;
    auto* common = reinterpret_cast<j_common_ptr>(record);
    jpeg_CreateDecompress(record, JPEG_LIB_VERSION, sizeof *record);
    decoder->progress.progress_monitor = limitScans;
    record->progress = &decoder->progress;
    if (stream != nullptr) {
        record->src = stream;
    } else {
        setMemorySource(record, block, size);
    }
    jpeg_read_header(record, TRUE);

    // Other component counts would give pixels of a size the pixel operations do not know.
    const int components = record->num_components;
    if (components != 1 && components != 3 && components != 4) {
        failDecode(common, kMessageComponents, components);
    }
    const std::int64_t samples =
        std::int64_t{record->image_width} * record->image_height * components;
    if (samples > kMaxJpegSamples) {
        failDecode(common, kMessageTooLarge, static_cast<int>(record->image_width),
                   static_cast<int>(record->image_height), components);
    }
}

struct PictureDecode {
    JpegImage* picture;
    const std::uint8_t* block;
    std::int32_t size;
};

void decodePicture(Decoder* decoder, void* job) {
    auto* decode = static_cast<PictureDecode*>(job);
    JpegImage* picture = decode->picture;
    jpeg_decompress_struct* record = &decoder->record;
    auto* common = reinterpret_cast<j_common_ptr>(record);
    readCheckedHeader(decoder, decode->block, decode->size);
    jpeg_start_decompress(record);
    picture->bitsPerPixel = 8 * record->num_components;
    picture->width = static_cast<std::int32_t>(record->output_width);
    picture->height = static_cast<std::int32_t>(record->output_height);
    // Rows are decoded straight into the block; a failed decode zeroes the rows it has not
    // returned (clearPictureRows), so that they never show old heap bytes.
    picture->data = static_cast<std::uint8_t*>(
        std::malloc(std::size_t{record->output_height} * rowBytes(*record)));
    if (picture->data == nullptr) failDecode(common, kMessageNoMemory);
    while (record->output_scanline < record->output_height) {
        // One row a call: a row counts as decoded only once libjpeg has returned it.
        JSAMPROW row = picture->data + record->output_scanline * rowBytes(*record);
        // Our source never suspends, so a line always comes; should none come, the finish
        // below reports the missing rows rather than this loop spinning.
        if (jpeg_read_scanlines(record, &row, 1) != 1) break;
    }
    jpeg_finish_decompress(record);
}

// After a failure: the rows from the first one libjpeg has not returned to the end.
void clearRowsFrom(const jpeg_decompress_struct& record, std::uint8_t* rows, std::size_t stride) {
    if (rows == nullptr) return;
    const std::size_t done = record.output_scanline;
    std::memset(rows + done * stride, 0, (record.output_height - done) * stride);
}

void clearPictureRows(Decoder* decoder, void* job) {
    clearRowsFrom(decoder->record, static_cast<PictureDecode*>(job)->picture->data,
                  rowBytes(decoder->record));
}

struct BgrDecode {
    const BgrRowsTarget* target;
    const std::uint8_t* block;
    std::int32_t size;
    std::int32_t* width;
    std::int32_t* height;
    std::uint8_t* rows = nullptr;
    std::size_t stride = 0;
};

// Whether libjpeg itself delivers blue, green, red for the stream: libjpeg-turbo's extended
// colour spaces, from the colour spaces whose conversion to red, green, blue it has. Other
// streams (four components, or a libjpeg without the extensions) are decoded as a load decodes
// them and reordered a row at a time.
bool decodesAsBgr(const jpeg_decompress_struct& record) {
#ifdef JCS_EXTENSIONS
    return record.jpeg_color_space == JCS_YCbCr || record.jpeg_color_space == JCS_RGB ||
           record.jpeg_color_space == JCS_GRAYSCALE;
#else
    (void)record;
    return false;
#endif
}

// A row of the default output colour space as convertPixels reads it (grey into all three
// fields; bytes 0, 1 and 2 as red, green and blue otherwise), written as blue, green, red.
void reorderToBgr(const std::uint8_t* in, std::uint8_t* out, std::size_t width, int components) {
    if (components == 1) {
        for (std::size_t i = 0; i < width; ++i)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = in[i];
        return;
    }
    const auto step = static_cast<std::size_t>(components);
    for (std::size_t i = 0; i < width; ++i) {
        out[3 * i] = in[step * i + 2];
        out[3 * i + 1] = in[step * i + 1];
        out[3 * i + 2] = in[step * i];
    }
}

void decodeBgr(Decoder* decoder, void* job) {
    auto* decode = static_cast<BgrDecode*>(job);
    jpeg_decompress_struct* record = &decoder->record;
    readCheckedHeader(decoder, decode->block, decode->size);
    const bool direct = decodesAsBgr(*record);
#ifdef JCS_EXTENSIONS
    if (direct) record->out_color_space = JCS_EXT_BGR;
#endif
    jpeg_start_decompress(record);
    *decode->width = static_cast<std::int32_t>(record->output_width);
    *decode->height = static_cast<std::int32_t>(record->output_height);
    std::size_t stride = 0;
    std::uint8_t* rows =
        decode->target->firstRow(decode->target->context, *decode->width, *decode->height, &stride);
    if (rows == nullptr) return;
    decode->rows = rows;
    decode->stride = stride;
    const std::size_t pixelBytes = 3 * std::size_t{record->output_width};
    JSAMPARRAY decoded = nullptr;
    if (!direct) {
        decoded = (*record->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(record), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(rowBytes(*record)), 1);
    }
    while (record->output_scanline < record->output_height) {
        std::uint8_t* out = rows + record->output_scanline * stride;
        // One row a call, as a load reads them, so that a failure leaves the same rows.
        JSAMPROW row = direct ? out : decoded[0];
        if (jpeg_read_scanlines(record, &row, 1) != 1) break;
        if (!direct) {
            reorderToBgr(decoded[0], out, record->output_width, record->output_components);
        }
        std::memset(out + pixelBytes, 0, stride - pixelBytes);
    }
    jpeg_finish_decompress(record);
}

void clearBgrRows(Decoder* decoder, void* job) {
    auto* decode = static_cast<BgrDecode*>(job);
    clearRowsFrom(decoder->record, decode->rows, decode->stride);
}

// A stream read through a JpegReader, a piece at a time into a buffer of its own. At the end
// of the stream it behaves as the block's source does at the end of the block.
struct StreamSource {
    jpeg_source_mgr manager;  // first: libjpeg hands the source back as this
    const JpegReader* reader;
    bool ended;
    JOCTET buffer[64 << 10];
};

StreamSource* streamOf(j_decompress_ptr record) {
    return reinterpret_cast<StreamSource*>(record->src);
}

// The next piece into the buffer; false at the end of the stream. A read error ends the decode.
bool readPiece(j_decompress_ptr record) {
    StreamSource* stream = streamOf(record);
    if (stream->ended) return false;
    const long count =
        stream->reader->read(stream->reader->context, stream->buffer, sizeof stream->buffer);
    if (count < 0) failDecode(reinterpret_cast<j_common_ptr>(record), kMessageUnreadable);
    if (count == 0) {
        stream->ended = true;
        return false;
    }
    stream->manager.next_input_byte = stream->buffer;
    stream->manager.bytes_in_buffer = static_cast<std::size_t>(count);
    return true;
}

boolean fillStreamBuffer(j_decompress_ptr record) {
    if (!readPiece(record)) return fillInputBuffer(record);
    return TRUE;
}

// False when the stream ends first.
bool skipStreamBytes(j_decompress_ptr record, std::size_t left) {
    jpeg_source_mgr* source = record->src;
    while (left > source->bytes_in_buffer) {
        left -= source->bytes_in_buffer;
        source->bytes_in_buffer = 0;
        if (!readPiece(record)) return false;
    }
    source->next_input_byte += left;
    source->bytes_in_buffer -= left;
    return true;
}

void skipStreamData(j_decompress_ptr record, long count) {
    if (count > 0) skipStreamBytes(record, static_cast<std::size_t>(count));
}

void startStream(StreamSource* stream, const JpegReader* reader) {
    stream->manager.init_source = initSource;
    stream->manager.fill_input_buffer = fillStreamBuffer;
    stream->manager.skip_input_data = skipStreamData;
    stream->manager.resync_to_restart = jpeg_resync_to_restart;
    stream->manager.term_source = termSource;
    stream->manager.next_input_byte = nullptr;
    stream->manager.bytes_in_buffer = 0;
    stream->reader = reader;
    stream->ended = false;
}

struct RowsDecode {
    const BgrRowSink* sink;
    StreamSource* stream;
    std::int32_t* width;
    std::int32_t* height;
    bool stopped = false;
};

void decodeRows(Decoder* decoder, void* job) {
    auto* decode = static_cast<RowsDecode*>(job);
    jpeg_decompress_struct* record = &decoder->record;
    readCheckedHeader(decoder, nullptr, 0, &decode->stream->manager);
    const bool direct = decodesAsBgr(*record);
#ifdef JCS_EXTENSIONS
    if (direct) record->out_color_space = JCS_EXT_BGR;
#endif
    jpeg_start_decompress(record);
    *decode->width = static_cast<std::int32_t>(record->output_width);
    *decode->height = static_cast<std::int32_t>(record->output_height);
    if (!decode->sink->start(decode->sink->context, *decode->width, *decode->height)) {
        decode->stopped = true;
        return;
    }
    // A row of blue, green, red where the sink gives none, and one of the decoded colour space
    // where libjpeg does not deliver blue, green, red itself, from the decode's own pool.
    const BgrRowSink* sink = decode->sink;
    const auto pixelBytes = static_cast<JDIMENSION>(3 * std::size_t{record->output_width});
    JSAMPARRAY own = nullptr;
    if (sink->place == nullptr) {
        own = (*record->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(record), JPOOL_IMAGE,
                                           pixelBytes, 1);
    }
    JSAMPARRAY decoded = nullptr;
    if (!direct) {
        decoded = (*record->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(record), JPOOL_IMAGE,
                                               static_cast<JDIMENSION>(rowBytes(*record)), 1);
    }
    while (record->output_scanline < record->output_height) {
        std::uint8_t* bgr = own != nullptr ? own[0] : sink->place(sink->context);
        JSAMPROW row = direct ? bgr : decoded[0];
        if (jpeg_read_scanlines(record, &row, 1) != 1) break;
        if (!direct) reorderToBgr(decoded[0], bgr, record->output_width, record->output_components);
        if (!sink->row(sink->context, bgr)) {
            decode->stopped = true;
            return;
        }
    }
    jpeg_finish_decompress(record);
}

struct StreamHeaderRead {
    StreamSource* stream;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
};

// The scans after the first, counted by their markers as readHeader counts them, a piece of
// the stream at a time: in a scan's data a 0xFF byte is followed by 0 or a restart marker;
// between scans come only segments, whose lengths are skipped.
void countStreamScans(j_decompress_ptr record) {
    jpeg_source_mgr* source = record->src;
    const auto next = [&]() -> int {
        if (source->bytes_in_buffer == 0 && !readPiece(record)) return -1;
        --source->bytes_in_buffer;
        return *source->next_input_byte++;
    };
    int scans = 1;
    for (;;) {
        // To the next 0xFF, a piece at a time.
        for (;;) {
            if (source->bytes_in_buffer == 0 && !readPiece(record)) return;
            const auto* mark = static_cast<const JOCTET*>(
                std::memchr(source->next_input_byte, 0xFF, source->bytes_in_buffer));
            if (mark == nullptr) {
                source->bytes_in_buffer = 0;
                continue;
            }
            const auto skipped = static_cast<std::size_t>(mark - source->next_input_byte) + 1;
            source->next_input_byte += skipped;
            source->bytes_in_buffer -= skipped;
            break;
        }
        int code = next();
        while (code == 0xFF) code = next();  // fill bytes
        if (code < 0 || code == JPEG_EOI) return;
        const bool standalone = code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7);
        if (standalone) continue;
        if (code == 0xDA && ++scans > kMaxJpegScans) {
            failDecode(reinterpret_cast<j_common_ptr>(record), kMessageTooManyScans, kMaxJpegScans);
        }
        const int high = next();
        const int low = next();
        if (low < 0) return;
        // The length counts its own two bytes.
        auto left = static_cast<std::size_t>((high << 8) | low);
        left = left < 2 ? 0 : left - 2;
        if (!skipStreamBytes(record, left)) return;
    }
}

void readStreamHeader(Decoder* decoder, void* job) {
    auto* read = static_cast<StreamHeaderRead*>(job);
    jpeg_decompress_struct* record = &decoder->record;
    readCheckedHeader(decoder, nullptr, 0, &read->stream->manager);
    jpeg_calc_output_dimensions(record);
    read->width = static_cast<std::int32_t>(record->output_width);
    read->height = static_cast<std::int32_t>(record->output_height);
    read->bitsPerPixel = 8 * record->num_components;
    // libjpeg refuses a second scan of a stream whose first holds every component: only a
    // stream of several scans has scans to count.
    if (record->progressive_mode || record->comps_in_scan < record->num_components) {
        countStreamScans(record);
    }
}

struct HeaderRead {
    const std::uint8_t* block;
    std::int32_t size;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t bitsPerPixel = 0;
};

void readHeader(Decoder* decoder, void* job) {
    auto* read = static_cast<HeaderRead*>(job);
    readCheckedHeader(decoder, read->block, read->size);
    // The sizes that the start of a decode would set, without starting one.
    jpeg_calc_output_dimensions(&decoder->record);
    read->width = static_cast<std::int32_t>(decoder->record.output_width);
    read->height = static_cast<std::int32_t>(decoder->record.output_height);
    read->bitsPerPixel = 8 * decoder->record.num_components;
    // The scans that a decode would begin, counted by their markers; the header read has taken
    // the first. In a scan's data a 0xFF byte is followed by 0 or a restart marker; between
    // scans come only segments, whose lengths are skipped so that their bytes count for nothing.
    const jpeg_source_mgr* source = decoder->record.src;
    const std::uint8_t* at = source->next_input_byte;
    const std::uint8_t* const end = at + source->bytes_in_buffer;
    int scans = 1;
    while (at < end) {
        const auto* mark = static_cast<const std::uint8_t*>(
            std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
        if (mark == nullptr) break;
        const std::uint8_t* code = mark + 1;
        while (code < end && *code == 0xFF) ++code;  // fill bytes
        if (code >= end || *code == JPEG_EOI) break;
        at = code + 1;
        const bool standalone = *code == 0x00 || *code == 0x01 || (*code >= 0xD0 && *code <= 0xD7);
        if (standalone) continue;
        if (*code == 0xDA && ++scans > kMaxJpegScans) {
            failDecode(reinterpret_cast<j_common_ptr>(&decoder->record), kMessageTooManyScans,
                       kMaxJpegScans);
        }
        const auto length = static_cast<std::ptrdiff_t>((at[0] << 8) | at[1]);
        if (end - at < 2 || end - at < length) break;
        at += length;
    }
    // Whether the pixels would fit in memory is for the decode to find out: a block asked for
    // and given back untouched says nothing, since the optimiser may remove the pair.
}

void clearNothing(Decoder*, void*) {}

// Runs a decode step with the error exit's jump marked; the jump lands here. Only libjpeg's
// frames and the step's lie between, and the records that change after the mark live in the
// caller's frame, so nothing is clobbered and nothing is skipped that would need destroying.
std::int32_t decodeGuarded(Decoder* decoder, void (*step)(Decoder*, void*),
                           void (*onFailure)(Decoder*, void*), void* job) {
    decoder->record.err = jpeg_std_error(&decoder->error.manager);
    decoder->error.manager.error_exit = jpegErrorExit;
    decoder->error.manager.addon_message_table = kMessages;
    decoder->error.manager.first_addon_message = kMessageTooLarge;
    decoder->error.manager.last_addon_message = kMessageUnreadable;
    if (setjmp(decoder->error.jump) != 0) {
        onFailure(decoder, job);
        jpeg_destroy_decompress(&decoder->record);
        return kImageFailed;
    }
    step(decoder, job);
    jpeg_destroy_decompress(&decoder->record);
    return kImageDone;
}

// How a decoded depth feeds the conversions: its bytes, and the packed fields of red, green
// and blue (convertPixels) or the one field (convertChannel). Grey pictures put their one byte
// into all three fields, as the grey palette of 8-bit TGA pictures does, so a grey photo
// converts like a colour one.
constexpr PixelFormat kPixelFormats[] = {
    {.bitsPerPixel = 24,
     .bytesPerPixel = 3,
     .redBits = 8,
     .redPosition = 0,
     .greenBits = 8,
     .greenPosition = 8,
     .blueBits = 8,
     .bluePosition = 16},
    {.bitsPerPixel = 32,
     .bytesPerPixel = 4,
     .redBits = 8,
     .redPosition = 0,
     .greenBits = 8,
     .greenPosition = 8,
     .blueBits = 8,
     .bluePosition = 16},
    {.bitsPerPixel = 16,
     .bytesPerPixel = 2,
     .redBits = 5,
     .redPosition = 10,
     .greenBits = 5,
     .greenPosition = 5,
     .blueBits = 5,
     .bluePosition = 0},
    {.bitsPerPixel = 8,
     .bytesPerPixel = 1,
     .redBits = 8,
     .redPosition = 0,
     .greenBits = 8,
     .greenPosition = 0,
     .blueBits = 8,
     .bluePosition = 0},
};

// Of a 16-bit pixel the field takes the low 5 bits, as a TGA picture's does.
constexpr ChannelFormat kChannelFormats[] = {
    {.bitsPerPixel = 24, .bytesPerPixel = 3, .fieldBits = 8, .fieldPosition = 0},
    {.bitsPerPixel = 32, .bytesPerPixel = 4, .fieldBits = 8, .fieldPosition = 24},
    {.bitsPerPixel = 16, .bytesPerPixel = 2, .fieldBits = 5, .fieldPosition = 0},
    {.bitsPerPixel = 8, .bytesPerPixel = 1, .fieldBits = 8, .fieldPosition = 0},
};

std::int32_t magnitude(std::int32_t side) {
    return side < 0 ? -side : side;
}

}  // namespace

void setMemorySource(jpeg_decompress_struct* record, const std::uint8_t* block, std::int32_t size) {
    if (record->src == nullptr) {
        record->src = static_cast<jpeg_source_mgr*>((*record->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(record), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    }
    jpeg_source_mgr* source = record->src;
    source->init_source = initSource;
    source->fill_input_buffer = fillInputBuffer;
    source->skip_input_data = skipInputData;
    source->resync_to_restart = jpeg_resync_to_restart;
    source->term_source = termSource;
    source->next_input_byte = block;
    source->bytes_in_buffer = size > 0 && block != nullptr ? static_cast<std::size_t>(size) : 0;
}

std::int32_t decodeJpegAsBgr(const std::uint8_t* block, std::int32_t size,
                             const BgrRowsTarget& target, std::int32_t* width,
                             std::int32_t* height) {
    Decoder decoder{};
    BgrDecode job{&target, block, size, width, height};
    const std::int32_t status = decodeGuarded(&decoder, decodeBgr, clearBgrRows, &job);
    // A target without memory ends the decode quietly; a failure after it still counts as one.
    if (status == kImageDone && job.rows == nullptr) return kImageUnsupported;
    return status;
}

std::int32_t readJpegHeader(const std::uint8_t* block, std::int32_t size, std::int32_t* width,
                            std::int32_t* height, std::int32_t* bitsPerPixel) {
    Decoder decoder{};
    HeaderRead job{block, size};
    if (decodeGuarded(&decoder, readHeader, clearNothing, &job) != kImageDone) return kImageFailed;
    *width = job.width;
    *height = job.height;
    *bitsPerPixel = job.bitsPerPixel;
    return kImageDone;
}

std::int32_t decodeJpegRowsAsBgr(const JpegReader& reader, const BgrRowSink& sink,
                                 std::int32_t* width, std::int32_t* height) {
    Decoder decoder{};
    // Its buffer is not set before a read fills it: a short stream touches only what it fills.
    std::unique_ptr<StreamSource> stream(new StreamSource);
    startStream(stream.get(), &reader);
    RowsDecode job{&sink, stream.get(), width, height};
    const std::int32_t status = decodeGuarded(&decoder, decodeRows, clearNothing, &job);
    if (status == kImageDone && job.stopped) return kImageUnsupported;
    return status;
}

std::int32_t readJpegStreamHeader(const JpegReader& reader, std::int32_t* width,
                                  std::int32_t* height, std::int32_t* bitsPerPixel) {
    Decoder decoder{};
    // Its buffer is not set before a read fills it: a short stream touches only what it fills.
    std::unique_ptr<StreamSource> stream(new StreamSource);
    startStream(stream.get(), &reader);
    StreamHeaderRead job{stream.get()};
    if (decodeGuarded(&decoder, readStreamHeader, clearNothing, &job) != kImageDone) {
        return kImageFailed;
    }
    *width = job.width;
    *height = job.height;
    *bitsPerPixel = job.bitsPerPixel;
    return kImageDone;
}

JpegImage::JpegImage() {
    data = nullptr;
}

JpegImage::~JpegImage() {
    std::free(data);
}

std::int32_t JpegImage::loadFile(const char* name) {
    std::uint8_t* block = nullptr;
    const std::int32_t size = readWholeFile(name, &block);
    if (size <= 0) {
        std::free(block);  // a block allocated but not read is still ours
        return kImageFailed;
    }
    const std::int32_t status = loadMemory(block, size);
    std::free(block);
    return status;
}

std::int32_t JpegImage::loadMemory(std::uint8_t* block, std::int32_t size) {
    release();
    Decoder decoder{};
    PictureDecode job{this, block, size};
    return decodeGuarded(&decoder, decodePicture, clearPictureRows, &job);
}

std::int32_t JpegImage::saveFile(const char*, const void*, std::int32_t, std::int32_t,
                                 std::int32_t) {
    return kImageUnsupported;
}

std::int32_t JpegImage::release() {
    std::free(data);
    data = nullptr;
    return kImageDone;
}

std::int32_t JpegImage::spareOperation() {
    return kImageUnsupported;
}

// Both conversions answer 0 whatever they wrote: a depth without a format, an empty picture or
// a destination the kernels refuse write nothing.

std::int32_t JpegImage::convertChannel(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                       std::int32_t stride, std::int32_t fieldBits,
                                       std::int32_t fieldPosition, std::int32_t width,
                                       std::int32_t height) {
    const ChannelFormat* format = findFormat(kChannelFormats, bitsPerPixel);
    if (data == nullptr || format == nullptr) return kImageDone;
    const std::int32_t pictureWidth = magnitude(this->width);
    scaleOneChannel(static_cast<std::uint8_t*>(destination), bytesPerPixel, stride, fieldBits,
                    fieldPosition, width, height, data, format->bytesPerPixel,
                    format->bytesPerPixel * pictureWidth, format->fieldBits, format->fieldPosition,
                    pictureWidth, magnitude(this->height));
    return kImageDone;
}

std::int32_t JpegImage::convertPixels(void* destination, std::int32_t, std::int32_t bytesPerPixel,
                                      std::int32_t stride, std::int32_t redBits,
                                      std::int32_t greenBits, std::int32_t blueBits, std::int32_t,
                                      std::int32_t redPosition, std::int32_t greenPosition,
                                      std::int32_t bluePosition, std::int32_t, std::int32_t width,
                                      std::int32_t height) {
    const PixelFormat* format = findFormat(kPixelFormats, bitsPerPixel);
    if (data == nullptr || format == nullptr) return kImageDone;
    const std::int32_t pictureWidth = magnitude(this->width);
    scaleThreeChannels(static_cast<std::uint8_t*>(destination), bytesPerPixel, stride, redBits,
                       redPosition, greenBits, greenPosition, blueBits, bluePosition, width, height,
                       data, format->bytesPerPixel, format->bytesPerPixel * pictureWidth,
                       format->redBits, format->redPosition, format->greenBits,
                       format->greenPosition, format->blueBits, format->bluePosition, pictureWidth,
                       magnitude(this->height));
    return kImageDone;
}

// Four-component pictures are dithered like 32-bit TGA ones: their conversions read bytes 0, 1
// and 2 as the colour fields, so reducing those bytes is what a later conversion expects.
void JpegImage::ditherPixels(std::int32_t bits0, std::int32_t bits1, std::int32_t bits2) {
    if (data == nullptr || (bitsPerPixel != 24 && bitsPerPixel != 32)) return;
    const std::int32_t bytes = bitsPerPixel / 8;
    const std::int32_t pictureWidth = width < 0 ? -width : width;
    const std::int32_t pictureHeight = height < 0 ? -height : height;
    ditherChannels(data, bytes, bytes * pictureWidth, pictureWidth, pictureHeight, bits0, bits1,
                   bits2);
}

}  // namespace gamekit
