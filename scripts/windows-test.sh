#!/usr/bin/env bash
# The Windows build and its tests under Wine, from a fresh clone: installs the mingw-w64
# toolchain and Wine (as root; otherwise names what is missing), builds libjpeg, zlib and
# libpng for Windows from Debian's source packages, the project with the windows preset, runs
# the Windows suites under Wine (a fresh prefix per suite, copied from one made once), and
# compares the files that the support and image layers write on Windows, and what gamekit.exe
# writes and prints, with the Linux build's, byte for byte.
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
# patch applies Debian's patches to the libraries' sources.
windows_packages=(g++-mingw-w64-x86-64-posix wine wine64 patch)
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

step "building libjpeg, zlib and libpng for Windows"
GAMEKIT_JOBS=$jobs scripts/build-windows-jpeg.sh "$root/build/windows-deps"
GAMEKIT_JOBS=$jobs scripts/build-windows-png.sh "$root/build/windows-deps"
lap "libjpeg, zlib and libpng"

# The Linux build writes the demo's data for the Windows game folder and the files compared.
step "building the Linux side (the demo's data writers, write_outputs)"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs" --target gamekit demo_make_title write_outputs \
    write_jpeg >/dev/null

step "building for Windows"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
lap "the builds"

step "running the Windows suites under Wine"
# Under Wine a suite is one test: its whole output is kept, for the cases that skipped.
ctest --preset windows -j "$jobs" --test-output-size-passed 4000000
# The cases that skipped and the reason each gave.
scripts/skipped-tests.sh build/windows windows-test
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

# The same gamekit commands on the same inputs, by the Linux tool and by gamekit.exe (in one
# Wine start, from a batch file): settings, a pack and its extraction, the extraction of a pack
# made on Linux, converted pictures and screen bitmaps of a TGA, a JPEG and PNGs (one made by
# the Linux tool, read on both), PNGs written, and what the commands print, byte for byte.
tool_commands=(
    'ini set settings.ini screen red 5'
    'ini set settings.ini screen green 6'
    'ini set settings.ini game title "title picture.tga"'
    'ini set-int settings.ini game stay 8'
    'ini set-float settings.ini game speed 1.25'
    'ini sections settings.ini > ini-sections.txt'
    'ini get settings.ini game title > ini-get.txt'
    'pack create data.pak -C source .'
    'pack list data.pak > pack-list.txt'
    'pack cat data.pak notes.txt > pack-cat.bin'
    'picture info title.tga > picture-info.txt'
    'picture info photo.jpg >> picture-info.txt'
    'picture convert title.tga title-small.tga --size 64x --layout tga16'
    'picture convert title.tga title565.raw --layout rgb565 --dither 5,6,5'
    'picture convert photo.jpg photo.tga --size 48x32'
    'picture convert photo.jpg photo565.raw --layout rgb565 --dither 5,6,5'
    'picture bitmap title.tga title.bmp'
    'picture bitmap photo.jpg photo.bmp'
    'pack extract data.pak -C extracted'
    'pack extract linux.pak -C from-linux'
    'picture convert title.tga title.png'
    'picture convert photo.jpg photo.png --size 48x32'
    'picture convert title.tga title32.tga --layout tga32 --fill 128'
    'picture convert title32.tga title-alpha.png --size 100x'
    'picture info art.png >> picture-info.txt'
    'picture info title-alpha.png >> picture-info.txt'
    'picture convert art.png art.tga'
    'picture convert art.png art565.raw --layout rgb565 --dither 5,6,5 --size 40x'
    'picture convert title-alpha.png alpha.tga --layout tga32'
    'picture bitmap art.png art.bmp'
)
# Refused with exit status 1 on both, after writing the entries that stay inside the target:
# names that lead outside it, in POSIX and in Windows spellings. What the two tools say is
# compared too.
refused_commands=(
    'pack extract hostile.pak -C hostile'
)
# A pack of format 0 from NAME DATA pairs (names as stored, backslashes between folders).
raw_pack() {
    printf '\0'
    while [ $# -gt 0 ]; do
        printf "\\$(printf %03o "${#2}")\\0\\0\\0%s\\0%s" "$1" "$2"
        shift 2
    done
}
for side in linux windows; do
    mkdir -p "$work/tool-$side/source/levels"
    build/default/demo/demo_make_title "$work/tool-$side/title.tga" >/dev/null
    build/default/tests/write_jpeg "$work/tool-$side/photo.jpg"
    printf 'line one\r\nline two\n\x1a\x00end' >"$work/tool-$side/source/notes.txt"
    printf 'level 1' >"$work/tool-$side/source/levels/one.lvl"
    cp "$work/tool-$side/title.tga" "$work/tool-$side/source/title.tga"
    raw_pack 'ok\fine.txt' fine '..\up.txt' up 'a\..\..\up2.txt' up '\\server\share\x' x \
        '\\?\C:\x' x '\abs.txt' x 'top.txt' top >"$work/tool-$side/hostile.pak"
done
# Made by the Linux tool, read by both: a pack and a PNG.
build/default/tools/gamekit pack create "$work/tool-linux/linux.pak" -C "$work/tool-linux/source" .
build/default/tools/gamekit picture convert "$work/tool-linux/photo.jpg" "$work/tool-linux/art.png" \
    --size 60x
cp "$work/tool-linux/linux.pak" "$work/tool-linux/art.png" "$work/tool-windows/"
(
    cd "$work/tool-linux"
    for command in "${tool_commands[@]}"; do
        eval "'$root/build/default/tools/gamekit' $command" || die "gamekit $command failed on Linux"
    done
    for command in "${refused_commands[@]}"; do
        status=0
        eval "'$root/build/default/tools/gamekit' $command" 2>>refusals.txt || status=$?
        [ "$status" -eq 1 ] || die "gamekit $command ended with $status on Linux, not 1"
    done
)
cp build/windows/tools/gamekit.exe "$work/tool-windows/"
{
    echo '@echo off'
    echo "cd /d Z:${work//\//\\}\\tool-windows"
    for command in "${tool_commands[@]}"; do
        echo "gamekit.exe $command"
        echo "if errorlevel 1 (echo failed: gamekit $command & exit /b 1)"
    done
    for command in "${refused_commands[@]}"; do
        echo "gamekit.exe $command 2>>refusals.txt"
        echo "if not errorlevel 1 (echo not refused: gamekit $command & exit /b 1)"
        echo "if errorlevel 2 (echo not refused with 1: gamekit $command & exit /b 1)"
    done
    # A hold whose standard input is at its end puts its window up, says so and ends.
    echo 'gamekit.exe window hold cls "a title" <nul >held.txt'
    echo 'if errorlevel 1 (echo failed: gamekit window hold & exit /b 1)'
    echo 'exit /b 0'
} | sed 's/$/\r/' >"$work/tool-windows/commands.bat"
scripts/wine-run.sh cmd /c "Z:${work//\//\\}\\tool-windows\\commands.bat" ||
    die "gamekit.exe failed under Wine"
refusals=$(tr -d '\r' <"$work/tool-windows/refusals.txt")
grep -qxP 'cls\ta title\t[0-9]+' "$work/tool-windows/held.txt" || die "gamekit.exe window hold: $(cat "$work/tool-windows/held.txt")"
[ "$refusals" = "$(cat "$work/tool-linux/refusals.txt")" ] ||
    die "gamekit.exe's refusals: $refusals; gamekit's: $(cat "$work/tool-linux/refusals.txt")"
[ "$(echo "$refusals" | wc -l)" -eq 5 ] || die "not the five names refused: $refusals"
rm "$work/tool-windows/gamekit.exe" "$work/tool-windows/commands.bat" \
    "$work/tool-windows/refusals.txt" "$work/tool-linux/refusals.txt" \
    "$work/tool-windows/held.txt"
compared=0
for file in $(cd "$work/tool-linux" && find . -type f | sort); do
    cmp "$work/tool-linux/$file" "$work/tool-windows/$file" ||
        die "${file#./} differs between gamekit on Linux and gamekit.exe"
    compared=$((compared + 1))
done
[ "$(cd "$work/tool-windows" && find . -type f | wc -l)" -eq "$compared" ] ||
    die "gamekit.exe wrote other files than gamekit on Linux"
step "gamekit and gamekit.exe: $compared files byte-identical (${#tool_commands[@]} commands)"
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
