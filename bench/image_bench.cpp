// Speed of the image layer at a picture's own size, 1024 x 768: conversions, box scaling,
// dithering and JPEG decoding, each beside a reference of the same run (memcpy of the bytes
// that must move at least, or libjpeg's own decode) and, for the conversions, beside the
// portable kernels alone and the tests' step-by-step reference kernels. A case's label names
// its reference; scripts/bench.sh divides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>  // before jpeglib.h, which uses FILE and size_t
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "gamekit/image/convert.h"
#include "gamekit/image/jpeg.h"
#include "gamekit/image/simd/tiers.h"
#include "gamekit/image/tga.h"
#include "tests/image/oracle.h"

namespace gamekit {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture size is shared by both TGA pictures, the JPEG stream and the Layout constants, so a
// change here moves every case and every memcpy reference together.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A smooth picture with grain, like a photograph: gradients, a ripple and noise, so that
// dithering and JPEG coding meet the kind of values they meet in real pictures.
Bytes photoPixels(int width, int height, int components) {
    // The cast comes first, so the whole product is worked out in size_t rather than int.
    Bytes pixels(static_cast<std::size_t>(width) * height * components);
    // The seed is fixed, so two calls with the same arguments give the same bytes and runs can be
    // compared with each other.
    std::uint32_t noise = 12345;
    std::size_t at = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c) {
                noise = noise * 1664525u + 1013904223u;
                // The top four bits give 0 to 15, so the grain runs from -8 to 7.
                const int grain = static_cast<int>(noise >> 28) - 8;
                // The ripple steps by 4 every 8 pixels and runs from 0 to 60, each component three
                // steps ahead of the one before. At x = 16, y = 8, c = 1 it is (2 + 1 + 3) % 16 *
                // 4 = 24.
                const int ripple = ((x / 8 + y / 8 + 3 * c) % 16) * 4;
                // Component 0 rises across the picture, component 1 rises down it, and a third
                // stays at 128. A one-component picture, as made for the indexed TGA, has just the
                // ramp across.
                const int base = c == 0 ? x * 200 / width : c == 1 ? y * 220 / height : 128;
                // The clamp is needed at both ends: at width 1024 the sum can reach 199 + 60 + 7 =
                // 266, and it can fall to -8. Without it the cast would wrap bright values to dark
                // ones.
                pixels[at++] = static_cast<std::uint8_t>(std::clamp(base + ripple + grain, 0, 255));
            }
        }
    }
    return pixels;
}

// The photograph with saturated areas, as pictures with white backgrounds and blown
// highlights have: its top third white, its bottom right quarter brightened until most of it
// is 255 with grain just below, and a band of pure red across the middle.
Bytes saturatedPixels(int width, int height) {
    Bytes pixels = photoPixels(width, height, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel =
                &pixels[(std::size_t{static_cast<std::size_t>(y)} * width + x) * 3];
            if (y < height / 3) {
                pixel[0] = pixel[1] = pixel[2] = 255;
            } else if (y >= height / 2 && x >= width / 2) {
                for (int c = 0; c < 3; ++c) {
                    pixel[c] = static_cast<std::uint8_t>(std::min(pixel[c] + 150, 255));
                }
            } else if (y < height / 2 && y >= height / 3 + 16) {
                pixel[0] = 0;
                pixel[1] = 0;
                pixel[2] = 255;
            }
        }
    }
    return pixels;
}

// Writes the low byte first, as TGA header fields are stored: 1024 becomes 0x00, 0x04. The value
// must fit in 16 bits.
void put16(std::uint8_t* at, int value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// A loaded TGA picture of kWidth x kHeight: 24 bits stored bottom row first, or 8-bit indices
// into a colour map.
TgaImage* loadTga(bool indexed, bool saturated = false) {
    const int bytes = indexed ? 1 : 3;
    const int map = indexed ? kPaletteBytes : 0;
    const Bytes pixels =
        saturated ? saturatedPixels(kWidth, kHeight) : photoPixels(kWidth, kHeight, bytes);
    const std::size_t size = kTgaHeaderBytes + map + pixels.size();
    auto* block = static_cast<std::uint8_t*>(std::calloc(size, 1));
    block[1] = indexed ? 1 : 0;
    block[2] = indexed ? 1 : 2;
    if (indexed) {
        put16(block + 5, 256);
        block[7] = 24;
        std::uint32_t noise = 777;
        for (int k = 0; k < map; ++k) {
            noise = noise * 1664525u + 1013904223u;
            block[kTgaHeaderBytes + k] = static_cast<std::uint8_t>(noise >> 24);
        }
    }
    put16(block + 12, kWidth);
    put16(block + 14, kHeight);
    block[16] = static_cast<std::uint8_t>(8 * bytes);
    block[17] = 0x00;  // bottom row first
    std::memcpy(block + kTgaHeaderBytes + map, pixels.data(), pixels.size());
    auto* picture = new TgaImage;
    if (picture->loadMemory(block, static_cast<std::int32_t>(size)) != kImageDone) std::abort();
    return picture;
}

TgaImage& colourTga() {
    // Built on the first call and kept until the program ends. The conversion and dithering cases
    // share this one object, so whoever changes its pixels must put them back.
    static TgaImage* picture = loadTga(false);
    return *picture;
}

TgaImage& saturatedTga() {
    static TgaImage* picture = loadTga(false, true);
    return *picture;
}

TgaImage& indexedTga() {
    // Kept apart from the colour picture, so each is built only when a case that needs it runs.
    static TgaImage* picture = loadTga(true);
    return *picture;
}

// --- References --------------------------------------------------------------------------

void copyBytes(benchmark::State& state, std::size_t count) {
    // Both buffers are filled before the timing, so first use of their memory is not counted as
    // copying.
    Bytes from(count, 0x5A), to(count, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), count);
        // Nothing reads the copy, so without this and the clobber the compiler could drop the
        // memcpy and time an empty loop.
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    // Lets the library report bytes per second beside the time.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

std::string copyName(std::size_t count) {
    // Both the labels of the cases and the registered name of the reference come from here, so a
    // label always matches its reference exactly.
    return "reference/memcpy of " + std::to_string(count) + " bytes";
}

// --- Conversions -------------------------------------------------------------------------

// A destination layout: bytes a pixel, fields (bits, position) red, green, blue, and size.
struct Layout {
    int bytes;
    int bits[3];
    int positions[3];
    int width;
    int height;
    int stride() const {
        // 24-bit screen bitmap rows are 4-byte aligned; the sizes here need no padding.
        return bytes * width;
    }
    // Serves twice: as the size of the output buffer and, for cases measured against their
    // destination, as the byte count of the memcpy reference.
    std::size_t size() const { return static_cast<std::size_t>(stride()) * height; }
};

// Red sits at bit 16 and blue at bit 0, so in little-endian memory a pixel is stored as blue,
// green, red.
constexpr Layout kBitmap24 = {3, {8, 8, 8}, {16, 8, 0}, kWidth, kHeight};
// Red takes bits 11 to 15, green 5 to 10 and blue 0 to 4, which fill the two bytes of a pixel.
constexpr Layout kRgb565 = {2, {5, 6, 5}, {11, 5, 0}, kWidth, kHeight};

// Keeps the 24-bit fields and changes just the size, so a scaling case differs from the plain
// conversion in its dimensions alone. Sizes are whole numbers: 1024 / 3 gives 341.
Layout scaled(int width, int height) {
    Layout layout = kBitmap24;
    layout.width = width;
    layout.height = height;
    return layout;
}

void convertWithProduct(benchmark::State& state, TgaImage* picture, Layout layout) {
    // The buffer is made once, outside the loop, so the figures hold the conversion and not the
    // allocation.
    Bytes out(layout.size(), 0);
    for (auto _ : state) {
        // The three field widths go first and then the three positions, unlike the reference
        // kernels below, which take width and position in pairs.
        picture->convertPixels(out.data(), 0, layout.bytes, layout.stride(), layout.bits[0],
                               layout.bits[1], layout.bits[2], 0, layout.positions[0],
                               layout.positions[1], layout.positions[2], 0, layout.width,
                               layout.height);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The reference kernels with the source layout that TgaImage passes for its pictures.
void convertWithOracle(benchmark::State& state, TgaImage* picture, Layout layout) {
    Bytes out(layout.size(), 0);
    const std::uint8_t* pixels = picture->pixelStart();
    const int width = picture->headerWidth();
    // The kernels take the row order from the sign of the height: a picture stored bottom row
    // first is passed as a negative height, here -768.
    const int height = picture->topRowFirst() ? picture->headerHeight() : -picture->headerHeight();
    const bool indexed = picture->bitsPerPixel == 8;
    for (auto _ : state) {
        if (indexed) {
            // An indexed source needs the palette as well. Its row step equals its width, since an
            // index is one byte.
            oracle::scaleIndexed(out.data(), layout.bytes, layout.stride(), layout.bits[0],
                                 layout.positions[0], layout.bits[1], layout.positions[1],
                                 layout.bits[2], layout.positions[2], layout.width, layout.height,
                                 pixels, picture->palette(), width, width, height);
        } else {
            // After the pixels come the source's own layout: 3 bytes a pixel, 3 * width bytes a
            // row, then width and position of red (8, 16), green (8, 8) and blue (8, 0).
            oracle::scaleThreeChannels(out.data(), layout.bytes, layout.stride(), layout.bits[0],
                                       layout.positions[0], layout.bits[1], layout.positions[1],
                                       layout.bits[2], layout.positions[2], layout.width,
                                       layout.height, pixels, 3, 3 * width, 8, 16, 8, 8, 8, 0,
                                       width, height);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

struct ConversionCase {
    const char* name;
    bool indexed;
    Layout layout;
    // Set for the scaling cases, where the memcpy covers the source picture whatever the size of
    // the output.
    bool referenceIsSource;  // memcpy of the source's bytes, else of the destination's
    double target;           // the most the ratio may be on a vector tier; 0 for none
    double portableTarget;   // the same for the portable tier
};

// The target travels with the case's figures, for the table to set the ratio against.
void setTarget(benchmark::State& state, double target) {
    // With a target of 0 the counter is left out altogether, so such a case shows no target rather
    // than a target of zero.
    if (target > 0) state.counters["target"] = target;
}

// --- Dithering ---------------------------------------------------------------------------

void ditherTga(benchmark::State& state, TgaImage& picture) {
    const std::size_t size = std::size_t{3} * kWidth * kHeight;
    // Each pass starts from the same picture: a dithered one would take other branches.
    std::uint8_t* pixels = picture.data + (picture.pixelStart() - picture.data);
    const Bytes original(pixels, pixels + size);
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(pixels, original.data(), size);
        state.ResumeTiming();
        picture.ditherPixels(5, 6, 5);
        benchmark::ClobberMemory();
    }
    std::memcpy(pixels, original.data(), size);
}

// --- JPEG --------------------------------------------------------------------------------

void encoderErrorExit(j_common_ptr record) {
    (*record->err->output_message)(record);
    // libjpeg requires that error_exit does not return to it, so the message is printed and the
    // program ends. The libjpeg decoding reference uses this handler too.
    std::abort();
}

const Bytes& photoJpeg() {
    // The picture is encoded once, on the first call. All the JPEG cases then decode the same
    // bytes, so their times can be set against each other.
    static const Bytes stream = [] {
        const Bytes pixels = photoPixels(kWidth, kHeight, 3);
        jpeg_compress_struct record;
        jpeg_error_mgr error;
        // The error handler must be in place before the compressor is created, because creating it
        // can already report an error.
        record.err = jpeg_std_error(&error);
        error.error_exit = encoderErrorExit;
        jpeg_create_compress(&record);
        unsigned char* out = nullptr;
        unsigned long outSize = 0;
        // Given a null pointer and size 0, libjpeg allocates the buffer itself and grows it as
        // needed. The caller owns it and frees it below.
        jpeg_mem_dest(&record, &out, &outSize);
        record.image_width = kWidth;
        record.image_height = kHeight;
        record.input_components = 3;
        // Must be set before jpeg_set_defaults, which chooses the colour space of the file from
        // it.
        record.in_color_space = JCS_RGB;
        jpeg_set_defaults(&record);
        jpeg_set_quality(&record, 90, TRUE);
        jpeg_start_compress(&record, TRUE);
        while (record.next_scanline < record.image_height) {
            // The cast is there because libjpeg's row type is not const; the compressor just reads
            // the row. next_scanline is advanced by jpeg_write_scanlines, which ends the loop.
            auto* row =
                const_cast<JSAMPLE*>(&pixels[std::size_t{record.next_scanline} * 3 * kWidth]);
            jpeg_write_scanlines(&record, &row, 1);
        }
        // Writes out what is still buffered and sets the final out and outSize, so the bytes can
        // be copied only after this call.
        jpeg_finish_compress(&record);
        jpeg_destroy_compress(&record);
        Bytes bytes(out, out + outSize);
        std::free(out);
        return bytes;
    }();
    return stream;
}

void decodeWithProduct(benchmark::State& state) {
    // A copy, because loadMemory is handed a pointer to non-const bytes; the shared stream stays
    // untouched whatever happens to this one.
    Bytes stream = photoJpeg();
    // One object takes every pass, so from the second pass on loadMemory meets a picture that
    // already holds an image.
    JpegImage picture;
    for (auto _ : state) {
        if (picture.loadMemory(stream.data(), static_cast<std::int32_t>(stream.size())) !=
            kImageDone) {
            // The library requires the loop to be left after SkipWithError, hence the break.
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(picture.data);
        benchmark::ClobberMemory();
    }
}

// libjpeg's own decode with its default output settings, straight into a new block of the
// picture's size, as any decoder must fill one: a decompressor made and destroyed per decode.
void decodeWithLibjpeg(benchmark::State& state) {
    const Bytes& stream = photoJpeg();
    // Declared outside the loop, so the list of row pointers is allocated in the first pass and
    // reused after that.
    std::vector<JSAMPROW> rows;
    for (auto _ : state) {
        jpeg_decompress_struct record;
        jpeg_error_mgr error;
        record.err = jpeg_std_error(&error);
        error.error_exit = encoderErrorExit;
        jpeg_create_decompress(&record);
        jpeg_mem_src(&record, stream.data(), stream.size());
        jpeg_read_header(&record, TRUE);
        jpeg_start_decompress(&record);
        // output_width and output_components are valid only once jpeg_start_decompress has run, so
        // the block cannot be sized earlier. For this picture a row is 1024 * 3 = 3072 bytes.
        const std::size_t rowSize = std::size_t{record.output_width} * record.output_components;
        auto* pixels = static_cast<std::uint8_t*>(std::malloc(rowSize * record.output_height));
        rows.resize(record.output_height);
        for (std::size_t r = 0; r < rows.size(); ++r) rows[r] = pixels + r * rowSize;
        // A call may deliver fewer rows than asked for, so each pass goes on from output_scanline
        // until all rows are in.
        while (record.output_scanline < record.output_height) {
            jpeg_read_scanlines(&record, rows.data() + record.output_scanline,
                                record.output_height - record.output_scanline);
        }
        jpeg_finish_decompress(&record);
        jpeg_destroy_decompress(&record);
        benchmark::DoNotOptimize(pixels);
        benchmark::ClobberMemory();
        // Allocation and release both lie inside the timing, so the cost of a new block is part of
        // this reference.
        std::free(pixels);
    }
}

// A screen bitmap's rows of a JPEG picture: decoded straight into them as blue, green, red
// (the way loadPictureBitmap takes), or loaded and then converted into them (the way before).
// The rows are a new block each time, as a new bitmap's are.
std::uint8_t* newBitmapRows(void* context, std::int32_t width, std::int32_t height,
                            std::size_t* stride) {
    *stride = (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    auto* rows =
        static_cast<std::uint8_t*>(std::malloc(*stride * static_cast<std::size_t>(height)));
    *static_cast<std::uint8_t**>(context) = rows;
    // The block is also stored through context, so the caller can free it even when the decode
    // fails after this point.
    return rows;
}

void bitmapRowsStraight(benchmark::State& state) {
    const Bytes& stream = photoJpeg();
    for (auto _ : state) {
        // Reset for each pass: if decoding fails before the rows are asked for, the free below
        // gets a null pointer, which does nothing.
        std::uint8_t* rows = nullptr;
        std::int32_t width = 0;
        std::int32_t height = 0;
        if (decodeJpegAsBgr(stream.data(), static_cast<std::int32_t>(stream.size()),
                            BgrRowsTarget{&newBitmapRows, &rows}, &width, &height) != kImageDone) {
            state.SkipWithError("the picture did not decode");
            std::free(rows);
            break;
        }
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
        std::free(rows);
    }
}

void bitmapRowsByConversion(benchmark::State& state) {
    Bytes stream = photoJpeg();
    for (auto _ : state) {
        // Made anew in each pass, unlike in decodeWithProduct, so its construction and destruction
        // count in the time.
        JpegImage picture;
        if (picture.loadMemory(stream.data(), static_cast<std::int32_t>(stream.size())) !=
            kImageDone) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        // The same rounding as in newBitmapRows, so both ways fill rows of the same layout.
        const std::size_t stride =
            (3 * static_cast<std::size_t>(picture.width) + 3) & ~std::size_t{3};
        auto* rows = static_cast<std::uint8_t*>(
            std::calloc(stride * static_cast<std::size_t>(picture.height), 1));
        // The fields are those of kBitmap24, 8 bits each at 16, 8 and 0, which gives the blue,
        // green, red order of the straight decode.
        picture.convertPixels(rows, 0, 3, static_cast<std::int32_t>(stride), 8, 8, 8, 0, 16, 8, 0,
                              0, picture.width, picture.height);
        benchmark::DoNotOptimize(rows);
        benchmark::ClobberMemory();
        std::free(rows);
    }
}

// --- Registration ------------------------------------------------------------------------

void registerAll() {
    const std::size_t colourBytes = std::size_t{3} * kWidth * kHeight;
    const ConversionCase cases[] = {
        {"24-bit TGA bottom up to 24-bit bitmap layout", false, kBitmap24, false, 1.5, 1.5},
        {"24-bit TGA bottom up to 5-6-5", false, kRgb565, false, 3, 6},
        {"8-bit colour-mapped TGA to 24 bits", true, kBitmap24, false, 5, 5},
        {"shrink by 2 both directions", false, scaled(kWidth / 2, kHeight / 2), true, 3, 6},
        {"shrink by 3 both directions", false, scaled(kWidth / 3, kHeight / 3), true, 6, 8},
        {"shrink by 4 both directions", false, scaled(kWidth / 4, kHeight / 4), true, 0, 0},
        {"shrink by 2 across only", false, scaled(kWidth / 2, kHeight), true, 0, 0},
        {"enlarge by 2 both directions", false, scaled(kWidth * 2, kHeight * 2), true, 8, 12},
    };
    std::vector<std::size_t> references;
    for (const ConversionCase& c : cases) {
        const std::size_t copied =
            c.referenceIsSource ? (c.indexed ? colourBytes / 3 : colourBytes) : c.layout.size();
        if (std::find(references.begin(), references.end(), copied) == references.end()) {
            references.push_back(copied);
        }
        const std::string reference = copyName(copied);
        const Layout layout = c.layout;
        const bool indexed = c.indexed;
        // convert/ is the tier in use (the best, or as $GAMEKIT_SIMD caps it); then each tier
        // the processor has, by name.
        const SimdTier inUse = simdTierInUse();
        const double target = inUse == SimdTier::portable ? c.portableTarget : c.target;
        benchmark::RegisterBenchmark((std::string("convert/") + c.name).c_str(),
                                     [layout, indexed, reference, target](benchmark::State& state) {
                                         state.SetLabel(reference);
                                         setTarget(state, target);
                                         convertWithProduct(
                                             state, indexed ? &indexedTga() : &colourTga(), layout);
                                     })
            ->Unit(benchmark::kMicrosecond);
        for (const SimdTier tier : kSimdTiers) {
            if (!simdTierAvailable(tier)) continue;
            const double goal = tier == SimdTier::portable ? c.portableTarget : c.target;
            benchmark::RegisterBenchmark(
                (std::string(simdTierName(tier)) + "/" + c.name).c_str(),
                [layout, indexed, reference, tier, inUse, goal](benchmark::State& state) {
                    state.SetLabel(reference);
                    setTarget(state, goal);
                    useSimdTier(tier);
                    convertWithProduct(state, indexed ? &indexedTga() : &colourTga(), layout);
                    useSimdTier(inUse);
                })
                ->Unit(benchmark::kMicrosecond);
        }
        benchmark::RegisterBenchmark((std::string("oracle/") + c.name).c_str(),
                                     [layout, indexed, reference](benchmark::State& state) {
                                         state.SetLabel(reference);
                                         convertWithOracle(
                                             state, indexed ? &indexedTga() : &colourTga(), layout);
                                     })
            ->Unit(benchmark::kMicrosecond);
    }
    // dither/ is the tier in use, then each tier the processor has, as for the conversions; on
    // the photograph, and on it with saturated areas, where pixels clamp.
    struct DitherCase {
        const char* name;
        TgaImage& (*picture)();
        double target;  // on a vector tier
        double portableTarget;
    };
    const DitherCase ditherCases[] = {
        {"ditherPixels (5, 6, 5) on 24-bit TGA", colourTga, 20, 25},
        {"ditherPixels (5, 6, 5) on 24-bit TGA with saturated areas", saturatedTga, 14, 25},
    };
    for (const DitherCase& d : ditherCases) {
        const auto goalOf = [d](SimdTier tier) {
            return tier == SimdTier::portable ? d.portableTarget : d.target;
        };
        const double ditherTarget = goalOf(simdTierInUse());
        const auto picture = d.picture;
        benchmark::RegisterBenchmark((std::string("dither/") + d.name).c_str(),
                                     [colourBytes, ditherTarget, picture](benchmark::State& state) {
                                         state.SetLabel(copyName(colourBytes));
                                         setTarget(state, ditherTarget);
                                         ditherTga(state, picture());
                                     })
            ->Unit(benchmark::kMicrosecond);
        for (const SimdTier tier : kSimdTiers) {
            if (!simdTierAvailable(tier)) continue;
            const SimdTier inUse = simdTierInUse();
            const double goal = goalOf(tier);
            benchmark::RegisterBenchmark(
                (std::string(simdTierName(tier)) + "/" + d.name).c_str(),
                [colourBytes, tier, inUse, goal, picture](benchmark::State& state) {
                    state.SetLabel(copyName(colourBytes));
                    setTarget(state, goal);
                    useSimdTier(tier);
                    ditherTga(state, picture());
                    useSimdTier(inUse);
                })
                ->Unit(benchmark::kMicrosecond);
        }
    }
    benchmark::RegisterBenchmark("jpeg/loadMemory of a colour JPEG", [](benchmark::State& state) {
        state.SetLabel("reference/libjpeg decode into a new block");
        setTarget(state, 1.05);
        decodeWithProduct(state);
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("jpeg/JPEG to bitmap rows, decoded straight as blue, green, red",
                                 [](benchmark::State& state) {
                                     state.SetLabel("reference/libjpeg decode into a new block");
                                     setTarget(state, 1.05);
                                     bitmapRowsStraight(state);
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("jpeg/JPEG to bitmap rows, loaded then converted",
                                 [](benchmark::State& state) {
                                     state.SetLabel("reference/libjpeg decode into a new block");
                                     bitmapRowsByConversion(state);
                                 })
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("reference/libjpeg decode into a new block", decodeWithLibjpeg)
        ->Unit(benchmark::kMicrosecond);
    for (const std::size_t count : references) {
        benchmark::RegisterBenchmark(copyName(count).c_str(), [count](benchmark::State& state) {
            copyBytes(state, count);
        })->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace
}  // namespace gamekit

int main(int argc, char** argv) {
    // Takes the library's own options out of argv. What is left is unknown, and the check below
    // ends the program with 1 before anything is registered.
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("simd tier in use",
                                gamekit::simdTierName(gamekit::simdTierInUse()));
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Must come before the run, which sees only what has been registered by then.
    gamekit::registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
