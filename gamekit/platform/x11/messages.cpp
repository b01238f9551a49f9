// X events of this process's windows as the platform's window messages: key presses by virtual
// key code, pointer buttons with their place, exposures as paints (after the shown bitmap was
// drawn) and the window manager's close.
#include <X11/keysym.h>

#include "gamekit/platform/x11/x11.h"

namespace gamekit::x11 {
namespace {

// The platform's lParam of a key: a repeat count of 1; a release also has its previous-state
// and transition bits.
constexpr std::intptr_t kKeyDownParameter = 1;
// The literal is unsigned, so a 64-bit intptr_t holds it as positive 0xC0000001, while a 32-bit
// one holds the same bits as a negative number.
constexpr std::intptr_t kKeyUpParameter = static_cast<std::intptr_t>(0xC0000001u);

struct KeyName {
    KeySym symbol;
    std::uintptr_t virtualKey;
};

// Holds only keys that virtualKeyOf does not work out from a range. Several symbols may share a
// code, as left and right Shift do, so the table cannot be read backwards to a single symbol.
constexpr KeyName kKeys[] = {
    {XK_BackSpace, kKeyBackspace},
    {XK_Tab, kKeyTab},
    {XK_Return, kKeyReturn},
    {XK_KP_Enter, kKeyReturn},
    {XK_Escape, kKeyEscape},
    {XK_space, kKeySpace},
    {XK_Left, kKeyLeft},
    {XK_Up, kKeyUp},
    {XK_Right, kKeyRight},
    {XK_Down, kKeyDown},
    {XK_Shift_L, 0x10},
    {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},
    {XK_Control_R, 0x11},
    {XK_Alt_L, 0x12},
    {XK_Alt_R, 0x12},
    {XK_Delete, 0x2E},
    {XK_Home, 0x24},
    {XK_End, 0x23},
};

// Calls the window's procedure directly, so the message has been handled by the time this returns.
// A window without a procedure gives 0, and deliverMessage still counts such a message as
// delivered.
std::intptr_t send(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) {
    WindowProcedure procedure = procedureOf(window);
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

std::uint32_t buttonMessage(unsigned button, bool pressed) {
    switch (button) {
        case Button1:
            return pressed ? kMessageLeftButtonDown : kMessageLeftButtonUp;
        case Button2:
            return pressed ? kMessageMiddleButtonDown : kMessageMiddleButtonUp;
        case Button3:
            return pressed ? kMessageRightButtonDown : kMessageRightButtonUp;
        default:
            return 0;  // the wheel's buttons have no message here
    }
}

}  // namespace

// Keysyms of letters, digits and function keys run in sequence, so an offset gives the code: XK_c
// and XK_C both give 'A' + 2 = 0x43, and XK_F5 gives 0x70 + 4 = 0x74. Zero means that the key has
// no code, and deliverMessage then sends nothing.
std::uintptr_t virtualKeyOf(KeySym symbol) {
    if (symbol >= XK_a && symbol <= XK_z) return 'A' + (symbol - XK_a);
    if (symbol >= XK_A && symbol <= XK_Z) return 'A' + (symbol - XK_A);
    if (symbol >= XK_0 && symbol <= XK_9) return '0' + (symbol - XK_0);
    if (symbol >= XK_F1 && symbol <= XK_F12) return 0x70 + (symbol - XK_F1);
    for (const KeyName& key : kKeys) {
        if (key.symbol == symbol) return key.virtualKey;
    }
    return 0;
}

// True only when the event was turned into a message; events of windows that are not this
// process's own give false.
bool deliverMessage(const XEvent& event) {
    WindowHandle window = ownHandleOf(event.xany.window);
    if (window == nullptr) return false;
    switch (event.type) {
        case KeyPress:
        case KeyRelease: {
            XKeyEvent key = event.xkey;
            // Index 0 is the key's symbol without modifiers, so press and release give the same
            // code even if Shift changes in between. The lookup takes a non-const pointer, hence
            // the copy.
            const std::uintptr_t virtualKey = virtualKeyOf(xlib.lookupKeysym(&key, 0));
            if (virtualKey == 0) return false;
            const bool pressed = event.type == KeyPress;
            send(window, pressed ? kMessageKeyDown : kMessageKeyUp, virtualKey,
                 pressed ? kKeyDownParameter : kKeyUpParameter);
            return true;
        }
        case ButtonPress:
        case ButtonRelease: {
            const std::uint32_t message =
                buttonMessage(event.xbutton.button, event.type == ButtonPress);
            if (message == 0) return false;
            send(window, message, 0, pointerParameter(event.xbutton.x, event.xbutton.y));
            return true;
        }
        case Expose:
            // The count tells how many exposures still follow, so a run of 2, 1, 0 gives one
            // paint, at the last.
            if (event.xexpose.count != 0) return false;
            send(window, kMessagePaint, 0, 0);
            return true;
        case ClientMessage:
            if (event.xclient.message_type != atoms().wmProtocols ||
                static_cast<Atom>(event.xclient.data.l[0]) != atoms().wmDeleteWindow) {
                return false;
            }
            // Only tells the procedure; the window is not destroyed here.
            send(window, kMessageClose, 0, 0);
            return true;
        default:
            return false;
    }
}

}  // namespace gamekit::x11
