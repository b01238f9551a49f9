#!/usr/bin/env bash
# Builds the fuzz preset, makes the seed corpora and runs every fuzz target for a bounded time,
# all at once. Fails when a target finds a fault; its input is kept in build/fuzz/findings/.
# Usage: fuzz/run-fuzzers.sh [SECONDS]   (20 by default)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-20}"
targets=(ini pack tga jpeg picture_file tiers)
# clang and its runtimes, libFuzzer's among them.
scripts/deps.sh clang libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
fuzz/make-corpus.sh build/fuzz >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
findings=build/fuzz/findings
pids=()
for target in "${targets[@]}"; do
    mkdir -p "$work/$target"
    build/fuzz/fuzz/"${target}"_fuzzer -max_total_time="$seconds" -timeout=10 -max_len=8192 \
        -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$work/$target-" \
        "$work/$target" "build/fuzz/corpus/$target" >"$work/$target.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    target="${targets[$i]}"
    if wait "${pids[$i]}"; then
        echo "fuzz $target: $(grep -E '^#[0-9]+' "$work/$target.log" | tail -n 1)"
    else
        status=1
        echo "fuzz $target: FAILED" >&2
        tail -n 60 "$work/$target.log" >&2
        mkdir -p "$findings"
        find "$work" -maxdepth 1 -name "$target-*" -exec cp {} "$findings/" \;
        echo "fuzz $target: the input is kept in $findings/" >&2
    fi
done
exit "$status"
