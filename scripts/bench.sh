#!/usr/bin/env bash
# Builds the bench preset, runs every benchmark program with repetitions, interleaved, and
# prints one table: case, median time, median of the ratios to its reference, and the target
# where the case has one. Usage: scripts/bench.sh [--repetitions N] [--filter REGEX]
set -euo pipefail
cd "$(dirname "$0")/.."

repetitions=5
filter=.
while [ $# -gt 0 ]; do
    case "$1" in
        --repetitions) repetitions="${2:?--repetitions needs a count}"; shift 2 ;;
        --filter) filter="${2:?--filter needs a regular expression}"; shift 2 ;;
        *) echo "usage: scripts/bench.sh [--repetitions N] [--filter REGEX]" >&2; exit 2 ;;
    esac
done

scripts/deps.sh libbenchmark-dev python3
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null

# The processor every figure is of.
lscpu | sed -n 's/^Model name: *//p' | head -1 | sed 's/^/processor: /'
results=$(mktemp -d)
xvfb=""
trap 'rm -rf "$results"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT
# The launcher's X11 cases run on an Xvfb of their own where there is one (scripts/deps.sh
# installs it); without, they are left out and said so.
launcher_display=""
if command -v Xvfb >/dev/null; then
    mkfifo "$results/display"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$results/display" >/dev/null 2>&1 &
    xvfb=$!
    read -r number <"$results/display" && launcher_display=":$number"
fi
for program in image_bench support_bench launcher_bench; do
    echo "running $program ..." >&2
    # A reference must run even when the filter leaves it out: cases are divided by it.
    display="${DISPLAY:-}"
    [ "$program" != launcher_bench ] || display="$launcher_display"
    DISPLAY="$display" "build/bench/bench/$program" --benchmark_format=json \
        --benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true \
        --benchmark_filter="$filter|^reference/" >"$results/$program.json"
done

python3 - "$results"/image_bench.json "$results"/support_bench.json \
    "$results"/launcher_bench.json <<'EOF'
import json
import statistics
import sys

SCALE = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def show_time(seconds):
    for unit, size in (("s", 1.0), ("ms", 1e-3), ("us", 1e-6)):
        if seconds >= size:
            return f"{seconds / size:.3g} {unit}"
    return f"{seconds / 1e-9:.3g} ns"


rows = []
for path in sys.argv[1:]:
    with open(path) as f:
        report = json.load(f)
    runs = report["benchmarks"]
    context = report.get("context", {})
    if "simd tier in use" in context:
        # convert/ rows ran on this tier; the rows named after a tier ran on that one.
        print(f"{path.rsplit('/', 1)[-1]}: simd tier in use {context['simd tier in use']}"
              f" ($GAMEKIT_SIMD caps it), {context.get('num_cpus', '?')} cpus")
    cases = {}
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        if "error_occurred" in run and run["error_occurred"]:
            sys.exit(f"{run['run_name']}: {run.get('error_message', 'failed')}")
        case = cases.setdefault(run["run_name"], {
            "order": (run["family_index"], run["per_family_instance_index"]),
            "label": run.get("label", ""),
            "target": run.get("target"),
            "times": {},
        })
        case["times"][run.get("repetition_index", 0)] = run["real_time"] * SCALE[run["time_unit"]]
    for name, case in sorted(cases.items(), key=lambda item: item[1]["order"]):
        times = case["times"]
        reference = cases.get(case["label"])
        ratio = None
        if reference is not None:
            # Repetition k of a case against repetition k of its reference, then the median.
            pairs = [times[k] / reference["times"][k] for k in times if k in reference["times"]]
            ratio = statistics.median(pairs) if pairs else None
        against = case["label"] if reference is not None else ""
        rows.append((name, statistics.median(times.values()), ratio, case["target"], against))

width = max(len(row[0]) for row in rows)
print(f"{'case':<{width}}  {'time':>10}  {'ratio':>8}  {'target':<15}  reference")
for name, seconds, ratio, target, against in rows:
    shown = f"{ratio:.3g}" if ratio is not None else "-"
    goal = ""
    if target is not None:
        goal = f"<= {target:g} " + ("met" if ratio is not None and ratio <= target else "missed")
    print(f"{name:<{width}}  {show_time(seconds):>10}  {shown:>8}  {goal:<15}  {against}")
EOF

# The tool against its peers, whole commands, on the bench build.
echo "running the tool against djpeg and identify ..." >&2
scripts/tool-bench.sh --tool build/bench/tools/gamekit
