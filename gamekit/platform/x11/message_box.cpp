// The X11 backend's message box: a modal dialog centred on the screen with the caption as its
// title, the text and the buttons of its type. Return, Escape, a click on a button and the
// window manager's close all end it; where no window manager draws titles it draws its own.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gamekit/platform/common/common.h"
#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

constexpr std::int32_t kIdOk = 1;
constexpr std::int32_t kIdCancel = 2;
constexpr int kMargin = 16;
constexpr int kButtonGap = 8;
constexpr int kButtonPadding = 6;
constexpr int kMinButtonWidth = 64;
constexpr int kMinTextWidth = 160;
// Metrics of the server's built-in "fixed" font, for a server that gives none.
constexpr int kFallbackAscent = 11;
constexpr int kFallbackDescent = 2;
constexpr int kFallbackCharWidth = 6;

using common::BoxButtons;

// Labels by button id.
constexpr const char* kButtonLabels[] = {"",      "OK",     "Cancel", "Abort",
                                         "Retry", "Ignore", "Yes",    "No"};

// The box's text and font. The font is "fixed", else the one the server draws with by
// default: both are built into X servers, so the text shows wherever a font can be had; with no
// metrics at all the fixed font's sizes are assumed and the server still draws.
struct Face {
    XFontStruct* font = nullptr;
    bool loaded = false;  // loaded here, rather than only the default's metrics queried
    int ascent = kFallbackAscent;
    int descent = kFallbackDescent;

    int lineHeight() const { return ascent + descent + 2; }
    int width(const std::string& text) const {
        return font != nullptr ? xlib.textWidth(font, text.data(), static_cast<int>(text.size()))
                               : kFallbackCharWidth * static_cast<int>(text.size());
    }
};

struct Layout {
    std::vector<std::string> lines;  // Latin-1
    std::string caption;             // Latin-1, drawn where no window manager draws it
    bool drawCaption;
    int captionHeight;
    int width;
    int height;
    int buttonWidth;
    int buttonHeight;
    int buttonTop;
    int buttonsLeft;
};

std::vector<std::string> linesOf(const std::u16string& text) {
    std::vector<std::string> lines(1);
    for (char16_t u : text) {
        if (u == u'\n') {
            lines.emplace_back();
        } else if (u != u'\r') {
            lines.back() += u <= 0xFF ? static_cast<char>(u) : '?';
        }
    }
    return lines;
}

Layout layOut(const Face& face, const std::u16string& text, const std::u16string& caption,
              const BoxButtons& buttons, bool drawCaption) {
    Layout layout{};
    layout.lines = linesOf(text);
    layout.caption = latin1Of(caption);
    layout.drawCaption = drawCaption;
    layout.captionHeight = drawCaption ? face.lineHeight() + 6 : 0;
    int textWidth = kMinTextWidth;
    for (const std::string& line : layout.lines) textWidth = std::max(textWidth, face.width(line));
    if (drawCaption) textWidth = std::max(textWidth, face.width(layout.caption));
    layout.buttonWidth = kMinButtonWidth;
    for (int i = 0; i < buttons.count; ++i) {
        layout.buttonWidth = std::max(
            layout.buttonWidth, face.width(kButtonLabels[buttons.ids[i]]) + 4 * kButtonPadding);
    }
    layout.buttonHeight = face.lineHeight() + 2 * kButtonPadding;
    int buttonsWidth = buttons.count * layout.buttonWidth + (buttons.count - 1) * kButtonGap;
    layout.width = std::max(textWidth, buttonsWidth) + 2 * kMargin;
    int textHeight = static_cast<int>(layout.lines.size()) * face.lineHeight();
    layout.buttonTop = layout.captionHeight + kMargin + textHeight + kMargin;
    layout.height = layout.buttonTop + layout.buttonHeight + kMargin;
    layout.buttonsLeft = (layout.width - buttonsWidth) / 2;
    return layout;
}

int buttonLeft(const Layout& layout, int index) {
    return layout.buttonsLeft + index * (layout.buttonWidth + kButtonGap);
}

// The button under the point, or -1.
int buttonAt(const Layout& layout, const BoxButtons& buttons, int x, int y) {
    if (y < layout.buttonTop || y >= layout.buttonTop + layout.buttonHeight) return -1;
    for (int i = 0; i < buttons.count; ++i) {
        int left = buttonLeft(layout, i);
        if (x >= left && x < left + layout.buttonWidth) return i;
    }
    return -1;
}

void draw(Display* d, Window box, GC gc, const Face& face, const Layout& layout,
          const BoxButtons& buttons, int focused) {
    int screen = DefaultScreen(d);
    unsigned long black = BlackPixel(d, screen);
    unsigned long white = WhitePixel(d, screen);
    xlib.clearWindow(d, box);
    xlib.setForeground(d, gc, black);
    if (layout.drawCaption) {
        xlib.fillRectangle(d, box, gc, 0, 0, static_cast<unsigned>(layout.width),
                           static_cast<unsigned>(layout.captionHeight));
        xlib.setForeground(d, gc, white);
        xlib.drawString(d, box, gc, kMargin / 2, 3 + face.ascent, layout.caption.data(),
                        static_cast<int>(layout.caption.size()));
        xlib.setForeground(d, gc, black);
    }
    int y = layout.captionHeight + kMargin + face.ascent;
    for (const std::string& line : layout.lines) {
        xlib.drawString(d, box, gc, kMargin, y, line.data(), static_cast<int>(line.size()));
        y += face.lineHeight();
    }
    for (int i = 0; i < buttons.count; ++i) {
        int left = buttonLeft(layout, i);
        unsigned w = static_cast<unsigned>(layout.buttonWidth - 1);
        unsigned h = static_cast<unsigned>(layout.buttonHeight - 1);
        xlib.drawRectangle(d, box, gc, left, layout.buttonTop, w, h);
        if (i == focused)
            xlib.drawRectangle(d, box, gc, left + 1, layout.buttonTop + 1, w - 2, h - 2);
        const char* label = kButtonLabels[buttons.ids[i]];
        std::string text(label);
        int labelLeft = left + (layout.buttonWidth - face.width(text)) / 2;
        int baseline = layout.buttonTop + kButtonPadding + 1 + face.ascent;
        xlib.drawString(d, box, gc, labelLeft, baseline, text.data(),
                        static_cast<int>(text.size()));
    }
    xlib.flush(d);
}

// The id that Escape and the window manager's close give: Cancel where the box has it, OK for
// a box of OK alone, else none (0), and then they do nothing.
std::int32_t cancelIdOf(const BoxButtons& buttons) {
    for (int i = 0; i < buttons.count; ++i) {
        if (buttons.ids[i] == kIdCancel) return kIdCancel;
    }
    return buttons.count == 1 && buttons.ids[0] == kIdOk ? kIdOk : 0;
}

Face openFace(Display* d) {
    Face face;
    face.font = xlib.loadQueryFont(d, "fixed");
    face.loaded = face.font != nullptr;
    if (face.font == nullptr)
        face.font = xlib.queryFont(d, xlib.gContextFromGC(DefaultGC(d, DefaultScreen(d))));
    if (face.font != nullptr) {
        face.ascent = face.font->ascent;
        face.descent = face.font->descent;
    }
    return face;
}

void closeFace(Display* d, Face& face) {
    if (face.font == nullptr) return;
    if (face.loaded) {
        xlib.freeFont(d, face.font);
    } else {
        xlib.freeFontInfo(nullptr, face.font, 1);
    }
    face.font = nullptr;
}

void requestFocus(Display* d, Window box) {
    if (windowManagerRuns()) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = box;
        event.xclient.message_type = atoms().netActiveWindow;
        event.xclient.format = 32;
        event.xclient.data.l[0] = 1;  // from an application
        event.xclient.data.l[1] = CurrentTime;
        xlib.sendEvent(d, DefaultRootWindow(d), False,
                       SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        ErrorTrap trap;
        xlib.setInputFocus(d, box, RevertToParent, CurrentTime);
        trap.failed();
    }
}

Window createBox(Display* d, Window owner, const Layout& layout, const std::u16string& caption) {
    int screen = DefaultScreen(d);
    // Centred on the screen, like a dialog of the handheld's.
    int x = (DisplayWidth(d, screen) - layout.width) / 2;
    int y = (DisplayHeight(d, screen) - layout.height) / 2;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(d, screen);
    attributes.border_pixel = BlackPixel(d, screen);
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask;
    Window box =
        xlib.createWindow(d, DefaultRootWindow(d), x, y, static_cast<unsigned>(layout.width),
                          static_cast<unsigned>(layout.height), 1, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask, &attributes);
    writeTitle(box, caption);
    char name[] = "messageBox";
    char className[] = "MessageBox";
    XClassHint classHint{name, className};
    xlib.setClassHint(d, box, &classHint);
    XSizeHints sizeHints{};
    sizeHints.flags = USPosition | USSize | PMinSize | PMaxSize;
    sizeHints.x = x;
    sizeHints.y = y;
    sizeHints.width = sizeHints.min_width = sizeHints.max_width = layout.width;
    sizeHints.height = sizeHints.min_height = sizeHints.max_height = layout.height;
    xlib.setWMNormalHints(d, box, &sizeHints);
    setTopLevelHints(box);
    Atom protocols[] = {atoms().wmDeleteWindow};
    xlib.setWMProtocols(d, box, protocols, 1);
    Atom dialogType = atoms().netWmWindowTypeDialog;
    xlib.changeProperty(d, box, atoms().netWmWindowType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialogType), 1);
    if (owner != None) xlib.setTransientForHint(d, box, owner);
    markOwnProcess(box);
    return box;
}

// The id of the button that ends the box; the box is on the screen until then.
std::int32_t runBox(Display* d, Window box, GC gc, const Face& face, const Layout& layout,
                    const BoxButtons& buttons, int focused, const std::string& text) {
    std::int32_t cancelId = cancelIdOf(buttons);
    int pressed = -1;
    KeySym pressedKey = NoSymbol;
    bool shown = false;
    for (;;) {
        XEvent event;
        xlib.nextEvent(d, &event);
        if (event.xany.window != box) {
            // The program's other windows keep their pictures while the box waits.
            handleWindowEvent(event);
            continue;
        }
        switch (event.type) {
            case MapNotify:
                requestFocus(d, box);
                break;
            case Expose:
                if (event.xexpose.count != 0) break;
                draw(d, box, gc, face, layout, buttons, focused);
                if (!shown) {
                    // The text as a property once it is on the screen, for programs that read
                    // the screen (and tests, which then know that it is drawn).
                    shown = true;
                    xlib.changeProperty(d, box, atoms().messageText, atoms().utf8String, 8,
                                        PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
                    xlib.flush(d);
                }
                break;
            case KeyRelease: {
                // A key answers when it is let go after it was pressed on the box, so that a
                // key held since before the box came answers nothing.
                KeySym key = xlib.lookupKeysym(&event.xkey, 0);
                if (key != pressedKey) break;
                pressedKey = NoSymbol;
                if (key == XK_Return || key == XK_KP_Enter || key == XK_space) {
                    return buttons.ids[focused];
                }
                if (key == XK_Escape && cancelId != 0) return cancelId;
                break;
            }
            case KeyPress: {
                KeySym key = xlib.lookupKeysym(&event.xkey, 0);
                pressedKey = key;
                if (key == XK_Tab || key == XK_Right || key == XK_Left) {
                    int step = key == XK_Left || (event.xkey.state & ShiftMask) != 0 ? -1 : 1;
                    focused = (focused + step + buttons.count) % buttons.count;
                    draw(d, box, gc, face, layout, buttons, focused);
                }
                break;
            }
            case ButtonPress:
                if (event.xbutton.button == Button1) {
                    pressed = buttonAt(layout, buttons, event.xbutton.x, event.xbutton.y);
                }
                break;
            case ButtonRelease:
                // A click counts where it was pressed and released on the same button.
                if (event.xbutton.button == Button1 && pressed >= 0 &&
                    buttonAt(layout, buttons, event.xbutton.x, event.xbutton.y) == pressed) {
                    return buttons.ids[pressed];
                }
                pressed = -1;
                break;
            case ClientMessage:
                if (event.xclient.message_type == atoms().wmProtocols &&
                    static_cast<Atom>(event.xclient.data.l[0]) == atoms().wmDeleteWindow &&
                    cancelId != 0) {
                    return cancelId;
                }
                break;
            case DestroyNotify:
                // Destroyed by someone else: nobody can answer any more.
                return cancelId != 0 ? cancelId : buttons.ids[focused];
            default:
                break;
        }
    }
}

}  // namespace

std::int32_t messageBox(WindowHandle owner, const char16_t* text, const char16_t* caption,
                        std::uint32_t type) {
    // No display to show it on: the message still reaches the user, as on the host.
    Display* d = display();
    if (d == nullptr) return common::printMessageBox(owner, text, caption, type);
    const BoxButtons& buttons = common::boxButtonsOf(type);
    int focused = common::defaultButtonOf(type);
    std::u16string textUnits = text == nullptr ? std::u16string() : std::u16string(text);
    std::u16string captionUnits = caption == nullptr ? std::u16string() : std::u16string(caption);

    Face face = openFace(d);
    Layout layout = layOut(face, textUnits, captionUnits, buttons, !windowManagerRuns());
    Window box = createBox(d, xWindowOf(owner), layout, captionUnits);
    GC gc = xlib.createGC(d, box, 0, nullptr);
    if (face.loaded) xlib.setFont(d, gc, face.font->fid);
    xlib.mapRaised(d, box);
    std::int32_t id = runBox(d, box, gc, face, layout, buttons, focused, utf8Of(textUnits));
    xlib.freeGC(d, gc);
    ErrorTrap trap;
    xlib.destroyWindow(d, box);
    trap.failed();
    closeFace(d, face);
    return id;
}

}  // namespace gamekit::x11
