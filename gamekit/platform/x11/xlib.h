// The Xlib functions that the X11 backend calls, as one table of pointers resolved from libX11
// at run time when the backend is first tried: a program on another backend loads no X library,
// and one built with this backend still runs where libX11 is not installed. Xlib's headers give
// the types alone. Internal to platform/x11/.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace gamekit::x11 {

struct Xlib {
    decltype(&::XChangeProperty) changeProperty;
    decltype(&::XClearArea) clearArea;
    decltype(&::XClearWindow) clearWindow;
    decltype(&::XCreateGC) createGC;
    decltype(&::XCreateImage) createImage;
    decltype(&::XCreateWindow) createWindow;
    decltype(&::XDestroyWindow) destroyWindow;
    decltype(&::XDrawRectangle) drawRectangle;
    decltype(&::XDrawString) drawString;
    decltype(&::XFillRectangle) fillRectangle;
    decltype(&::XFlush) flush;
    decltype(&::XFree) free;
    decltype(&::XFreeFont) freeFont;
    decltype(&::XFreeFontInfo) freeFontInfo;
    decltype(&::XFreeGC) freeGC;
    decltype(&::XGContextFromGC) gContextFromGC;
    decltype(&::XGetInputFocus) getInputFocus;
    decltype(&::XGetWindowAttributes) getWindowAttributes;
    decltype(&::XGetWindowProperty) getWindowProperty;
    decltype(&::XInternAtoms) internAtoms;
    decltype(&::XLoadQueryFont) loadQueryFont;
    decltype(&::XLookupKeysym) lookupKeysym;
    decltype(&::XMapRaised) mapRaised;
    decltype(&::XMapWindow) mapWindow;
    decltype(&::XMoveResizeWindow) moveResizeWindow;
    decltype(&::XNextEvent) nextEvent;
    decltype(&::XOpenDisplay) openDisplay;
    decltype(&::XPending) pending;
    decltype(&::XPutImage) putImage;
    decltype(&::XQueryFont) queryFont;
    decltype(&::XQueryTree) queryTree;
    decltype(&::XRaiseWindow) raiseWindow;
    decltype(&::XSendEvent) sendEvent;
    decltype(&::XSetClassHint) setClassHint;
    decltype(&::XSetErrorHandler) setErrorHandler;
    decltype(&::XSetFont) setFont;
    decltype(&::XSetForeground) setForeground;
    decltype(&::XSetInputFocus) setInputFocus;
    decltype(&::XSetTransientForHint) setTransientForHint;
    decltype(&::XSetWMClientMachine) setWMClientMachine;
    decltype(&::XSetWMHints) setWMHints;
    decltype(&::XSetWMNormalHints) setWMNormalHints;
    decltype(&::XSetWMProtocols) setWMProtocols;
    decltype(&::XSync) sync;
    decltype(&::XTextWidth) textWidth;
    decltype(&::XTranslateCoordinates) translateCoordinates;
    decltype(&::XUnmapWindow) unmapWindow;
    decltype(&::XWithdrawWindow) withdrawWindow;
};

// The table; every pointer is null until loadXlib has succeeded.
extern Xlib xlib;

// Loads libX11 and fills the table, once for the process: true when every function is there.
// Safe to call again; a failure is not retried.
bool loadXlib();

// Why the library could not be loaded (the loader's message), or null when it was, or has not
// been tried.
const char* xlibFailure();

}  // namespace gamekit::x11
