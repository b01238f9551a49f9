// Fuzz target for JPEG pictures. The input is a JPEG stream; the layouts and bit counts of the
// pixel operations come from its last bytes (behind the end-of-image marker of a well-formed
// stream, where the decoder does not look). Covers JpegImage::loadMemory with its memory source
// (cut streams, skips beyond the end), its error exit and its bounds on the decoded size and the
// number of scans; convertPixels and convertChannel at fuzzed layouts; ditherPixels; and
// loadPictureBitmap on the same bytes as a ".jpg" file. Pictures between kMaxConvertedPixels
// and the decoder's own bound are skipped, so that the time goes to parsing.
#include <csetjmp>
#include <cstdio>  // before jpeglib.h
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "gamekit/image/jpeg.h"

namespace {

using gamekit::JpegImage;
using namespace gamekit::fuzz;

struct QuietError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void quietErrorExit(j_common_ptr record) {
    std::longjmp(reinterpret_cast<QuietError*>(record->err)->jump, 1);
}

void quietMessage(j_common_ptr) {}

struct Announced {
    bool read = false;
    std::int64_t pixels = 0;
    std::int64_t samples = 0;
};

// What the stream's frame header announces, read by libjpeg directly (its own memory source),
// before the picture class sees the stream.
Announced announcedSize(const std::uint8_t* data, std::size_t size) {
    Announced announced;
    jpeg_decompress_struct record;
    QuietError error;
    record.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = quietErrorExit;
    error.manager.output_message = quietMessage;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&record);
        return Announced{};
    }
    jpeg_create_decompress(&record);
    jpeg_mem_src(&record, data, static_cast<unsigned long>(size));
    jpeg_read_header(&record, TRUE);
    announced.read = true;
    announced.pixels = std::int64_t{record.image_width} * record.image_height;
    announced.samples = announced.pixels * record.num_components;
    jpeg_destroy_decompress(&record);
    return announced;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0 || size > 0x7FFFFFFF) return 0;
    const Announced announced = announcedSize(data, size);
    const bool refusedBySize = announced.read && announced.samples > gamekit::kMaxJpegSamples;
    if (announced.read && !refusedBySize && announced.pixels > kMaxConvertedPixels) return 0;

    FuzzedDataProvider input(data, size);
    // A block of exactly the input's size, so that a read beyond it shows.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size));
    FUZZ_CHECK(block != nullptr);
    std::memcpy(block, data, size);
    JpegImage picture;
    const std::int32_t status = picture.loadMemory(block, static_cast<std::int32_t>(size));
    // The block stays the caller's and is only read.
    FUZZ_CHECK(std::memcmp(block, data, size) == 0);
    std::free(block);
    FUZZ_CHECK(status == gamekit::kImageDone || status == gamekit::kImageFailed);
    if (refusedBySize) FUZZ_CHECK(status == gamekit::kImageFailed && picture.data == nullptr);
    if (status == gamekit::kImageDone) {
        FUZZ_CHECK(picture.data != nullptr && picture.width > 0 && picture.height > 0);
    }
    if (picture.data == nullptr) {
        // A failure before the size was known leaves the new picture's fields as they were.
        FUZZ_CHECK(status == gamekit::kImageFailed);
        FUZZ_CHECK(picture.width == 0 && picture.height == 0 && picture.bitsPerPixel == 0);
    } else {
        const std::int32_t depth = picture.bitsPerPixel;
        FUZZ_CHECK(depth == 8 || depth == 24 || depth == 32);
        FUZZ_CHECK(std::int64_t{picture.width} * picture.height * (depth / 8) <=
                   gamekit::kMaxJpegSamples);
        touchBytes(picture.data, static_cast<std::size_t>(picture.width) * picture.height *
                                     static_cast<std::size_t>(depth / 8));
    }

    convertAtFuzzedLayouts(picture, input);
    const std::int32_t depth = picture.bitsPerPixel;
    const DitherPromise promise = picture.data == nullptr || depth == 8 ? DitherPromise::unchanged
                                  : depth == 24                         ? DitherPromise::reduces
                                                                        : DitherPromise::open;
    const PixelView view = {picture.data, picture.width, picture.height, depth / 8};
    ditherAndCheck(picture, view, promise, input);
    convertAtFuzzedLayouts(picture, input);
    checkScreenBitmap("input.jpg", data, size, picture.width, picture.height);
    return 0;
}
