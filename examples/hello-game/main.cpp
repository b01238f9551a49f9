// hello-game: the smallest game on gamekit. It reads its settings (writing the defaults first
// when the file is missing), draws its title picture into a TGA file beside them, loads it back,
// writes it dithered into a 5-6-5 screen's pixels (screen.raw beside the settings) and turns it
// into the screen bitmap of a window of its own. Usage: hello-game [SETTINGS]
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <gamekit/image/bitmap.h>
#include <gamekit/image/convert.h>
#include <gamekit/image/image.h>
#include <gamekit/image/picture.h>
#include <gamekit/image/tga.h>
#include <gamekit/platform/services.h>
#include <gamekit/support/file.h>
#include <gamekit/support/ini.h>

namespace {

constexpr char kDefaultSettings[] = "hello.ini";
constexpr char kSection[] = "title";
constexpr char kDefaultPicture[] = "title.tga";
constexpr char kScreenFile[] = "screen.raw";
constexpr int kDefaultWidth = 8;
constexpr int kDefaultHeight = 5;
constexpr int kMaxSide = 1024;  // a title picture larger than any handheld's screen is a typo
// The INI store and the file layer take names of up to 255 characters.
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

struct Settings {
    std::string picture;  // a TGA file's name, in the settings file's folder
    int width = 0;
    int height = 0;
};

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Writes the default settings into a missing file; false when it cannot be written.
bool writeDefaults(const std::string& file) {
    return gamekit::setIniString(file.c_str(), kSection, "picture", kDefaultPicture) != 0 &&
           gamekit::setIniInt(file.c_str(), kSection, "width", kDefaultWidth) != 0 &&
           gamekit::setIniInt(file.c_str(), kSection, "height", kDefaultHeight) != 0;
}

// The settings; a missing one, or a size that is no number (0), takes the default. False after a
// message for a setting that the game cannot use.
bool readSettings(const std::string& file, Settings* settings) {
    // A copy of the game's own, which no later read of the store changes.
    if (!gamekit::readIniString(file.c_str(), kSection, "picture", &settings->picture) ||
        settings->picture.empty()) {
        settings->picture = kDefaultPicture;
    }
    settings->width = gamekit::getIniInt(file.c_str(), kSection, "width");
    if (settings->width == 0) settings->width = kDefaultWidth;
    settings->height = gamekit::getIniInt(file.c_str(), kSection, "height");
    if (settings->height == 0) settings->height = kDefaultHeight;

    if (settings->width < 0 || settings->width > kMaxSide || settings->height < 0 ||
        settings->height > kMaxSide) {
        fail("the title's width and height must be 1 to " + std::to_string(kMaxSide));
        return false;
    }
    // The game draws the picture itself, and only the TGA class writes files.
    if (!endsWith(settings->picture, ".tga")) {
        fail("the title picture must be a .tga file: " + settings->picture);
        return false;
    }
    return true;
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

// The picture as a 16-bit 5-6-5 screen holds it, dithered to those bits first (as `gamekit
// picture convert --dither 5,6,5 --layout rgb565` makes it), written into the file.
bool writeScreen(gamekit::Image& picture, const std::string& file) {
    const gamekit::PixelLayout& layout = gamekit::kLayoutRgb565;
    gamekit::PictureHandle dithered =
        gamekit::ditheredCopy(picture, -1, -1, gamekit::ditherBitsOf(layout));
    if (dithered == nullptr) return false;
    const int stride = dithered->width * layout.bytesPerPixel;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * dithered->height);
    if (dithered->convertPixels(pixels.data(), stride, layout, -1, -1) != gamekit::kImageDone) {
        return false;
    }
    return gamekit::writeWholeFileUnsynced(file.c_str(), pixels.data(),
                                           static_cast<std::int32_t>(pixels.size())) ==
           static_cast<std::int32_t>(pixels.size());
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
        std::fprintf(stderr, "usage: hello-game [SETTINGS]\n");
        return 2;
    }
    const std::filesystem::path settingsPath = argc == 2 ? argv[1] : kDefaultSettings;
    const std::string settingsName = handheldPath(settingsPath);
    if (settingsName.size() > kMaxNameLength) return fail("the settings file's path is too long");

    std::error_code error;
    if (!std::filesystem::exists(settingsPath, error)) {
        if (!writeDefaults(settingsName)) {
            return fail("cannot write the settings file " + settingsPath.string());
        }
        std::printf("settings written to %s\n", settingsPath.string().c_str());
    }
    Settings settings;
    const bool settingsRead = readSettings(settingsName, &settings);
    gamekit::releaseIniCache();
    if (!settingsRead) return 1;

    const std::string pictureName =
        handheldPath(std::filesystem::absolute(settingsPath).parent_path() / settings.picture);
    if (pictureName.size() > kMaxNameLength) return fail("the picture's path is too long");

    gamekit::TgaImage writer;
    const std::vector<std::uint8_t> pixels = drawTitle(settings.width, settings.height);
    // A negative height: the rows are given top row first.
    if (writer.saveFile(pictureName.c_str(), pixels.data(), 24, settings.width, -settings.height) !=
        gamekit::kImageDone) {
        return fail("cannot write " + pictureName);
    }

    // The handle frees the picture and whatever it loaded, whichever class it is.
    gamekit::PictureHandle picture = gamekit::loadPicture(pictureName.c_str());
    if (picture == nullptr) return fail("cannot load " + pictureName);
    std::printf("picture %s %dx%d, %d bits\n", settings.picture.c_str(), picture->width,
                picture->height, picture->bitsPerPixel);
    const int width = picture->width;
    const int height = picture->height < 0 ? -picture->height : picture->height;

    const std::string screenName =
        handheldPath(std::filesystem::absolute(settingsPath).parent_path() / kScreenFile);
    if (screenName.size() > kMaxNameLength) return fail("the screen file's path is too long");
    if (!writeScreen(*picture, screenName)) return fail("cannot write " + screenName);
    std::printf("5-6-5 screen %dx%d in %s\n", width, height, kScreenFile);
    picture.reset();

    return showTitle(pictureName, width, height) ? 0 : 1;
}
