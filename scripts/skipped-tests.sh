#!/usr/bin/env bash
# Lists the tests of the last ctest run in a build folder that were skipped, grouped by the
# reason each gave (GoogleTest's line after "Skipped"), read from ctest's log of the run.
# Needs nothing beyond awk. Usage: scripts/skipped-tests.sh BUILD_FOLDER LABEL
set -euo pipefail
log="${1:?usage: scripts/skipped-tests.sh BUILD_FOLDER LABEL}/Testing/Temporary/LastTest.log"
label="${2:?usage: scripts/skipped-tests.sh BUILD_FOLDER LABEL}"
[ -f "$log" ] || { echo "$label: no test log at $log" >&2; exit 1; }

# A case's reason is the line after its "file:line: Skipped"; the case is named by its
# "[  SKIPPED ] Name (N ms)" line (the summary's lines have no time). Under Wine lines end in
# CR LF.
awk -v label="$label" '
    { sub(/\r$/, "") }
    awaiting {
        reason = $0
        sub(/^[ \t]+/, "", reason)
        sub(/[ \t]+$/, "", reason)
        awaiting = 0
        next
    }
    /: Skipped$/ { awaiting = 1; next }
    /^\[  SKIPPED \] [^ ]+ \(/ {
        if (reason == "") reason = "no reason given"
        if (!(reason in count)) order[++reasons] = reason
        names[reason] = names[reason] "      " $4 "\n"
        ++count[reason]
        ++total
        reason = ""
    }
    END {
        printf "%s: %d skipped\n", label, total
        for (r = 1; r <= reasons; ++r) {
            printf "  %d x %s:\n%s", count[order[r]], order[r], names[order[r]]
        }
    }
' "$log"
