// hello-game: the smallest game on gamekit. It draws its title picture into a TGA file, loads
// it back through the image layer and turns it into the screen bitmap of a window of its own.
// Usage: hello-game [FOLDER] (default: the current folder), where the picture is written.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/bitmap.h"
#include "image/image.h"
#include "image/tga.h"
#include "platform/services.h"

namespace {

constexpr int kPictureWidth = 8;
constexpr int kPictureHeight = 5;
// The framework's file layer takes names of up to 255 characters.
constexpr std::size_t kMaxNameLength = 255;

int fail(const std::string& message) {
    std::fprintf(stderr, "hello-game: %s\n", message.c_str());
    return 1;
}

// The framework speaks the handheld's paths: absolute, with backslashes.
std::string handheldPath(const std::filesystem::path& hostPath) {
    std::string path = std::filesystem::absolute(hostPath).lexically_normal().string();
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// A diagonal gradient, 24 bits a pixel (blue, green, red), top row first.
std::vector<std::uint8_t> drawTitle(int width, int height) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(255 * y / (height > 1 ? height - 1 : 1));
            pixel[1] = 128;
            pixel[2] = static_cast<std::uint8_t>(255 * x / (width > 1 ? width - 1 : 1));
        }
    }
    return pixels;
}

// The screen bitmap of the picture file on a hidden window of the game's own class; prints its
// size. False after a message on standard error.
bool showTitle(const std::string& pictureName, int width, int height) {
    static constexpr char16_t kClassName[] = u"hello-game";
    gamekit::WindowClass windowClass{};
    windowClass.procedure = gamekit::defaultWindowProcedure;
    windowClass.background = gamekit::getStockObject(gamekit::kWhiteBrush);
    windowClass.className = kClassName;
    if (gamekit::registerWindowClass(&windowClass) == 0) {
        fail("cannot register the window class");
        return false;
    }
    gamekit::WindowHandle window = gamekit::createWindow(
        0, kClassName, u"hello-game", 0, 0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
    bool shown = false;
    if (window == nullptr) {
        fail("cannot create the window");
    } else {
        // loadPictureBitmap has shown a message box when it gives null.
        gamekit::BitmapHandle bitmap = gamekit::loadPictureBitmap(window, pictureName.c_str());
        if (bitmap != nullptr) {
            // A 24-bit bitmap section of the picture's size, rows padded to 4 bytes.
            const int stride = (width * 3 + 3) / 4 * 4;
            std::printf("screen bitmap %dx%d, 24 bits, %d bytes a row\n", width, height, stride);
            gamekit::deleteObject(bitmap);
            shown = true;
        }
        gamekit::destroyWindow(window);
    }
    gamekit::unregisterWindowClass(kClassName, nullptr);
    return shown;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::fprintf(stderr, "usage: hello-game [FOLDER]\n");
        return 2;
    }
    const std::filesystem::path folder = argc == 2 ? argv[1] : ".";
    const std::string pictureName = handheldPath(folder / "title.tga");
    if (pictureName.size() > kMaxNameLength) return fail("the folder's path is too long");

    gamekit::TgaImage writer;
    const std::vector<std::uint8_t> pixels = drawTitle(kPictureWidth, kPictureHeight);
    // A negative height: the rows are given top row first.
    if (writer.saveFile(pictureName.c_str(), pixels.data(), 24, kPictureWidth, -kPictureHeight) !=
        gamekit::kDone) {
        return fail("cannot write " + pictureName);
    }

    std::unique_ptr<gamekit::Image> picture(gamekit::createImageForFile(pictureName.c_str()));
    if (picture == nullptr || picture->loadFile(pictureName.c_str()) != gamekit::kDone) {
        return fail("cannot load " + pictureName);
    }
    std::printf("picture %dx%d, %d bits\n", picture->width, picture->height, picture->bitsPerPixel);
    const int width = picture->width;
    const int height = picture->height < 0 ? -picture->height : picture->height;
    picture.reset();

    return showTitle(pictureName, width, height) ? 0 : 1;
}
