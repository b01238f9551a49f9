// The demo game, installed as install.dat beside the launcher: puts its window "game" on the
// desktop, makes its title screen from the picture in its pack, writes it as screen.bmp and
// stays the configured time, or until Escape is pressed in its window, the window is closed, or
// a request to end comes from outside (SIGTERM, SIGINT or SIGHUP; Ctrl+C on Windows). What it
// cannot find goes to gerr.log, and it goes on with defaults.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "demo/settings.h"
#include "demo/system.h"
#include "demo/title_screen.h"
#include "gamekit/platform/helpers.h"
#include "gamekit/platform/services.h"
#include "gamekit/support/file.h"
#include "gamekit/support/ini.h"
#include "gamekit/support/pack.h"

namespace gamekit::demo {
namespace {

constexpr char16_t kGameName[] = u"game";  // the class and the title the launcher looks for
constexpr char kSettingsFile[] = "game.ini";
constexpr char kPackFile[] = "data.pak";
constexpr char kScreenFile[] = "screen.bmp";
constexpr std::uint32_t kClassStyle =
    kClassVerticalRedraw | kClassHorizontalRedraw | kClassDoubleClicks;
constexpr std::uint32_t kWindowStyle = kStylePopup | kStyleVisible | kStyleCaption;
constexpr std::int32_t kNoPictureWidth = 200;  // the window's size without a title picture
constexpr std::int32_t kNoPictureHeight = 120;
constexpr std::int32_t kSliceMs = 100;  // how late a request to end may be taken

// Set once the window has gone: closed by the user, or by Escape.
bool windowGone = false;
const char* goneBecause = "";

// Escape closes the window as a close from the desktop does; the default procedure destroys
// a window that is asked to close.
std::intptr_t gameProcedure(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
    if (message == kMessageKeyDown && wParam == kKeyEscape) {
        goneBecause = "Escape";
        destroyWindow(window);
        return 0;
    }
    if (message == kMessageClose && !windowGone) goneBecause = "its window closed";
    if (message == kMessageDestroy) windowGone = true;
    return defaultWindowProcedure(window, message, wParam, lParam);
}

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    std::fputs("game: ", stdout);
    va_list values;
    va_start(values, format);
    std::vprintf(format, values);
    va_end(values);
    std::fputc('\n', stdout);
    // Standard output is often a pipe to whoever waits for these lines.
    std::fflush(stdout);
}

// Mounts the pack; false after a log line when it is missing or cannot be read at all.
bool mountGamePack(std::int32_t* problems) {
    FileHandle file = openFile(kPackFile, kModeRead);
    if (file == nullptr) {
        logMessage("%s: not found; no title picture\n", kPackFile);
        ++*problems;
        return false;
    }
    const std::int32_t mounted = mountOpenPack(kPackFile, file);
    if (mounted == kPackRefused) {
        closeFile(file);
        logMessage("%s: cannot be mounted; no title picture\n", kPackFile);
        ++*problems;
        return false;
    }
    if (mounted == kPackDamaged) {
        logMessage("%s: damaged; some of its files are left out\n", kPackFile);
        ++*problems;
    }
    return true;
}

// The title picture from the pack; false after a log line when there is none.
bool loadTitle(const GameSettings& settings, TitlePicture* picture, std::int32_t* problems) {
    ++*problems;  // until it has worked
    PackRecord* entry = findPackEntry(settings.title);
    if (entry == nullptr) {
        logMessage("%s: not found in %s; no title picture\n", settings.title, kPackFile);
        return false;
    }
    // A block of the picture's own: a TgaImage keeps and frees what it loads, which the shared
    // bytes of loadPackEntry must never be.
    std::uint8_t* block = nullptr;
    const std::int32_t size = readPackEntry(entry, &block);
    if (size < 0) {
        logMessage("%s: cannot be read from %s; no title picture\n", settings.title, kPackFile);
        return false;
    }
    if (!makeTitlePicture(settings.title, block, size, settings.redBits, settings.greenBits,
                          settings.blueBits, picture)) {
        return false;
    }
    --*problems;
    return true;
}

// Shows the picture in the window and writes it as screen.bmp; *screen keeps the bitmap,
// which the window shows until the game ends.
void showTitleScreen(WindowHandle window, const TitlePicture& picture, const GameSettings& settings,
                     TitleScreen* screen, std::int32_t* problems) {
    if (!makeTitleScreen(window, picture, screen)) {
        logMessage("no bitmap of %dx%d pixels for the title screen\n", picture.width,
                   picture.height);
        ++*problems;
        return;
    }
    setWindowBitmap(window, screen->bitmap);
    processWindowEvents(0);
    if (!writeBitmapFile(kScreenFile, *screen)) {
        const int error = lastWholeFileWrite().error;
        logMessage("%s: cannot be written: %s\n", kScreenFile,
                   error != 0 ? std::strerror(error) : "no memory for it");
        ++*problems;
        return;
    }
    say("title screen written to %s (%dx%d, colours %d-%d-%d)", hostPathOf(kScreenFile).c_str(),
        picture.width, picture.height, settings.redBits, settings.greenBits, settings.blueBits);
}

// Handles the window's messages until the time is up, the window has gone or a request to end
// has come; that request, or null.
const char* stay(std::int32_t seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!windowGone) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return nullptr;
        processWindowEvents(static_cast<std::int32_t>(left < kSliceMs ? left : kSliceMs));
        if (const char* request = takeEndingRequest(0)) return request;
    }
    return nullptr;
}

int play() {
    // Held from the start, so that a request that comes early waits and still ends the game
    // cleanly, with its window removed.
    holdEndingRequests();

    // The window goes on the desktop before anything is read: the launcher's guard is the
    // lookup of this window, so a second start finds it from the earliest moment on.
    WindowClass windowClass = {
        .style = kClassStyle,
        .procedure = &gameProcedure,
        .classExtraBytes = 0,
        .windowExtraBytes = 0,
        .instance = nullptr,
        .icon = nullptr,
        .cursor = nullptr,
        .background = getStockObject(kWhiteBrush),
        .menuName = nullptr,
        .className = kGameName,
    };
    const bool registered = registerWindowClass(&windowClass) != 0;
    std::int32_t width = kNoPictureWidth;
    std::int32_t height = kNoPictureHeight;
    windowSizeFor(kWindowStyle, &width, &height);
    WindowHandle window = registered
                              ? createWindow(0, kGameName, kGameName, kWindowStyle, 0, 0, width,
                                             height, nullptr, nullptr, nullptr, nullptr)
                              : nullptr;
    if (window == nullptr) {
        logMessage("the window \"game\" cannot be put on the desktop\n");
        std::fprintf(stderr, "game: the window \"game\" cannot be put on the desktop\n");
        if (registered) unregisterWindowClass(kGameName, nullptr);
        std::fflush(nullptr);
        return 1;
    }
    placeDialog(window);

    GameSettings settings;
    std::int32_t problems = readGameSettings(kSettingsFile, &settings);
    TitlePicture picture = {};
    const bool havePicture = mountGamePack(&problems) && loadTitle(settings, &picture, &problems);
    if (havePicture) {
        // The whole picture inside the window, placed again for it.
        width = picture.width;
        height = picture.height;
        windowSizeFor(kWindowStyle, &width, &height);
        moveWindow(window, 0, 0, width, height, true);
        placeDialog(window);
    }
    say("started as process %ld, staying %d s", processId(), settings.staySeconds);

    TitleScreen screen = {};
    if (havePicture) {
        showTitleScreen(window, picture, settings, &screen, &problems);
        std::free(picture.pixels);
    }
    if (problems > 0) say("see %s for what was missing or failed", hostPathOf("gerr.log").c_str());

    const char* request = stay(settings.staySeconds);
    if (request != nullptr) say("ending early on %s", request);
    if (windowGone) say("ending early: %s", goneBecause);

    if (screen.bitmap != nullptr) {
        if (!windowGone) setWindowBitmap(window, nullptr);
        deleteObject(screen.bitmap);
    }
    if (!windowGone) destroyWindow(window);
    unregisterWindowClass(kGameName, nullptr);
    unmountPack(kPackFile);
    releaseIniCache();
    std::fflush(nullptr);
    return 0;
}

}  // namespace
}  // namespace gamekit::demo

int main() {
    return gamekit::demo::play();
}
