#!/usr/bin/env bash
# zlib and libpng for the Windows target, built from Debian's zlib and libpng1.6 source packages
# (with Debian's patches) by the mingw-w64 toolchain: static libraries and their headers under
# PREFIX (default build/windows-deps), which gamekit.exe links for PNG pictures.
# Usage: scripts/build-windows-png.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix=$(realpath -m "${1:-$root/build/windows-deps}")
jobs=${GAMEKIT_JOBS:-$(nproc)}

if [ -f "$prefix/lib/libpng.a" ] && [ -f "$prefix/include/png.h" ] &&
    [ -f "$prefix/lib/libz.a" ] && [ -f "$prefix/include/zlib.h" ]; then
    exit 0
fi
. scripts/windows-source.sh
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
    -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POLICY_DEFAULT_CMP0069=NEW -Wno-deprecated)
mkdir -p "$prefix/lib" "$prefix/include"

zlib=$(debian_source "$prefix" zlib)
cmake -S "$zlib" -B "$prefix/src/zlib-build" "${toolchain[@]}" >/dev/null
cmake --build "$prefix/src/zlib-build" -j "$jobs" --target zlibstatic >/dev/null
cp "$prefix/src/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$prefix/src/zlib-build/zconf.h" "$zlib/zlib.h" "$prefix/include/"

png=$(debian_source "$prefix" libpng1.6)
# The filters' SSE2 forms decode to the same bytes as the plain ones; left out, as Highway and
# the AVX-512 kernels are, to keep the Windows build to plain code.
cmake -S "$png" -B "$prefix/src/libpng-build" "${toolchain[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF \
    -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" >/dev/null
cmake --build "$prefix/src/libpng-build" -j "$jobs" --target png_static >/dev/null
cp "$prefix/src/libpng-build/libpng16.a" "$prefix/lib/libpng.a"
cp "$prefix/src/libpng-build/pnglibconf.h" "$png/png.h" "$png/pngconf.h" "$prefix/include/"
