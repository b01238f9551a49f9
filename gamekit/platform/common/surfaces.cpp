// The white stock brush, device contexts and bitmap sections as every backend keeps
// them: a context names its window, a bitmap section owns pixel memory of the size its
// header asks for.
// Backend-neutral: each backend checks its own windows and calls these.
#include <cstdlib>
#include <map>

#include "gamekit/platform/common/common.h"

namespace gamekit::common {
namespace {

// Far more than any picture of the handheld; a header that asks for more is refused.
constexpr std::uint64_t kMaxBitmapBytes = std::uint64_t{1} << 30;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;

struct BitmapRecord {
    BitmapInfoHeader header;
    void* pixels;
    std::size_t stride;
};

// Each context names its window; null is the screen's. Each bitmap owns its pixel memory.
std::map<std::uintptr_t, WindowHandle> contexts;
std::map<std::uintptr_t, BitmapRecord> bitmaps;

std::uintptr_t valueOf(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

bool isSupportedDepth(std::uint16_t bitCount, std::uint32_t compression) {
    switch (bitCount) {
        case 1:
        case 4:
        case 8:
        case 24:
            return compression == kCompressionNone;
        case 16:
        case 32:
            return compression == kCompressionNone || compression == kCompressionBitFields;
        default:
            return false;
    }
}

// The row size that the header asks for, padded to 4 bytes, and the pixel memory in all; 0
// when the header is unusable or asks for too much.
std::uint64_t bitmapBytes(const BitmapInfoHeader& header, std::uint64_t* stride) {
    if (header.size < sizeof(BitmapInfoHeader) || header.width <= 0 || header.height == 0 ||
        header.planes != 1 || !isSupportedDepth(header.bitCount, header.compression)) {
        return 0;
    }
    *stride = (static_cast<std::uint64_t>(header.width) * header.bitCount + 31) / 32 * 4;
    std::int64_t height = header.height;
    std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (*stride > kMaxBitmapBytes / rows) return 0;
    return *stride * rows;
}

}  // namespace

BrushHandle getStockObject(std::int32_t which) {
    static const std::uintptr_t whiteBrush = newHandleValue();
    return which == kWhiteBrush ? reinterpret_cast<BrushHandle>(whiteBrush) : nullptr;
}

DeviceContext newContext(WindowHandle window) {
    std::uintptr_t value = newHandleValue();
    contexts[value] = window;
    return reinterpret_cast<DeviceContext>(value);
}

std::int32_t releaseContext(WindowHandle window, DeviceContext context) {
    auto found = contexts.find(valueOf(context));
    if (found == contexts.end() || found->second != window) return 0;
    contexts.erase(found);
    return 1;
}

void dropContextsOf(WindowHandle window) {
    std::erase_if(contexts, [window](const auto& item) { return item.second == window; });
}

BitmapHandle newBitmap(DeviceContext context, const BitmapInfoHeader* header,
                       std::uint32_t colourUsage, void** bits, void* section,
                       std::uint32_t offset) {
    if (bits != nullptr) *bits = nullptr;
    // Plain RGB colours need no context, so null is accepted; a stale one is not.
    if (context != nullptr && contexts.count(valueOf(context)) == 0) return nullptr;
    if (header == nullptr || colourUsage != kDibRgbColours || section != nullptr || offset != 0) {
        return nullptr;
    }
    std::uint64_t stride = 0;
    std::uint64_t bytes = bitmapBytes(*header, &stride);
    if (bytes == 0) return nullptr;
    void* pixels = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (pixels == nullptr) return nullptr;
    std::uintptr_t value = newHandleValue();
    bitmaps[value] = BitmapRecord{*header, pixels, static_cast<std::size_t>(stride)};
    if (bits != nullptr) *bits = pixels;
    return reinterpret_cast<BitmapHandle>(value);
}

bool deleteBitmap(BitmapHandle bitmap) {
    auto found = bitmaps.find(valueOf(bitmap));
    if (found == bitmaps.end()) return false;
    std::free(found->second.pixels);
    bitmaps.erase(found);
    return true;
}

bool findBitmap(BitmapHandle bitmap, BitmapPixels* pixels) {
    auto found = bitmaps.find(valueOf(bitmap));
    if (found == bitmaps.end()) return false;
    if (pixels != nullptr) {
        *pixels = BitmapPixels{found->second.header,
                               static_cast<const unsigned char*>(found->second.pixels),
                               found->second.stride};
    }
    return true;
}

}  // namespace gamekit::common
