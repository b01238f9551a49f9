// Window properties of the X11 backend: the platform's UTF-16 text as Latin-1 (STRING) and
// UTF-8 (UTF8_STRING) property values, titles, classes, hints and the owner's process id. The
// framework's text is 8-bit widened to units, so each unit up to 0xFF is the Latin-1
// character of that number.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

// Titles and classes longer than this are cut when read; far beyond any window's.
constexpr long kMaxPropertyLongs = 16384;

bool isHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

void appendUnits(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    }
}

}  // namespace

std::string latin1Of(const std::u16string& text) {
    std::string out;
    for (char16_t u : text) out += u <= 0xFF ? static_cast<char>(u) : '?';
    return out;
}

std::string utf8Of(const std::u16string& text) {
    // Units up to 0xFF as Latin-1 code points; the rest as UTF-16 (a lone surrogate as
    // U+FFFD), the mapping of common::hostText for those.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char16_t u = text[i];
        if (u < 0x80) {
            out += static_cast<char>(u);
        } else if (u <= 0xFF) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            std::u16string rest(1, u);
            if (isHighSurrogate(u) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
                rest += text[++i];
            }
            out += common::hostText(rest.c_str());
        }
    }
    return out;
}

std::u16string fromUtf8(const std::string& text) {
    // A byte that starts no valid character gives U+FFFD, and reading goes on after it.
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t c = lead;
        char32_t least = 0;
        bool valid = true;
        if (lead < 0x80) {
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1, c = lead & 0x1F, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2, c = lead & 0x0F, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3, c = lead & 0x07, least = 0x10000;
        } else {
            valid = false;
        }
        if (valid && text.size() - i <= extra) valid = false;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        if (!valid) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        appendUnits(out, c);
        i += extra + 1;
    }
    return out;
}

std::u16string fromLatin1(const std::string& text) {
    std::u16string out;
    for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return out;
}

bool readTextProperty(Window window, Atom property, std::string* bytes, Atom* type) {
    Display* d = display();
    if (d == nullptr || window == None) return false;
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap;
    int status =
        xlib.getWindowProperty(d, window, property, 0, kMaxPropertyLongs, False, AnyPropertyType,
                               &actualType, &format, &items, &after, &data);
    bool ok = status == Success && !trap.failedAfterReply() && actualType != None && format == 8;
    if (ok) {
        bytes->assign(reinterpret_cast<const char*>(data), items);
        if (type != nullptr) *type = actualType;
    }
    if (data != nullptr) xlib.free(data);
    return ok;
}

bool readTitle(Window window, std::u16string* title) {
    std::string bytes;
    Atom type = None;
    if (readTextProperty(window, atoms().netWmName, &bytes, &type) && type == atoms().utf8String) {
        *title = fromUtf8(bytes);
        return true;
    }
    if (!readTextProperty(window, XA_WM_NAME, &bytes, &type)) return false;
    // COMPOUND_TEXT is read as Latin-1 too: its ASCII and Latin-1 parts, which are all that
    // the framework's own windows could hold, are the same bytes.
    *title = type == atoms().utf8String ? fromUtf8(bytes) : fromLatin1(bytes);
    return true;
}

void writeTitle(Window window, const std::u16string& title) {
    Display* d = display();
    std::string latin1 = latin1Of(title);
    std::string utf8 = utf8Of(title);
    xlib.changeProperty(d, window, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(latin1.data()),
                        static_cast<int>(latin1.size()));
    xlib.changeProperty(d, window, atoms().netWmName, atoms().utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.data()),
                        static_cast<int>(utf8.size()));
}

bool readClass(Window window, std::string* className) {
    // WM_CLASS is the instance name and the class name, each NUL-terminated.
    std::string bytes;
    if (!readTextProperty(window, XA_WM_CLASS, &bytes, nullptr)) return false;
    std::size_t end = bytes.find('\0');
    if (end == std::string::npos) return false;
    std::string rest = bytes.substr(end + 1);
    std::size_t classEnd = rest.find('\0');
    *className = classEnd == std::string::npos ? rest : rest.substr(0, classEnd);
    return true;
}

Window readWindowProperty(Window window, Atom property) {
    Display* d = display();
    if (d == nullptr || window == None) return None;
    Atom actualType = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ErrorTrap trap;
    int status = xlib.getWindowProperty(d, window, property, 0, 1, False, AnyPropertyType,
                                        &actualType, &format, &items, &after, &data);
    Window found = None;
    if (status == Success && !trap.failedAfterReply() && format == 32 && items >= 1) {
        // Format 32 items come as longs, whatever the server's size.
        found = static_cast<Window>(reinterpret_cast<unsigned long*>(data)[0]);
    }
    if (data != nullptr) xlib.free(data);
    return found;
}

std::int32_t readProcessId(Window window) {
    Window value = readWindowProperty(window, atoms().netWmPid);
    return value <= static_cast<Window>(INT_MAX) ? static_cast<std::int32_t>(value) : 0;
}

void markOwnProcess(Window window) {
    Display* d = display();
    unsigned long pid = static_cast<unsigned long>(getpid());
    xlib.changeProperty(d, window, atoms().netWmPid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8,
                              std::strlen(host)};
        xlib.setWMClientMachine(d, window, &machine);
    }
}

void setTopLevelHints(Window window) {
    XWMHints hints{};
    hints.flags = InputHint | StateHint;
    hints.input = True;
    hints.initial_state = NormalState;
    xlib.setWMHints(display(), window, &hints);
}

}  // namespace gamekit::x11
