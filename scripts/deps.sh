#!/usr/bin/env bash
# Makes sure the Debian packages that the build needs are there: installs the missing ones when
# run as root, else names them and fails. Usage: scripts/deps.sh [PACKAGE...] (extra packages).
set -euo pipefail

# libx11-dev for the X11 backend; xvfb and xdotool for its tests, on a display of their own.
# libhwy-dev for the image layer's vector tiers (Highway).
# libpng-dev for the gamekit tool alone (PNG pictures in and out); games do not need it.
packages=(cmake g++ make libjpeg62-turbo-dev libhwy-dev libpng-dev libgtest-dev libx11-dev xvfb xdotool "$@")
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    echo "Installing missing Debian packages: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    # Waits for another apt or dpkg that holds the lock instead of failing at once.
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 "${missing[@]}" >/dev/null
else
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
fi
