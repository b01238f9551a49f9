// The demo game's title screen through the image layer: the picture's own pixels dithered,
// converted into the screen bitmap's layout, copied into a bitmap section, and saved as BMP.
#include "demo/title_screen.h"

#include <cstdlib>
#include <cstring>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/convert.h"
#include "gamekit/image/dither.h"
#include "gamekit/image/image.h"
#include "gamekit/image/tga.h"
#include "gamekit/platform/helpers.h"
#include "gamekit/platform/host_path.h"
#include "gamekit/support/file.h"

namespace gamekit::demo {
namespace {

// Far beyond any handheld screen; stops a picture that only claims a huge size before the
// buffer is allocated.
constexpr std::int64_t kMaxPictureBytes = std::int64_t{64} << 20;

std::int32_t magnitude(std::int32_t value) {
    return value < 0 ? -value : value;
}

}  // namespace

bool makeTitlePicture(const char* name, std::uint8_t* block, std::int32_t size,
                      std::int32_t redBits, std::int32_t greenBits, std::int32_t blueBits,
                      TitlePicture* result) {
    Image* picture = createImageForFile(name);
    if (picture == nullptr) {
        std::free(block);
        logMessage("%s: not a picture file (.tga or .jpg)\n", name);
        return false;
    }
    // A TgaImage keeps the file's bytes as its data; a JpegImage decodes them into its own.
    const bool takesBlock = dynamic_cast<TgaImage*>(picture) != nullptr;
    picture->loadMemory(block, size);
    if (!takesBlock) std::free(block);

    const std::int32_t width = magnitude(picture->width);
    const std::int32_t height = magnitude(picture->height);
    const std::int32_t stride = (3 * width + 3) & ~3;
    if (width == 0 || height == 0) {
        delete picture;
        logMessage("%s: the picture cannot be decoded\n", name);
        return false;
    }
    if (width > kMaxConversionSide || height > kMaxConversionSide ||
        std::int64_t{stride} * height > kMaxPictureBytes) {
        delete picture;
        logMessage("%s: the picture of %dx%d pixels is too large\n", name, width, height);
        return false;
    }
    // Zeroed, so the row padding that the conversion leaves alone is zero in every file.
    auto* pixels = static_cast<std::uint8_t*>(
        std::calloc(static_cast<std::size_t>(stride), static_cast<std::size_t>(height)));
    if (pixels == nullptr) {
        delete picture;
        logMessage("%s: no memory for a picture of %dx%d pixels\n", name, width, height);
        return false;
    }

    // The bit counts go by byte: a TGA pixel is blue, green, red; a JPEG pixel red, green, blue.
    if (takesBlock) {
        picture->ditherPixels(blueBits, greenBits, redBits);
    } else {
        picture->ditherPixels(redBits, greenBits, blueBits);
    }
    picture->convertPixels(pixels, 0, 3, stride, 8, 8, 8, 0, 16, 8, 0, 0, width, height);
    delete picture;
    // The pictures dither only their 24- and 32-bit pixels; this pass brings the others (grey,
    // 16-bit, colour-mapped) to the layout too, and leaves already dithered values as they are.
    ditherChannels(pixels, 3, stride, width, height, blueBits, greenBits, redBits);

    *result = {width, height, stride, pixels};
    return true;
}

bool makeTitleScreen(WindowHandle window, const TitlePicture& picture, TitleScreen* screen) {
    const std::uint32_t imageBytes =
        static_cast<std::uint32_t>(picture.stride) * static_cast<std::uint32_t>(picture.height);
    const BitmapInfoHeader header = {
        sizeof(BitmapInfoHeader), picture.width, -picture.height, 1, 24, 0, imageBytes, 0, 0, 0, 0};
    DeviceContext context = getDeviceContext(window);
    void* bits = nullptr;
    BitmapHandle bitmap = createDibSection(context, &header, kDibRgbColours, &bits, nullptr, 0);
    releaseDeviceContext(window, context);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) deleteObject(bitmap);
        return false;
    }
    std::memcpy(bits, picture.pixels, imageBytes);
    *screen = {bitmap, header, bits};
    return true;
}

bool writeBitmapFile(const char* name, const TitleScreen& screen) {
    return gamekit::writeBitmapFile(name, screen.header, screen.pixels);
}

std::string hostPathOf(const char* name) {
    std::string path;
    if (name[0] != '\\') {
        char folder[kModuleNameUnits];
        if (programFolderText(kModuleNameUnits, folder) == nullptr) return std::string();
        path = std::string(folder) + '\\' + name;
    } else {
        path = name;
    }
    return gamekit::hostPathOf(path.c_str());
}

}  // namespace gamekit::demo
