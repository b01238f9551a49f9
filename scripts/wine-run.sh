#!/usr/bin/env bash
# Runs a Windows program under Wine in a fresh prefix of its own, so that programs run side by
# side (the Windows suites under ctest -j) never see each other's windows: a copy of a template
# prefix made once (GAMEKIT_WINE_TEMPLATE, default build/wine-template) with Wine's null
# graphics driver, which makes real windows without a display. With GAMEKIT_WINE_DISPLAY set,
# the copy takes Wine's X11 driver on that display instead, for programs to be seen. The
# program's current folder is a fresh one on Wine's drive Z:.
# Usage: scripts/wine-run.sh PROGRAM.exe [ARGUMENT...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
template=$(realpath -m "${GAMEKIT_WINE_TEMPLATE:-$root/build/wine-template}")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

if [ ! -f "$template/.ready" ]; then
    mkdir -p "$(dirname "$template")"
    (
        flock 9
        if [ ! -f "$template/.ready" ]; then
            rm -rf "$template"
            # Harmless on a 64-bit-only Wine: warnings about wine32 and syswow64's rundll32.
            WINEPREFIX="$template" wine wineboot -u >/dev/null 2>&1
            WINEPREFIX="$template" wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics \
                /d null /f >/dev/null 2>&1
            WINEPREFIX="$template" wineserver -w
            touch "$template/.ready"
        fi
    ) 9>"$template.lock"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gamekit-wine.XXXXXX")
cp -a "$template" "$work/prefix"
export WINEPREFIX="$work/prefix"
# Whatever the program left running goes with its prefix.
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
unset DISPLAY
if [ -n "${GAMEKIT_WINE_DISPLAY:-}" ]; then
    export DISPLAY="$GAMEKIT_WINE_DISPLAY"
    wine reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1
    # Every program of the prefix starts afresh with the driver's change.
    wineserver -w
fi
mkdir "$work/current"
cd "$work/current"
wine "$@"
