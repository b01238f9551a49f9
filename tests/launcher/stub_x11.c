/* A library by libX11's name without any of Xlib's functions: what the X11 backend must take
 * for no libX11 at all. */
int gamekitStubX11(void) {
    return 0;
}
