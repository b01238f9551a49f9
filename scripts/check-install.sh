#!/usr/bin/env bash
# Checks the installed framework as another game sees it: builds the project, installs it into a
# temporary prefix, then builds and runs examples/hello-game against that prefix alone, and
# compiles a one-file program with the flags of gamekit.pc. Usage: scripts/check-install.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh pkg-config
jobs=$(nproc)
build="$root/build/install-check"
work=$(mktemp -d "${TMPDIR:-/tmp}/gamekit-install-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

step() { echo "check-install: $*"; }
die() { echo "check-install: $*" >&2; exit 1; }

step "building the project"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGAMEKIT_BUILD_TESTS=OFF \
    -DGAMEKIT_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

step "installing into $prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for internal in platform/backend.h platform/host tools launcher; do
    [ ! -e "$prefix/include/gamekit/$internal" ] || die "installed an internal file: $internal"
done
[ -x "$prefix/bin/gamekit" ] || die "the gamekit tool is not installed"
[ -n "$(find "$prefix" -path '*/libexec/gamekit/start' -type f -perm -u+x)" ] ||
    die "the launcher is not installed"
"$prefix/bin/gamekit" help >/dev/null || die "the installed gamekit tool does not run"

step "building examples/hello-game against the installed package"
cmake -S "$root/examples/hello-game" -B "$work/hello-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
found=$(sed -n 's/^gamekit_DIR:PATH=//p' "$work/hello-build/CMakeCache.txt")
case "$found" in
    "$prefix"/*) ;;
    *) die "the example found gamekit outside the prefix: $found" ;;
esac
cmake --build "$work/hello-build" -j "$jobs" >/dev/null

# Runs hello-game in the game folder with a private desktop, so that its window meets no other
# program's; prints its output and fails on a failed run or a missing line.
run_hello() {
    local status=0 output line
    output=$(cd "$work/game" &&
        GAMEKIT_DESKTOP="$work/desktop" "$work/hello-build/hello-game" "$@") || status=$?
    echo "$output"
    [ "$status" -eq 0 ] || die "hello-game failed with status $status"
    for line in "${expected[@]}"; do
        grep -qxF "$line" <<<"$output" || die "hello-game did not print: $line"
    done
}
# The desktop folder is left to the platform, which makes it private (mode 0700).
mkdir "$work/game"

step "running hello-game with its default settings"
expected=("settings written to hello.ini" "picture title.tga 8x5, 24 bits"
    "screen bitmap 8x5, 24 bits, 24 bytes a row")
run_hello
grep -q '^width=8' "$work/game/hello.ini" || die "hello-game wrote no settings file"

step "running hello-game with settings of its user"
printf '[title]\r\npicture=small.tga\r\nwidth=3\r\nheight=2\r\n' >"$work/game/small.ini"
expected=("picture small.tga 3x2, 24 bits" "screen bitmap 3x2, 24 bits, 12 bytes a row")
run_hello small.ini
[ -s "$work/game/small.tga" ] || die "hello-game wrote no picture"

step "compiling a program with the flags of gamekit.pc"
pc=$(find "$prefix" -name gamekit.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || die "gamekit.pc is not installed"
cat >"$work/pc-check.cpp" <<'EOF'
// Links one operation of each layer, the JPEG class among them, so libjpeg must come along.
#include <cstdio>
#include <memory>

#include "image/image.h"
#include "platform/helpers.h"
#include "support/file.h"

int main() {
    std::unique_ptr<gamekit::Image> picture(gamekit::createImageForFile("title.jpg"));
    char16_t wide[8];
    gamekit::toWide("ok", wide);
    std::uint8_t* block = nullptr;
    const bool missing = gamekit::readWholeFile("\\nonexistent\\file", &block) == 0;
    std::printf("%s\n", picture != nullptr && wide[0] == u'o' && missing ? "ok" : "wrong");
}
EOF
# shellcheck disable=SC2046
c++ -std=c++20 -o "$work/pc-check" "$work/pc-check.cpp" \
    $(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs gamekit)
[ "$("$work/pc-check")" = ok ] || die "the program built with gamekit.pc does not work"

step "all good"
