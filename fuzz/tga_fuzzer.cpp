// Fuzz target for TGA pictures. The input is a TGA file; the layouts and bit counts of the
// pixel operations come from its last bytes, which the loader never reads as pixels of a
// well-formed file. Covers TgaImage::loadMemory's checks of the header, colour map and pixel
// data; copyRowsTo and palette; convertPixels and convertChannel through scaleThreeChannels,
// scaleIndexed and scaleOneChannel at fuzzed sizes, strides and fields (and sizes beyond the
// conversions' range); ditherPixels; saveFile of the loaded pixels and their reload with
// loadFile; and loadPictureBitmap on the same bytes as a ".tga" file.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/picture_checks.h"
#include "gamekit/image/tga.h"

namespace {

using gamekit::TgaImage;
using namespace gamekit::fuzz;

// A picture whose pixel data alone is larger than this is loaded but not worked on further.
constexpr std::size_t kMaxPixelBytes = 4 << 20;

std::size_t pixelBytes(const TgaImage& picture) {
    return static_cast<std::size_t>(picture.headerWidth()) *
           static_cast<std::size_t>(picture.headerHeight()) *
           static_cast<std::size_t>(picture.bitsPerPixel / 8);
}

void checkCopyRows(TgaImage& picture, FuzzedDataProvider& input) {
    const std::int32_t width = picture.headerWidth();
    const std::int32_t height = picture.headerHeight();
    const std::int32_t stride = width + input.ConsumeIntegralInRange(0, 5);
    const std::size_t size = static_cast<std::size_t>(height - 1) * stride + width;
    auto* rows = static_cast<std::uint8_t*>(std::malloc(size));
    FUZZ_CHECK(rows != nullptr);
    FUZZ_CHECK(picture.copyRowsTo(rows, 0, stride) == gamekit::kImageDone);
    touchBytes(rows, size);
    // Rows of width bytes, top row first whichever way the file stores them.
    const std::uint8_t* stored = picture.pixelStart();
    for (std::int32_t i = 0; i < height; ++i) {
        const std::int32_t row = picture.topRowFirst() ? i : height - 1 - i;
        FUZZ_CHECK(std::memcmp(rows + static_cast<std::size_t>(row) * stride,
                               stored + static_cast<std::size_t>(i) * width, width) == 0);
    }
    std::free(rows);
}

// The loaded pixels saved in the picture's own row order and loaded again come back the same.
void checkSaveAndReload(TgaImage& picture) {
    const std::string name = scratchName("saved.tga");
    const std::int32_t width = picture.headerWidth();
    const std::int32_t height = picture.headerHeight();
    const std::size_t bytes = pixelBytes(picture);
    std::vector<std::uint8_t> pixels(picture.pixelStart(), picture.pixelStart() + bytes);
    const std::int32_t savedHeight = picture.topRowFirst() ? -height : height;
    FUZZ_CHECK(picture.saveFile(name.c_str(), pixels.data(), picture.bitsPerPixel, width,
                                savedHeight) == gamekit::kImageDone);
    TgaImage reloaded;
    FUZZ_CHECK(reloaded.loadFile(name.c_str()) == gamekit::kImageDone);
    FUZZ_CHECK(reloaded.width == width && reloaded.height == height);
    FUZZ_CHECK(reloaded.bitsPerPixel == picture.bitsPerPixel);
    FUZZ_CHECK(reloaded.topRowFirst() == picture.topRowFirst());
    FUZZ_CHECK(!reloaded.colourMapped());
    FUZZ_CHECK(std::memcmp(reloaded.pixelStart(), pixels.data(), bytes) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x7FFFFFFF) return 0;
    FuzzedDataProvider input(data, size);
    TgaImage picture;
    // A block of exactly the input's size, as readWholeFile would give, taken over by the
    // picture.
    auto* block = static_cast<std::uint8_t*>(std::malloc(size > 0 ? size : 1));
    FUZZ_CHECK(block != nullptr);
    if (size > 0) std::memcpy(block, data, size);
    const std::int32_t status = picture.loadMemory(block, static_cast<std::int32_t>(size));
    FUZZ_CHECK(status == gamekit::kImageDone || status == gamekit::kImageFailed);
    if (status == gamekit::kImageFailed) {
        FUZZ_CHECK(picture.data == nullptr && picture.width == 0 && picture.height == 0);
        FUZZ_CHECK(picture.bitsPerPixel == 0);
        // The empty picture converts and dithers nothing.
        convertAtFuzzedLayouts(picture, input);
        ditherAndCheck(picture, PixelView{nullptr, 0, 0, 0}, DitherPromise::unchanged, input);
        checkScreenBitmap("input.tga", data, size, 0, 0);
        return 0;
    }
    FUZZ_CHECK(picture.data == block);
    FUZZ_CHECK(picture.width == picture.headerWidth() && picture.height == picture.headerHeight());
    FUZZ_CHECK(picture.width > 0 && picture.height > 0);
    const std::uint8_t* palette = picture.palette();
    FUZZ_CHECK(palette ==
               (picture.colourMapped() ? block + gamekit::kTgaHeaderBytes : gamekit::greyPalette));
    touchBytes(palette, gamekit::kPaletteBytes);
    const std::size_t bytes = pixelBytes(picture);
    touchBytes(picture.pixelStart(), bytes);
    if (bytes > kMaxPixelBytes) return 0;

    checkCopyRows(picture, input);
    convertAtFuzzedLayouts(picture, input);
    checkScreenBitmap("input.tga", data, size, picture.width, picture.height);

    const std::int32_t depth = picture.bitsPerPixel;
    const DitherPromise promise =
        depth == 24 || depth == 32 ? DitherPromise::reduces : DitherPromise::unchanged;
    const PixelView view = {const_cast<std::uint8_t*>(picture.pixelStart()), picture.headerWidth(),
                            picture.headerHeight(), depth / 8};
    ditherAndCheck(picture, view, promise, input);
    convertAtFuzzedLayouts(picture, input);
    checkSaveAndReload(picture);

    // A second load into the same picture frees the first block (LeakSanitizer watches).
    auto* again = static_cast<std::uint8_t*>(std::malloc(size));
    FUZZ_CHECK(again != nullptr);
    std::memcpy(again, data, size);
    FUZZ_CHECK(picture.loadMemory(again, static_cast<std::int32_t>(size)) == gamekit::kImageDone);
    return 0;
}
