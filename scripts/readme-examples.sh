#!/usr/bin/env bash
# Runs README's examples as written: every block fenced as ```sh in README.md, one command a
# line (a line that ends in a backslash goes on in the next), in order, in one shell, from a
# copy of the parts of the clone they use (the built tool and the demo's game folder), so that
# nothing of the build changes. A command must exit 0, or with the status that its comment
# names ("exit status 1"). Usage: scripts/readme-examples.sh [BUILD_FOLDER] (build/default).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/default}" && pwd)
[ -x "$build/tools/gamekit" ] && [ -d "$build/game" ] ||
    { echo "readme-examples: no built tool and game folder in $build" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/gamekit-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/clone/build/default"
cp -R "$build/game" "$work/clone/build/default/game"
ln -s "$build/tools" "$work/clone/build/default/tools"
# The examples' windows go on a desktop of their own.
export GAMEKIT_DESKTOP="$work/desktop"

# One command a line, continuations joined, comment-only and empty lines left out.
awk '
    /^```sh$/ { inside = 1; next }
    /^```/ { inside = 0; next }
    inside {
        line = $0
        if (pending != "") line = pending " " line
        if (line ~ /\\$/) { sub(/\\$/, "", line); pending = line; next }
        pending = ""
        if (line ~ /^[ \t]*(#.*)?$/) next
        print line
    }
' "$root/README.md" >"$work/commands"

passed=0
failed=0
cd "$work/clone"
while IFS= read -r command; do
    expected=0
    if [[ $command =~ exit\ status\ ([0-9]+) ]]; then expected=${BASH_REMATCH[1]}; fi
    set +e
    eval "$command" </dev/null >"$work/out" 2>"$work/err"
    status=$?
    set -e
    if [ "$status" -eq "$expected" ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "readme-examples: exit status $status, not $expected: $command" >&2
        sed 's/^/    /' "$work/err" >&2
    fi
done <"$work/commands"
echo "readme-examples: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
