// libX11 opened with dlopen and its functions resolved into the backend's table, once.
#include "gamekit/platform/x11/xlib.h"

#include <dlfcn.h>

#include <string>

namespace gamekit::x11 {
namespace {

// The library's name by its ABI version, as the system's loader knows it (no development link
// is needed).
constexpr char kLibraryName[] = "libX11.so.6";

// Plain flags without a lock: the first loadXlib call must have returned before another thread
// calls in.
bool tried = false;
bool loaded = false;
// Holds its own copy of the reason, because the text dlerror returns may be overwritten by later
// loader calls. Written by resolve or by loadXlib, whichever step fails.
std::string failure;

// Function is deduced from the field, so the cast gives the pointer the type that Xlib's header
// declares. Nothing checks that the name string belongs to that field: the two must be paired by
// hand.
template <typename Function>
bool resolve(void* library, const char* name, Function* field) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        // Names the missing function, as in "libX11.so.6 has no XFlush".
        failure = std::string(kLibraryName) + " has no " + name;
        return false;
    }
    *field = reinterpret_cast<Function>(symbol);
    return true;
}

// The && chain stops at the first name that is not found, so failure tells of that one, and the
// fields before it are already filled. A field added to Xlib needs its line here too: without one
// it stays null though loadXlib returns true.
bool resolveAll(void* library, Xlib& table) {
    return resolve(library, "XChangeProperty", &table.changeProperty) &&
           resolve(library, "XClearArea", &table.clearArea) &&
           resolve(library, "XClearWindow", &table.clearWindow) &&
           resolve(library, "XCreateGC", &table.createGC) &&
           resolve(library, "XCreateImage", &table.createImage) &&
           resolve(library, "XCreateWindow", &table.createWindow) &&
           resolve(library, "XDestroyWindow", &table.destroyWindow) &&
           resolve(library, "XDrawRectangle", &table.drawRectangle) &&
           resolve(library, "XDrawString", &table.drawString) &&
           resolve(library, "XFillRectangle", &table.fillRectangle) &&
           resolve(library, "XFlush", &table.flush) && resolve(library, "XFree", &table.free) &&
           resolve(library, "XFreeFont", &table.freeFont) &&
           resolve(library, "XFreeFontInfo", &table.freeFontInfo) &&
           resolve(library, "XFreeGC", &table.freeGC) &&
           resolve(library, "XGContextFromGC", &table.gContextFromGC) &&
           resolve(library, "XGetInputFocus", &table.getInputFocus) &&
           resolve(library, "XGetWindowAttributes", &table.getWindowAttributes) &&
           resolve(library, "XGetWindowProperty", &table.getWindowProperty) &&
           resolve(library, "XInternAtoms", &table.internAtoms) &&
           resolve(library, "XLoadQueryFont", &table.loadQueryFont) &&
           resolve(library, "XLookupKeysym", &table.lookupKeysym) &&
           resolve(library, "XMapRaised", &table.mapRaised) &&
           resolve(library, "XMapWindow", &table.mapWindow) &&
           resolve(library, "XMoveResizeWindow", &table.moveResizeWindow) &&
           resolve(library, "XNextEvent", &table.nextEvent) &&
           resolve(library, "XOpenDisplay", &table.openDisplay) &&
           resolve(library, "XPending", &table.pending) &&
           resolve(library, "XPutImage", &table.putImage) &&
           resolve(library, "XQueryFont", &table.queryFont) &&
           resolve(library, "XQueryTree", &table.queryTree) &&
           resolve(library, "XRaiseWindow", &table.raiseWindow) &&
           resolve(library, "XSendEvent", &table.sendEvent) &&
           resolve(library, "XSetClassHint", &table.setClassHint) &&
           resolve(library, "XSetErrorHandler", &table.setErrorHandler) &&
           resolve(library, "XSetFont", &table.setFont) &&
           resolve(library, "XSetForeground", &table.setForeground) &&
           resolve(library, "XSetInputFocus", &table.setInputFocus) &&
           resolve(library, "XSetTransientForHint", &table.setTransientForHint) &&
           resolve(library, "XSetWMClientMachine", &table.setWMClientMachine) &&
           resolve(library, "XSetWMHints", &table.setWMHints) &&
           resolve(library, "XSetWMNormalHints", &table.setWMNormalHints) &&
           resolve(library, "XSetWMProtocols", &table.setWMProtocols) &&
           resolve(library, "XSync", &table.sync) &&
           resolve(library, "XTextWidth", &table.textWidth) &&
           resolve(library, "XTranslateCoordinates", &table.translateCoordinates) &&
           resolve(library, "XUnmapWindow", &table.unmapWindow) &&
           resolve(library, "XWithdrawWindow", &table.withdrawWindow);
}

}  // namespace

Xlib xlib = {};

bool loadXlib() {
    if (tried) return loaded;
    // Set before the attempt, so that both failing returns below count as tried: later calls then
    // return loaded, still false, without opening the library again.
    tried = true;
    // RTLD_LOCAL keeps the library's symbols out of the lookup of libraries loaded later; the
    // backend reaches them through the table.
    void* library = dlopen(kLibraryName, RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        // Asked once and kept: dlerror clears its message as it returns it, so a second call would
        // give null.
        const char* why = dlerror();
        failure = why != nullptr ? why : kLibraryName;
        return false;
    }
    // Filled aside and copied to xlib only when complete, so a failure midway leaves no pointers
    // there into a library that is closed again.
    Xlib table = {};
    if (!resolveAll(library, table)) {
        // A library of that name without Xlib's functions is none: nothing of it is kept.
        dlclose(library);
        return false;
    }
    // Kept open for the process's life, as the connection is.
    xlib = table;
    loaded = true;
    return true;
}

// The pointer refers to failure's own buffer and stays good after the call, since the single
// attempt is the only thing that writes that string.
const char* xlibFailure() {
    return tried && !loaded ? failure.c_str() : nullptr;
}

}  // namespace gamekit::x11
