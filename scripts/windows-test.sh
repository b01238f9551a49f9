#!/usr/bin/env bash
# The Windows build and its tests under Wine, from a fresh clone: installs the mingw-w64
# toolchain and Wine (as root; otherwise names what is missing), builds libjpeg for Windows from
# Debian's source package, the project with the windows preset, runs the Windows suites under
# Wine (a fresh prefix per suite, copied from one made once), and compares the files that the
# support and image layers write on Windows with the Linux build's, byte for byte.
# Usage: scripts/windows-test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8

step() { echo "windows-test: $*"; }
die() { echo "windows-test: $*" >&2; exit 1; }
started=$SECONDS
lap() { echo "windows-test: $1 took $((SECONDS - lap_start)) s"; lap_start=$SECONDS; }
lap_start=$SECONDS

# The Linux build's packages first; Wine without its recommendations (fonts, sound, Mono's
# and Gecko's installers), which nothing here needs.
scripts/deps.sh
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64)
missing=()
for p in "${windows_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -eq 0 ] || die "missing Debian packages: ${missing[*]} (sudo apt-get install ${missing[*]})"
    step "installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
lap "installing the toolchain and Wine"

step "building libjpeg for Windows"
GAMEKIT_JOBS=$jobs scripts/build-windows-jpeg.sh "$root/build/windows-deps"
lap "libjpeg"

# The Linux build writes the demo's data for the Windows game folder and the files compared.
step "building the Linux side (the demo's data writers, write_outputs)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target gamekit demo_make_title write_outputs >/dev/null

step "building for Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
lap "the builds"

step "running the Windows suites under Wine"
ctest --preset windows -j "$jobs"
lap "the Windows suites"

step "comparing what the support and image layers write on Linux and on Windows"
work=$(mktemp -d "${TMPDIR:-/tmp}/gamekit-windows-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/linux" "$work/windows"
cp build/default/tests/write_outputs "$work/linux/"
cp build/windows/tests/write_outputs.exe "$work/windows/"
"$work/linux/write_outputs" || die "write_outputs failed on Linux"
scripts/wine-run.sh "$work/windows/write_outputs.exe" || die "write_outputs failed on Windows"
rm "$work/linux/write_outputs" "$work/windows/write_outputs.exe"
compared=0
for file in "$work/linux"/*; do
    name=$(basename "$file")
    cmp "$file" "$work/windows/$name" || die "$name differs between Linux and Windows"
    compared=$((compared + 1))
done
[ "$compared" -ge 5 ] || die "only $compared files were written"
[ "$(ls "$work/windows" | wc -l)" -eq "$compared" ] || die "Windows wrote other files than Linux"
step "$compared files byte-identical: $(cd "$work/linux" && echo *)"
lap "the comparison"

# The box as a user sees it: Wine's X11 driver on an Xvfb of its own, the box found by its
# caption, photographed, and closed with Return; the launcher then ends with 0.
step "the launcher's box under Wine on Xvfb, with a screenshot"
cmake --build --preset default -j "$jobs" --target x11_screenshot >/dev/null
mkdir "$work/box"
cp build/windows/game/start.exe "$work/box/"
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
read -r display_number <"$work/display" || die "Xvfb did not start"
GAMEKIT_WINE_DISPLAY=":$display_number" scripts/wine-run.sh "$work/box/start.exe" &
launcher=$!
mkdir -p build/windows/screenshots
shot=build/windows/screenshots/launcher-box-under-wine.png
box=$(DISPLAY=":$display_number" build/default/tests/x11/x11_screenshot CreateProcess "$shot") ||
    die "no box captioned CreateProcess"
DISPLAY=":$display_number" xdotool key --window "$box" Return
status=0
wait "$launcher" || status=$?
[ "$status" -eq 0 ] || die "the launcher ended with $status after its box"
step "the box closed, the launcher ended with 0; screenshot: $shot"
lap "the box under Xvfb"
step "all good in $((SECONDS - started)) s"
