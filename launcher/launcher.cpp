// The launcher's entry: a single-instance guard through the window of class "game" titled
// "game", then the start of install.dat from the program's folder.
#include "launcher/launcher.h"

#include "gamekit/platform/helpers.h"

namespace gamekit {
namespace {

constexpr char16_t kGameName[] = u"game";  // the class name and the title
constexpr char kGameFile[] = "install.dat";
constexpr std::uint32_t kClassStyle =
    kClassVerticalRedraw | kClassHorizontalRedraw | kClassDoubleClicks;
constexpr std::uint32_t kMarkerStyle = kStylePopup | kStyleCaption;  // not visible
constexpr std::int32_t kMarkerSide = 100;

InstanceHandle programInstance = nullptr;
ProcessRecord gameProcess = {};

}  // namespace

std::int32_t launcherMain(InstanceHandle instance, InstanceHandle, const char16_t*, std::int32_t) {
    programInstance = instance;
    if (findWindow(kGameName, kGameName) != nullptr) return 0;

    WindowClass windowClass = {
        kClassStyle, &defaultWindowProcedure,     0,       0,        programInstance, nullptr,
        nullptr,     getStockObject(kWhiteBrush), nullptr, kGameName};
    registerWindowClass(&windowClass);
    WindowHandle marker = createWindow(0, kGameName, kGameName, kMarkerStyle, 0, 0, kMarkerSide,
                                       kMarkerSide, nullptr, nullptr, nullptr, nullptr);
    showWindow(marker, kShowHide);

    const char16_t* gamePath = pathBesideProgram(kGameFile);
    if (!createProcess(gamePath, kGameCommandLine, nullptr, nullptr, false, 0, nullptr, nullptr,
                       nullptr, &gameProcess)) {
        // The marker and the class go with the process, which ends right after.
        reportError(kGameFile, "CreateProcess", kMessageBoxOk);
        return 0;
    }
    closeHandle(gameProcess.process);
    closeHandle(gameProcess.thread);
    if (marker != nullptr) destroyWindow(marker);
    unregisterWindowClass(kGameName, programInstance);
    return 0;
}

}  // namespace gamekit
