#!/usr/bin/env bash
# Builds the project for another processor and runs the whole suite there, under qemu-user.
# Usage: scripts/cross-test.sh aarch64|i686|s390x [-j N] [--release]
# (--release: a Release build, at -O3, instead of Release with debug info)
#
# Installs what it needs into the machine (the cross compiler, qemu-user-static,
# binfmt-support), and unpacks the target's own libraries from Debian's packages into a private
# sysroot: packages of another architecture are never installed, since Debian keeps every
# architecture of a library at one version and installing them can upgrade the machine's libc.
# Everything else lives in build/cross/TARGET/. Ends with the tests that were skipped and why.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: scripts/cross-test.sh aarch64|i686|s390x [-j N] [--release]}"
shift
jobs=$(nproc)
build_type=RelWithDebInfo
while [ $# -gt 0 ]; do
    case "$1" in
    -j)
        jobs="${2:?-j needs a number}"
        shift
        ;;
    -j*) jobs="${1#-j}" ;;
    --release) build_type=Release ;;
    *)
        echo "cross-test: unknown option '$1'" >&2
        exit 2
        ;;
    esac
    shift
done

case "$target" in
aarch64) arch=arm64 triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
s390x) arch=s390x triplet=s390x-linux-gnu qemu=qemu-s390x ;;
# An x86-64 kernel runs 32-bit x86 programs itself: no emulator.
i686) arch=i386 triplet=i686-linux-gnu qemu= ;;
*)
    echo "cross-test: unknown target '$target' (aarch64, i686 or s390x)" >&2
    exit 2
    ;;
esac

root="$PWD/build/cross/$target"
sysroot="$root/sysroot"
build="$root/build"
mkdir -p "$root"

say() { echo "cross-test: $*" >&2; }
started=$(date +%s)

# The host's tools; the demo's data is made by the target's own programs under the emulator.
host_packages=(g++-"$triplet")
[ -n "$qemu" ] && host_packages+=(qemu-user-static binfmt-support)
scripts/deps.sh "${host_packages[@]}"

# The tests start programs of the target themselves (the launcher starts the game): the kernel
# must hand them to qemu.
if [ -n "$qemu" ] && [ ! -e "/proc/sys/fs/binfmt_misc/$qemu" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        say "the kernel does not run $target programs through qemu; as root: update-binfmts --enable $qemu"
        exit 1
    fi
    update-binfmts --enable "$qemu"
fi
[ -z "$qemu" ] || grep -qx enabled "/proc/sys/fs/binfmt_misc/$qemu" || {
    say "binfmt_misc entry $qemu is not enabled"
    exit 1
}

# The target's libraries: libjpeg, libpng and zlib (the gamekit tool's), libX11 and its
# dependencies, GoogleTest (static libraries), Highway (the image layer's vector tiers: NEON on
# ARM), and the architecture-independent X11 headers and data.
sysroot_packages=(libjpeg62-turbo libjpeg62-turbo-dev libpng16-16 libpng-dev zlib1g zlib1g-dev
    libgtest-dev libhwy1 libhwy-dev
    libx11-6 libx11-dev libx11-data x11proto-dev
    libxcb1 libxcb1-dev libxau6 libxau-dev libxdmcp6 libxdmcp-dev libbsd0 libmd0)
stamp="$sysroot/.packages"
if [ "$(cat "$stamp" 2>/dev/null)" != "${sysroot_packages[*]}" ]; then
    say "unpacking the $arch libraries into $sysroot"
    # apt with lists, cache and state of its own that know only the target's architecture; the
    # machine's sources, keys and its own apt state are read, never changed.
    apt_root="$root/apt"
    mkdir -p "$apt_root/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/debs"
    : >"$apt_root/status"
    apt_options=(-o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
        -o "Dir::State::Lists=$apt_root/lists" -o "Dir::Cache=$apt_root/cache"
        -o "Dir::State::status=$apt_root/status" -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -qq update
    rm -rf "$sysroot" "$apt_root/debs"/*
    (cd "$apt_root/debs" && apt-get "${apt_options[@]}" -qq download "${sysroot_packages[@]}")
    mkdir -p "$sysroot/usr/include"
    for deb in "$apt_root/debs"/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    echo "${sysroot_packages[*]}" >"$stamp"
fi
prepared=$(date +%s)

say "building for $target ($build_type) in $build"
# Fresh: the toolchain file's flags reach the cache only when it is made.
cmake --fresh -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/$triplet.cmake" \
    -DGAMEKIT_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE="$build_type" -DGAMEKIT_WERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

say "running the suite for $target"
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --timeout 600 ||
    status=$?
tested=$(date +%s)

# The skipped tests and the reason each gave.
scripts/skipped-tests.sh "$build" "cross-test" >&2

say "$target: prepared in $((prepared - started)) s, built in $((built - prepared)) s, tested in $((tested - built)) s"
exit "$status"
