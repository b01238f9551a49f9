#!/usr/bin/env bash
# libjpeg for the Windows target, built from Debian's libjpeg-turbo source package with the
# mingw-w64 toolchain: a static library and its headers under PREFIX (default
# build/windows-deps). apt's source index lives in private folders under the prefix, so the
# machine's own apt settings stay as they are. Usage: scripts/build-windows-jpeg.sh [PREFIX]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix=$(realpath -m "${1:-$root/build/windows-deps}")

if [ -f "$prefix/lib/libjpeg.a" ] && [ -f "$prefix/include/jpeglib.h" ]; then exit 0; fi

# The source comes from the Debian archive that the machine already uses for its packages.
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(scripts/debian-mirror.sh "$suite")

apt_state="$prefix/apt"
work="$prefix/src"
mkdir -p "$apt_state/lists/partial" "$apt_state/cache/archives/partial" "$work"
echo "deb-src $mirror $suite main" >"$apt_state/sources.list"
apt_options=(-o "Dir::Etc::SourceList=$apt_state/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_state/lists" -o "Dir::Cache=$apt_state/cache"
    -qq)
# As root apt would fetch as its own unprivileged user, who cannot write to the private folders.
[ "$(id -u)" -ne 0 ] || apt_options+=(-o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" update
(cd "$work" && apt-get "${apt_options[@]}" source --download-only libjpeg-turbo)

orig=$(find "$work" -maxdepth 1 -name 'libjpeg-turbo_*.orig.tar.*' | head -n 1)
[ -n "$orig" ] || { echo "build-windows-jpeg: no libjpeg-turbo source in $work" >&2; exit 1; }
rm -rf "$work/source" && mkdir "$work/source"
tar -xf "$orig" -C "$work/source" --strip-components=1

cmake -S "$work/source" -B "$work/build" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake" \
    -DCMAKE_CROSSCOMPILING_EMULATOR= \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JPEG8=OFF -DCMAKE_POLICY_DEFAULT_CMP0069=NEW >/dev/null
cmake --build "$work/build" -j "${GAMEKIT_JOBS:-$(nproc)}" --target jpeg-static >/dev/null
# Only the library and its headers: the tools and the documentation are not needed.
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/libjpeg.a" "$prefix/lib/libjpeg.a"
cp "$work/build/jconfig.h" "$work/source/jerror.h" "$work/source/jmorecfg.h" \
    "$work/source/jpeglib.h" "$prefix/include/"
