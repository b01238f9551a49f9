// gamekit window: holds a top-level window on the desktop for as long as standard input stays
// open, and lists the windows of every process of the user. Text arguments are 8-bit: each
// byte is one unit, as everywhere in the framework.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "gamekit/platform/helpers.h"
#include "gamekit/platform/services.h"
#include "tools/arguments.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/host.h"

namespace gamekit::cli {

namespace {

constexpr std::uint32_t kHeldStyle = kStylePopup | kStyleVisible | kStyleCaption;

std::u16string widen(const char* text) {
    std::u16string wide(std::strlen(text), u'\0');
    toWide(text, wide.data());
    return wide;
}

// The units narrowed back to the bytes they were widened from (a unit above 0xFF, which no
// 8-bit text gives, as UTF-8), escaped as every name is shown, so that every window stays on
// one line of three fields.
std::string printable(const char16_t* text) {
    std::string out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char16_t u = text[i];
        if (u <= 0xFF) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Surrogates are written one by one: a listing, not a conversion.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return shownName(out);
}

std::string listingLine(const char16_t* className, const char16_t* title, long processId) {
    return printable(className) + "\t" + printable(title) + "\t" + std::to_string(processId) + "\n";
}

bool printWindow(const WindowListing& window, void*) {
    std::string line = listingLine(window.className, window.title, window.processId);
    std::fwrite(line.data(), 1, line.size(), stdout);
    return true;
}

const char kUnsafeDesktop[] =
    "cannot put a window on the desktop (is the folder of GAMEKIT_DESKTOP, or the "
    "default one, private to this user?)";

int hold(const char* classArgument, const char* titleArgument) {
    std::string error;
    const std::intptr_t waiting = startWaiting(&error);
    if (waiting < 0) return fail(error);

    std::u16string className = widen(classArgument);
    std::u16string title = widen(titleArgument);
    WindowClass windowClass = {
        .style = 0,
        .procedure = &defaultWindowProcedure,
        .classExtraBytes = 0,
        .windowExtraBytes = 0,
        .instance = nullptr,
        .icon = nullptr,
        .cursor = nullptr,
        .background = getStockObject(kWhiteBrush),
        .menuName = nullptr,
        .className = className.c_str(),
    };
    if (className.empty() || registerWindowClass(&windowClass) == 0) {
        stopWaiting(waiting);
        return fail("cannot register the class '" + std::string(classArgument) + "'");
    }
    WindowHandle window = createWindow(
        0, className.c_str(), title.c_str(), kHeldStyle, 0, 0, getSystemMetric(kMetricScreenWidth),
        getSystemMetric(kMetricScreenHeight), nullptr, nullptr, nullptr, nullptr);
    if (window == nullptr) {
        unregisterWindowClass(className.c_str(), nullptr);
        stopWaiting(waiting);
        return fail(kUnsafeDesktop);
    }
    showWindow(window, kShowNormal);
    // One line once the window is on the desktop, so that whoever started the hold can wait
    // for it.
    std::string line = listingLine(className.c_str(), title.c_str(), ownProcessId());
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);

    waitForEnd(waiting);
    destroyWindow(window);
    unregisterWindowClass(className.c_str(), nullptr);
    stopWaiting(waiting);
    return kExitOk;
}

int runHold(const Invocation& invocation) {
    return hold(invocation.operands[0].c_str(), invocation.operands[1].c_str());
}

int runList(const Invocation& invocation) {
    // A desktop that cannot be read is no empty one: the same refusal as hold's.
    if (!listWindows(&printWindow, nullptr)) return fail(kUnsafeDesktop);
    if (std::fflush(stdout) != 0)
        return invocation.failure("cannot write the list: " + errnoText());
    return kExitOk;
}

// clang-format off
const SubCommand kCommands[] = {
    {"hold", "CLASS TITLE", kHoldDescription,
     {}, 2, 2, &runHold},
    {"list", "",
     "CLASS<TAB>TITLE<TAB>PID of every top-level window of the user's\n"
     "programs; a backslash, tab, line break or other control character is\n"
     "shown escaped (\\t, \\n)",
     {}, 0, 0, &runList},
};
// clang-format on

}  // namespace

const Group kWindowGroup = {
    "window",
    "top-level windows on the desktop, as the launcher looks for them",
    kCommands,
    kDesktopNote,
};

}  // namespace gamekit::cli
