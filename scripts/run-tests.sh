#!/usr/bin/env bash
# Builds and runs every test. Usage: scripts/run-tests.sh [--preset default|asan|no-x11|clang]
set -euo pipefail
cd "$(dirname "$0")/.."

preset=default
if [ "${1:-}" = "--preset" ]; then preset="${2:?--preset needs a name}"; fi

# The clang preset's compiler; the others use the machine's g++.
compilers=()
[ "$preset" != clang ] || compilers=(clang)
scripts/deps.sh "${compilers[@]}"
jobs=$(nproc)
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"
