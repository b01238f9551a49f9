// Picture files built in the tests, and libjpeg's reference decode (through its own memory
// source, independent of the picture classes).
#include "tests/image/fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include <jpeglib.h>

namespace gamekit::testing {
namespace {

// Low byte first, the order of the 16-bit fields in a TGA header: 0x0140 goes out as 0x40, 0x01.
void put16(Bytes& bytes, std::uint16_t value) {
    bytes.push_back(static_cast<std::uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The manager must stay the first member. libjpeg keeps only a pointer to it, and
// referenceErrorExit casts that pointer back to the whole struct to reach jump.
struct ReferenceError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to return, so control leaps back to the setjmp in
// referenceDecode, which then answers false.
void referenceErrorExit(j_common_ptr record) {
    std::longjmp(reinterpret_cast<ReferenceError*>(record->err)->jump, 1);
}

// Keeps libjpeg's messages off stderr, which is the default place for them.
void silentMessage(j_common_ptr) {}

// Errors of the encoder are faults of the test itself: stop at once.
void encoderErrorExit(j_common_ptr record) {
    (*record->err->output_message)(record);
    std::abort();
}

// The one path to libjpeg's encoder for all JPEG fixtures. pixels must hold width * height *
// components bytes, top row first. A script, when given, takes the place of the scans that
// progressive would choose.
Bytes compress(const Bytes& pixels, int width, int height, int components, bool progressive,
               int quality, const jpeg_scan_info* script, int scans, const std::string& comment,
               int restartRows = 0) {
    jpeg_compress_struct record;
    jpeg_error_mgr error;
    // Set before jpeg_create_compress, which can itself report an error through it.
    record.err = jpeg_std_error(&error);
    error.error_exit = encoderErrorExit;
    jpeg_create_compress(&record);
    // Null and 0 make libjpeg allocate the buffer and grow it as needed. Both variables hold their
    // final values only after jpeg_finish_compress.
    unsigned char* stream = nullptr;
    unsigned long streamSize = 0;
    jpeg_mem_dest(&record, &stream, &streamSize);
    record.image_width = static_cast<JDIMENSION>(width);
    record.image_height = static_cast<JDIMENSION>(height);
    record.input_components = components;
    // jpeg_set_defaults derives the stored colour space and the sampling from this, so it has to
    // be set first. Two components end up as JCS_UNKNOWN and are stored without colour conversion.
    record.in_color_space = components == 1   ? JCS_GRAYSCALE
                            : components == 3 ? JCS_RGB
                            : components == 4 ? JCS_CMYK
                                              : JCS_UNKNOWN;
    jpeg_set_defaults(&record);
    jpeg_set_quality(&record, quality, TRUE);
    // After jpeg_set_defaults, which would clear the scan script that this call sets up.
    if (progressive) jpeg_simple_progression(&record);
    record.restart_in_rows = restartRows;
    if (script != nullptr) {
        // libjpeg keeps the pointer and does not copy the script, so the caller's array must live
        // until the stream is finished. Whether the stream is progressive then follows from the
        // script's coefficient ranges, not from the progressive argument.
        record.scan_info = script;
        record.num_scans = scans;
    }
    jpeg_start_compress(&record, TRUE);
    // A marker can be written only between jpeg_start_compress and the first row; the frame header
    // follows with the rows.
    if (!comment.empty()) {
        jpeg_write_marker(&record, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.data()),
                          static_cast<unsigned int>(comment.size()));
    }
    const int rowSize = width * components;
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter. With width 5 and
    // 3 components a row is 15 bytes, and row 2 starts at byte 30.
    while (record.next_scanline < record.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + record.next_scanline * rowSize);
        jpeg_write_scanlines(&record, &row, 1);
    }
    jpeg_finish_compress(&record);
    // Copied only after the finish, which flushes the last bytes. jpeg_destroy_compress does not
    // release the memory destination's buffer, hence the free.
    Bytes bytes(stream, stream + streamSize);
    jpeg_destroy_compress(&record);
    std::free(stream);
    return bytes;
}

bool referenceDecode(const Bytes& stream, DecodedJpeg& out) {
    jpeg_decompress_struct record;
    ReferenceError error;
    record.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = referenceErrorExit;
    error.manager.output_message = silentMessage;
    // Stands before the first libjpeg call that can fail, so any error lands here with the value
    // 1. The code jumped over holds no local with a destructor; the pixels belong to the caller's
    // out.
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&record);
        return false;
    }
    jpeg_create_decompress(&record);
    jpeg_mem_src(&record, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&record, TRUE);
    jpeg_start_decompress(&record);
    // The output size and component count are settled by jpeg_start_decompress, so they are read
    // only after it.
    out.width = static_cast<int>(record.output_width);
    out.height = static_cast<int>(record.output_height);
    out.components = record.output_components;
    const std::size_t rowSize = static_cast<std::size_t>(out.width) * out.components;
    out.pixels.assign(rowSize * out.height, 0);
    while (record.output_scanline < record.output_height) {
        JSAMPROW row = out.pixels.data() + record.output_scanline * rowSize;
        jpeg_read_scanlines(&record, &row, 1);
    }
    jpeg_finish_decompress(&record);
    jpeg_destroy_decompress(&record);
    return true;
}

}  // namespace

// Without the test support's calls: the fuzz targets' seed maker links these fixtures alone.
void writeBytes(const std::string& path, const Bytes& bytes) {
    // Binary keeps a 0x0A byte from becoming two bytes on Windows; trunc drops what a longer
    // earlier file held.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const std::string& path) {
    // Empty when missing, as the test support's readFile.
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator takes the bytes raw, where istream_iterator would skip those that look
    // like white space.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// first is a copy, so the caller's bytes stay unchanged and concat(a, a) works too.
Bytes concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The order of the pushes is the file layout: 3 single bytes, 2 + 2 + 1 for the map, 4 * 2 for
// origin and size, and 2 at the end make 18.
Bytes tgaHeader(const TgaFields& fields) {
    Bytes bytes{fields.identifierLength, fields.mapType, fields.imageType};
    put16(bytes, fields.mapFirst);
    put16(bytes, fields.mapLength);
    bytes.push_back(fields.mapEntryBits);
    put16(bytes, fields.xOrigin);
    put16(bytes, fields.yOrigin);
    put16(bytes, fields.width);
    put16(bytes, fields.height);
    bytes.push_back(fields.bits);
    bytes.push_back(fields.descriptor);
    return bytes;
}

// The fields are not checked against the data, so a header that disagrees with its bytes can be
// built too. No identifier is added: with a nonzero identifierLength the caller has to supply
// those bytes ahead of the map.
Bytes tgaFile(const TgaFields& fields, const Bytes& colourMap, const Bytes& pixels) {
    Bytes bytes = tgaHeader(fields);
    bytes.insert(bytes.end(), colourMap.begin(), colourMap.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

TgaFields colourMappedFields(std::uint16_t width, std::uint16_t height) {
    TgaFields fields;
    fields.mapType = 1;
    fields.imageType = 1;
    fields.mapLength = 256;
    fields.mapEntryBits = 24;
    fields.width = width;
    fields.height = height;
    fields.bits = 8;
    return fields;
}

// Entry 200 is 200, 55, 100. The first byte is the index itself, so no two entries are equal and a
// wrong index changes the colour.
Bytes rampColourMap() {
    Bytes map;
    for (int i = 0; i < 256; ++i) {
        map.push_back(static_cast<std::uint8_t>(i));
        map.push_back(static_cast<std::uint8_t>(255 - i));
        map.push_back(static_cast<std::uint8_t>(i / 2));
    }
    return map;
}

// Greedy, from left to right: at each pixel a repeat packet if the next one is equal, else a raw
// packet up to the next pair. One-byte pixels A A A B C C give 0x82 A, 0x00 B, 0x81 C. Empty input
// gives empty output, and bytes short of a whole pixel at the end are dropped.
Bytes runLengthEncoded(const Bytes& stored, int pixelBytes) {
    Bytes out;
    const std::size_t count = stored.size() / static_cast<std::size_t>(pixelBytes);
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&stored[a * pixelBytes], &stored[b * pixelBytes], pixelBytes) == 0;
    };
    std::size_t i = 0;
    while (i < count) {
        std::size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run)) ++run;
        if (run >= 2) {
            // The top bit marks a repeat and the low 7 bits hold the count less one, hence the
            // limit of 128. 200 equal pixels become 0xFF for 128 and 0xC7 for the other 72.
            out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            out.insert(out.end(), stored.begin() + i * pixelBytes,
                       stored.begin() + (i + 1) * pixelBytes);
            i += run;
            continue;
        }
        // The pixel at i is the last or differs from its successor, so it is raw in any case. The
        // packet then grows until the next pixel would start a pair, which is left to a repeat
        // packet.
        std::size_t raw = 1;
        while (i + raw < count && raw < 128 && !(i + raw + 1 < count && same(i + raw, i + raw + 1)))
            ++raw;
        out.push_back(static_cast<std::uint8_t>(raw - 1));
        out.insert(out.end(), stored.begin() + i * pixelBytes,
                   stored.begin() + (i + raw) * pixelBytes);
        i += raw;
    }
    return out;
}

Bytes simpleTga(int bits, std::uint8_t descriptor, int width, int height, const Bytes& pixels,
                bool mapped) {
    TgaFields fields = mapped ? colourMappedFields(static_cast<std::uint16_t>(width),
                                                   static_cast<std::uint16_t>(height))
                              : TgaFields{};
    fields.width = static_cast<std::uint16_t>(width);
    fields.height = static_cast<std::uint16_t>(height);
    fields.bits = static_cast<std::uint8_t>(bits);
    fields.descriptor = descriptor;
    // Only unmapped 8-bit files turn grey; a mapped one must keep type 1, and other depths keep
    // the default type 2.
    if (bits == 8 && !mapped) fields.imageType = 3;
    return tgaFile(fields, mapped ? rampColourMap() : Bytes{}, pixels);
}

std::uint8_t* heapBlock(const Bytes& bytes) {
    // malloc(0) may return null, so an empty input still gets one byte. The block has to be
    // released with std::free, not delete.
    auto* block = static_cast<std::uint8_t*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    return block;
}

Bytes testPattern(int width, int height, int components) {
    Bytes pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                // The sum is XORed with x * y and cut to its low 8 bits: x 2, y 1, c 1 gives 218 ^
                // 2 = 216.
                pixels.push_back(static_cast<std::uint8_t>((x * 37 + y * 91 + c * 53) ^ (x * y)));
            }
        }
    }
    return pixels;
}

Bytes encodeJpeg(const Bytes& pixels, int width, int height, int components, bool progressive,
                 int quality, const std::string& comment) {
    return compress(pixels, width, height, components, progressive, quality, nullptr, 0, comment);
}

Bytes encodeJpegWithScans(const Bytes& pixels, int width, int height, int scans) {
    std::vector<jpeg_scan_info> script;
    // Ss, Se, Ah and Al stay 0: the DC alone, at full precision. This range makes libjpeg write a
    // progressive stream although compress is called with progressive false.
    jpeg_scan_info dc{};
    dc.comps_in_scan = 3;
    for (int c = 0; c < 3; ++c) dc.component_index[c] = c;
    script.push_back(dc);
    // The AC scans are shared out over the three components as evenly as possible; each
    // component's bands cover coefficients 1 to 63 exactly once.
    const int acScans = scans - 1;
    // For 8 scans, 7 are AC: the components get 3, 2 and 2 bands. With 3 bands the ranges are
    // 1-21, 22-42 and 43-63; with 2 they are 1-31 and 32-63. Four scans give each component one
    // band, and 190 give each coefficient its own; beyond that a band would be empty.
    for (int c = 0; c < 3; ++c) {
        const int bands = acScans / 3 + (c < acScans % 3 ? 1 : 0);
        int start = 1;
        for (int b = 0; b < bands; ++b) {
            const int end = b == bands - 1 ? 63 : start + (63 - start + 1) / (bands - b) - 1;
            jpeg_scan_info ac{};
            // A progressive AC scan may hold only one component, so these scans cannot be
            // interleaved as the DC is.
            ac.comps_in_scan = 1;
            ac.component_index[0] = c;
            ac.Ss = start;
            ac.Se = end;
            script.push_back(ac);
            start = end + 1;
        }
    }
    return compress(pixels, width, height, 3, false, 90, script.data(),
                    static_cast<int>(script.size()), "");
}

// A row here is a row of MCUs. In a sequential 3-component stream with libjpeg's default chroma
// sampling that is 16 pixel rows, so 48 rows with restartRows 1 have two restart markers between
// their three MCU rows.
Bytes encodeJpegWithRestarts(const Bytes& pixels, int width, int height, int components,
                             int restartRows, bool progressive) {
    return compress(pixels, width, height, components, progressive, 90, nullptr, 0, "",
                    restartRows);
}

Bytes encodeJpegComponentScans(const Bytes& pixels, int width, int height) {
    std::vector<jpeg_scan_info> script;
    for (int c = 0; c < 3; ++c) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = 1;
        scan.component_index[0] = c;
        // With Ss 0 this is the full range 0 to 63, which keeps the stream sequential.
        scan.Se = 63;
        script.push_back(scan);
    }
    return compress(pixels, width, height, 3, false, 90, script.data(),
                    static_cast<int>(script.size()), "");
}

// After a refusal, a size or pixels set before the error may remain in the result, so ok has to be
// looked at first.
DecodedJpeg decodeJpeg(const Bytes& stream) {
    DecodedJpeg out;
    out.ok = referenceDecode(stream, out);
    return out;
}

Bytes jpegWithScansBehindAComment(int scans) {
    Bytes stream = encodeJpegWithScans(testPattern(16, 16, 3), 16, 16, scans);
    // Searches from the end. Behind the last scan header lies only coded data, where a 0xFF byte
    // is followed by 0 or a restart marker, so the first 0xFF 0xDA met is that header.
    std::size_t lastScan = stream.size() - 2;
    while (!(stream[lastScan] == 0xFF && stream[lastScan + 1] == 0xDA)) --lastScan;
    const Bytes comment = {0xFF, 0xFE, 0, 8, 0xFF, 0xDA, 0xFF, 0xDA};
    stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(lastScan), comment.begin(),
                  comment.end());
    return stream;
}

}  // namespace gamekit::testing
