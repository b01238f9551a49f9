#!/usr/bin/env bash
# libjpeg for the Windows target, built from Debian's libjpeg-turbo source package with the
# mingw-w64 toolchain: a static library and its headers under PREFIX (default
# build/windows-deps), from the source that scripts/windows-source.sh unpacks.
# Usage: scripts/build-windows-jpeg.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix=$(realpath -m "${1:-$root/build/windows-deps}")

if [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpeglib.h" ]; then exit 0; fi

. scripts/windows-source.sh
source=$(debian_source "$prefix" libjpeg-turbo)
work="$prefix/src"

cmake -S "$source" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF -DCMAKE_POLICY_DEFAULT_CMP0069=NEW >/dev/null
cmake --build "$work/build" -j "${GAMEKIT_JOBS:-$(nproc)}" --target jpeg-static >/dev/null
# Only the library and its headers: the tools and the documentation are not needed.
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$work/build/jconfig.h" "$source/jerror.h" "$source/jmorecfg.h" "$source/jpeglib.h" \
    "$prefix/include/"
