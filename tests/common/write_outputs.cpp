// Writes one file of each kind that the support and image layers write, beside itself: a
// settings file, a TGA picture of each depth, the same picture converted and dithered to 5-6-5,
// and a screen bitmap. Built for every target, so that a script can compare the files of two
// builds byte for byte. Exit status 0 when every file was written.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "gamekit/image/bitmap.h"
#include "gamekit/image/tga.h"
#include "gamekit/platform/services.h"
#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"

namespace {

constexpr std::int32_t kWidth = 13;  // odd, so that rows of 3-byte pixels are padded
constexpr std::int32_t kHeight = 7;

// A picture whose every pixel differs from its neighbours, blue, green, red in each pixel.
std::vector<std::uint8_t> pattern(std::int32_t bytesPerPixel) {
    std::vector<std::uint8_t> pixels;
    for (std::int32_t y = 0; y < kHeight; ++y) {
        for (std::int32_t x = 0; x < kWidth; ++x) {
            for (std::int32_t c = 0; c < bytesPerPixel; ++c) {
                pixels.push_back(static_cast<std::uint8_t>(x * 19 + y * 37 + c * 71));
            }
        }
    }
    return pixels;
}

bool fail(const char* what) {
    std::fprintf(stderr, "write_outputs: %s\n", what);
    return false;
}

bool writeSettings() {
    return (gamekit::setIniString("settings.ini", "screen", "layout", "5-6-5") != 0 &&
            gamekit::setIniInt("settings.ini", "screen", "width", 240) != 0 &&
            gamekit::setIniFloat("settings.ini", "game", "speed", 0.1f) != 0 &&
            gamekit::setIniString("settings.ini", "Game", "Title", "title.tga") != 0) ||
           fail("settings.ini");
}

bool writePictures() {
    gamekit::TgaImage picture;
    const auto pixels24 = pattern(3);
    const auto pixels32 = pattern(4);
    if (picture.saveFile("picture24.tga", pixels24.data(), 24, kWidth, kHeight) !=
            gamekit::kImageDone ||
        picture.saveFile("picture32.tga", pixels32.data(), 32, kWidth, kHeight) !=
            gamekit::kImageDone) {
        return fail("picture24.tga, picture32.tga");
    }
    gamekit::TgaImage loaded;
    if (loaded.loadFile("picture24.tga") != gamekit::kImageDone)
        return fail("picture24.tga: not read back");
    loaded.ditherPixels(5, 6, 5);
    std::vector<std::uint8_t> converted(static_cast<std::size_t>(kWidth * kHeight * 2), 0);
    if (loaded.convertPixels(converted.data(), 0, 2, kWidth * 2, 5, 6, 5, 0, 11, 5, 0, 0, kWidth,
                             kHeight) != gamekit::kImageDone ||
        gamekit::writeWholeFile("dithered565.raw", converted.data(),
                                static_cast<std::int32_t>(converted.size())) !=
            static_cast<std::int32_t>(converted.size())) {
        return fail("dithered565.raw");
    }
    return true;
}

bool writeScreenBitmap() {
    gamekit::BitmapInfoHeader header = {};
    void* pixels = nullptr;
    gamekit::BitmapHandle bitmap =
        gamekit::loadPictureBitmapWithPixels(nullptr, "picture24.tga", &header, &pixels);
    if (bitmap == nullptr) return fail("no bitmap of picture24.tga");
    const bool written = gamekit::writeBitmapFile("screen.bmp", header, pixels);
    gamekit::deleteObject(bitmap);
    return written || fail("screen.bmp");
}

}  // namespace

int main() {
    const bool settings = writeSettings();
    const bool pictures = writePictures();
    const bool bitmap = pictures && writeScreenBitmap();
    gamekit::releaseIniCache();
    return settings && pictures && bitmap ? 0 : 1;
}
