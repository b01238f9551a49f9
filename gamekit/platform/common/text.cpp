// The platform's UTF-16 text as host bytes (see common.h for the mapping and why), and a
// window's text handed out as the platform does.
#include <algorithm>
#include <cstring>

#include "gamekit/platform/common/common.h"

namespace gamekit::common {
namespace {

// hostText passes only values above 0xFF, so there is no one-byte form here. The branches write
// all but the last byte, and the shared final line adds the low six bits: 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
}

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string hostText(const char16_t* text) {
    std::string out;
    if (text == nullptr) return out;
    for (std::size_t i = 0; text[i] != 0; ++i) {
        char16_t u = text[i];
        if (u <= 0xFF) {
            out += static_cast<char>(u);
        } else if (isHighSurrogate(u) && isLowSurrogate(text[i + 1])) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
            // look ahead ends at the terminator at the latest, which is no low surrogate.
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                         (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            appendUtf8(out, c);
            // The low half is used up; without this step it would come round again as an unpaired
            // one.
            ++i;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    return out;
}

// Returns the units copied, without the terminator: five units into a capacity of 4 store three
// and a 0, and give 3.
std::int32_t copyText(const std::u16string& text, char16_t* buffer, std::int32_t capacity) {
    if (buffer == nullptr || capacity <= 0) return 0;
    std::size_t units = std::min(text.size(), static_cast<std::size_t>(capacity - 1));
    std::memcpy(buffer, text.data(), units * sizeof(char16_t));
    buffer[units] = 0;
    return static_cast<std::int32_t>(units);
}

}  // namespace gamekit::common
