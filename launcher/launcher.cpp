// The launcher's entry: a single-instance guard through the window of class "game" titled
// "game", then the start of install.dat from the program's folder.
#include "launcher/launcher.h"

#include <chrono>
#include <string_view>

#include "gamekit/platform/helpers.h"

namespace gamekit {
namespace {

constexpr char16_t kGameName[] = u"game";  // the class name and the title
constexpr char kGameFile[] = "install.dat";
// Two launchers started at once must not both find no window: the lookup and the marker are
// taken under this lock.
constexpr char16_t kStartLock[] = u"gamekit launcher start";
// A holder lets go as soon as its marker is up, so a wait this long means a launcher that is
// stopped or hangs: this one then goes on unguarded, as where the lock cannot be had at all.
constexpr std::int32_t kStartLockBoundMs = 5000;
constexpr std::uint32_t kClassStyle =
    kClassVerticalRedraw | kClassHorizontalRedraw | kClassDoubleClicks;
constexpr std::uint32_t kMarkerStyle = kStylePopup | kStyleCaption;  // not visible
constexpr std::int32_t kMarkerSide = 100;
// How long the marker waits for the game's own window at most, and how often it looks.
constexpr auto kMarkerBound = std::chrono::seconds(2);
constexpr std::int32_t kLookEveryMs = 10;

InstanceHandle programInstance = nullptr;
ProcessRecord gameProcess = {};

// Whether the game's own window of class and title "game" is there.
bool gameWindowShown(std::uint32_t processId) {
    struct Search {
        std::uint32_t processId;
        bool found;
    } search = {processId, false};
    listWindows(
        [](const WindowListing& window, void* context) {
            auto* search = static_cast<Search*>(context);
            const std::u16string_view name = kGameName;
            search->found = static_cast<std::uint32_t>(window.processId) == search->processId &&
                            window.className != nullptr && window.title != nullptr &&
                            name == window.className && name == window.title;
            return !search->found;
        },
        &search);
    return search.found;
}

// Keeps the marker until the game's window takes over the guard, the game has ended, or the
// bound has passed, whichever comes first: a game that never shows its window holds the
// launcher no longer than that.
void holdMarkerForTheGame() {
    const auto deadline = std::chrono::steady_clock::now() + kMarkerBound;
    while (!gameWindowShown(gameProcess.processId)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return;
        const std::int32_t wait =
            left < kLookEveryMs ? static_cast<std::int32_t>(left) : kLookEveryMs;
        if (waitForProcess(gameProcess.process, wait)) return;
    }
}

}  // namespace

std::int32_t launcherMain(InstanceHandle instance, InstanceHandle, const char16_t*, std::int32_t) {
    programInstance = instance;
    LockHandle startLock = acquireNamedLock(kStartLock, kStartLockBoundMs);
    if (findWindow(kGameName, kGameName) != nullptr) {
        releaseNamedLock(startLock);
        return 0;
    }

    WindowClass windowClass = {
        .style = kClassStyle,
        .procedure = &defaultWindowProcedure,
        .classExtraBytes = 0,
        .windowExtraBytes = 0,
        .instance = programInstance,
        .icon = nullptr,
        .cursor = nullptr,
        .background = getStockObject(kWhiteBrush),
        .menuName = nullptr,
        .className = kGameName,
    };
    registerWindowClass(&windowClass);
    WindowHandle marker = createWindow(0, kGameName, kGameName, kMarkerStyle, 0, 0, kMarkerSide,
                                       kMarkerSide, nullptr, nullptr, nullptr, nullptr);
    showWindow(marker, kShowHide);
    releaseNamedLock(startLock);

    const char16_t* gamePath = pathBesideProgram(kGameFile);
    if (!createProcess(gamePath, kGameCommandLine, nullptr, nullptr, false, 0, nullptr, nullptr,
                       nullptr, &gameProcess)) {
        // The marker and the class go with the process, which ends right after.
        reportError(kGameFile, "CreateProcess", kMessageBoxOk);
        return 0;
    }
    if (marker != nullptr) holdMarkerForTheGame();
    closeHandle(gameProcess.process);
    closeHandle(gameProcess.thread);
    if (marker != nullptr) destroyWindow(marker);
    unregisterWindowClass(kGameName, programInstance);
    return 0;
}

}  // namespace gamekit
