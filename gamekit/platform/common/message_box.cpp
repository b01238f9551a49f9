// The message box as every backend reads its type: the buttons of each type
// and the default one, and the box where none can be shown, a line on standard error.
#include <cstdio>
#include <iterator>
#include <string>

#include "gamekit/platform/common/common.h"

namespace gamekit::common {
namespace {

constexpr BoxButtons kBoxButtons[] = {
    {1, {1}},        // OK
    {2, {1, 2}},     // OK, Cancel
    {3, {3, 4, 5}},  // Abort, Retry, Ignore
    {3, {6, 7, 2}},  // Yes, No, Cancel
    {2, {6, 7}},     // Yes, No
    {2, {4, 2}},     // Retry, Cancel
};

}  // namespace

const BoxButtons& boxButtonsOf(std::uint32_t type) {
    std::uint32_t kind = type & 0xF;
    return kBoxButtons[kind < std::size(kBoxButtons) ? kind : 0];
}

int defaultButtonOf(std::uint32_t type) {
    int defaultButton = static_cast<int>((type >> 8) & 0xF);
    return defaultButton < boxButtonsOf(type).count ? defaultButton : 0;
}

std::int32_t printMessageBox(WindowHandle, const char16_t* text, const char16_t* caption,
                             std::uint32_t type) {
    std::string line = hostText(caption) + ": " + hostText(text) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    // Answered as if the user had pressed the default button.
    return boxButtonsOf(type).ids[defaultButtonOf(type)];
}

}  // namespace gamekit::common
