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
# The internal headers from their one list in cmake/install.cmake, then the folders that stay
# inside the project.
internal_headers=$(sed -n '/^set(gamekit_internal_headers$/,/^)$/{/^ /p}' cmake/install.cmake)
[ -n "$internal_headers" ] || die "no internal headers found in cmake/install.cmake"
for internal in $internal_headers gamekit/platform/host gamekit/platform/x11 \
    gamekit/platform/common gamekit/platform/posix gamekit/platform/win32 gamekit/image/simd \
    gamekit/tools gamekit/launcher tools launcher platform support image; do
    [ ! -e "$prefix/include/$internal" ] || die "installed an internal file: $internal"
done
[ -x "$prefix/bin/gamekit" ] || die "the gamekit tool is not installed"
[ -n "$(find "$prefix" -path '*/libexec/gamekit/start' -type f -perm -u+x)" ] ||
    die "the launcher is not installed"
"$prefix/bin/gamekit" help >/dev/null || die "the installed gamekit tool does not run"
for page in gamekit gamekit-ini gamekit-pack gamekit-picture gamekit-window; do
    file="$prefix/share/man/man1/$page.1"
    [ -s "$file" ] || die "the man page $page(1) is not installed"
    grep -q '^\.TH ' "$file" || die "$file is no man page"
done
grep -q 'gamekit ini get FILE SECTION KEY' "$prefix/share/man/man1/gamekit-ini.1" ||
    die "the man page of gamekit ini does not hold its help"
completion="$prefix/share/bash-completion/completions/gamekit"
[ -s "$completion" ] || die "the bash completion of gamekit is not installed"
# The completion, sourced, completes the picture group's sub-commands.
words=$(bash -c 'source "$1"; COMP_WORDS=(gamekit picture co); COMP_CWORD=2; _gamekit
    echo "${COMPREPLY[*]}"' bash "$completion")
[ "$words" = convert ] || die "the bash completion completes 'gamekit picture co' as '$words'"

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
# The game's 5-6-5 screen (screen.raw) holds the bytes that the installed tool makes of the
# same picture.
same_as_tool() {
    (cd "$work/game" && "$prefix/bin/gamekit" picture convert "$1" tool.raw --dither 5,6,5 \
        --layout rgb565) || die "the installed tool cannot convert $1"
    cmp -s "$work/game/screen.raw" "$work/game/tool.raw" ||
        die "hello-game's 5-6-5 screen of $1 differs from the tool's"
}
# The desktop folder is left to the platform, which makes it private (mode 0700).
mkdir "$work/game"

step "running hello-game with its default settings"
expected=("settings written to hello.ini" "picture title.tga 8x5, 24 bits"
    "5-6-5 screen 8x5 in screen.raw" "screen bitmap 8x5, 24 bits, 24 bytes a row")
run_hello
grep -q '^width=8' "$work/game/hello.ini" || die "hello-game wrote no settings file"
same_as_tool title.tga

step "running hello-game with settings of its user"
printf '[title]\r\npicture=small.tga\r\nwidth=3\r\nheight=2\r\n' >"$work/game/small.ini"
expected=("picture small.tga 3x2, 24 bits" "5-6-5 screen 3x2 in screen.raw"
    "screen bitmap 3x2, 24 bits, 12 bytes a row")
run_hello small.ini
[ -s "$work/game/small.tga" ] || die "hello-game wrote no picture"
same_as_tool small.tga

# A game with headers of its own named as the framework's (support/file.h and image/image.h are
# common names) gets its own from "..." and the framework's from <gamekit/...>.
mkdir -p "$work/own-game/support" "$work/own-game/image"
cat >"$work/own-game/support/file.h" <<'EOF'
#pragma once
inline const char* ownFileHeader() { return "own"; }
EOF
cat >"$work/own-game/image/image.h" <<'EOF'
#pragma once
inline int ownImageHeader() { return 1; }
EOF
cat >"$work/own-game/main.cpp" <<'EOF'
// Links one operation of each layer, the JPEG class among them, so libjpeg must come along.
#include <cstdio>
#include <cstring>
#include <memory>

#include <gamekit/image/image.h>
#include <gamekit/platform/helpers.h>
#include <gamekit/support/file.h>

#include "image/image.h"
#include "support/file.h"

int main() {
    std::unique_ptr<gamekit::Image> picture(gamekit::createImageForFile("title.jpg"));
    char16_t wide[8];
    gamekit::toWide("ok", wide);
    std::uint8_t* block = nullptr;
    const bool missing = gamekit::readWholeFile("\\nonexistent\\file", &block) == 0;
    const bool own = std::strcmp(ownFileHeader(), "own") == 0 && ownImageHeader() == 1;
    std::printf("%s\n", picture != nullptr && wide[0] == u'o' && missing && own ? "ok" : "wrong");
}
EOF
cat >"$work/own-game/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(own_game LANGUAGES CXX)
find_package(gamekit CONFIG REQUIRED)
add_executable(own-game main.cpp)
target_include_directories(own-game PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
target_link_libraries(own-game PRIVATE gamekit::image)
EOF

step "building a game with its own support/file.h and image/image.h through find_package"
cmake -S "$work/own-game" -B "$work/own-build" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/own-build" >/dev/null
[ "$("$work/own-build/own-game")" = ok ] || die "the game built through find_package does not work"

step "building the same game with the flags of gamekit.pc"
pc=$(find "$prefix" -name gamekit.pc -path '*/pkgconfig/*' | head -n 1)
[ -n "$pc" ] || die "gamekit.pc is not installed"
# shellcheck disable=SC2046
c++ -std=c++20 -I"$work/own-game" -o "$work/pc-check" "$work/own-game/main.cpp" \
    $(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs gamekit)
[ "$("$work/pc-check")" = ok ] || die "the program built with gamekit.pc does not work"

step "building a game with README's pkg-config commands, as written there"
readme_pc=$(sed -n '/^Without CMake:$/,/^`examples/{/^    /s/^    //p}' README.md)
[ -n "$readme_pc" ] || die "README has no example of a build with pkg-config"
mkdir "$work/readme-pc"
cat >"$work/readme-pc/game.cpp" <<'EOF'
#include <cstdio>

#include <gamekit/platform/helpers.h>

int main() {
    char16_t wide[4] = {};
    gamekit::toWide("ok", wide);
    std::printf("%s\n", wide[0] == u'o' ? "ok" : "wrong");
}
EOF
(cd "$work/readme-pc" && eval "${readme_pc//\/opt\/gamekit/$prefix}") ||
    die "README's pkg-config commands fail against the package"
[ "$("$work/readme-pc/a.out")" = ok ] ||
    die "the game built by README's pkg-config commands does not work"

step "building README's example of a game's calls with the flags of gamekit.pc"
example=$(sed -n "/^### A game's calls\$/,/^- Settings:/{/^    /s/^    //p}" README.md)
[ -n "$example" ] || die "README has no example of a game's calls"
{
    printf '#include <cstdint>\n#include <string>\n#include <vector>\n\n'
    printf '#include <gamekit/image/convert.h>\n#include <gamekit/image/picture.h>\n'
    printf '#include <gamekit/support/ini.h>\n#include <gamekit/support/pack.h>\n\n'
    printf 'int main() {\n%s\n}\n' "$example"
} >"$work/game-calls.cpp"
# shellcheck disable=SC2046
c++ -std=c++20 -Wall -Wextra -Werror -o "$work/game-calls" "$work/game-calls.cpp" \
    $(PKG_CONFIG_PATH="$(dirname "$pc")" pkg-config --cflags --libs gamekit) ||
    die "README's example of a game's calls does not build against the package"

step "all good"
