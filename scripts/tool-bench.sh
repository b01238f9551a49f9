#!/usr/bin/env bash
# The gamekit tool against its peers, whole command against whole command: picture bitmap of
# JPEG files against djpeg -bmp, picture convert to TGA against djpeg -targa, picture info
# against identify -ping. Each pair runs in turn (A B A B ...), after one run of each not
# counted; a row gives the medians of the times, the median of the ratios pair by pair, the
# peak memory (the largest resident set, by /usr/bin/time) of each, and the targets.
# Usage: scripts/tool-bench.sh [--runs N] [--tool PATH]
# (bench.sh runs it after the kernels; GAMEKIT_SIMD names the tier that the tool may use.)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=21
tool=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs="${2:?--runs needs a count}"; shift 2 ;;
        --tool) tool="${2:?--tool needs a path}"; shift 2 ;;
        *) echo "usage: scripts/tool-bench.sh [--runs N] [--tool PATH]" >&2; exit 2 ;;
    esac
done

# djpeg and cjpeg; identify; GNU time for the peaks.
scripts/deps.sh libjpeg-turbo-progs imagemagick time python3
if [ -z "$tool" ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench -j "$(nproc)" --target gamekit >/dev/null
    tool=build/bench/tools/gamekit
fi
mkdir -p build
pictures=$(mktemp -d "$PWD/build/tool-bench.XXXXXX")
trap 'rm -rf "$pictures"' EXIT

lscpu | sed -n 's/^Model name: *//p' | head -1 | sed 's/^/processor: /'
echo "tier: GAMEKIT_SIMD=${GAMEKIT_SIMD:-unset (the best this processor has)}"
echo "outputs on: $(df -T "$pictures" | awk 'NR == 2 {print $2}')"

python3 - "$tool" "$pictures" "$runs" <<'PY'
import os
import random
import shutil
import statistics
import subprocess
import sys
import time

tool, folder, runs = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3])
os.chdir(folder)


def picture(width, height, name, quality=90):
    """A photo-like PPM: smooth bands of colour and a little noise, then cjpeg."""
    random.seed(width)
    rows = []
    bands = []
    for phase in range(16):
        row = bytearray(3 * width)
        for x in range(width):
            row[3 * x] = (x * 255 // width + phase * 16) & 0xFF
            row[3 * x + 1] = (128 + (x // 7 + phase * 9) % 96) & 0xFF
            row[3 * x + 2] = (255 - x * 200 // width + phase * 5) & 0xFF
        bands.append(int.from_bytes(row, "little"))
    mask = int.from_bytes(b"\x1f" * (3 * width), "little")
    for y in range(height):
        noise = int.from_bytes(random.randbytes(3 * width), "little") & mask
        rows.append((bands[(y // 24) % 16] ^ noise).to_bytes(3 * width, "little"))
    ppm = f"{name}.ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height))
        f.writelines(rows)
    with open(f"{name}.jpg", "wb") as f:
        subprocess.run(["cjpeg", "-quality", str(quality), ppm], stdout=f, check=True)
    os.remove(ppm)


def once(command):
    start = time.perf_counter()
    pid = os.posix_spawn(shutil.which(command[0]), command, os.environ,
                         file_actions=[(os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0)])
    _, status, _ = os.wait4(pid, 0)
    if status != 0:
        sys.exit(f"{' '.join(command)}: exit status {status}")
    return time.perf_counter() - start


def peak(command):
    """The largest resident set of the command, in KiB, by GNU time (a small parent of its own:
    a child of this interpreter would start with the interpreter's pages counted)."""
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


sizes = [(640, 480), (1024, 768), (4096, 3072)]
# info reads the header alone, whatever the file's size: the last one, of nearly the most
# samples decoded and at quality 98, is about 15 MB.
infoSizes = sizes + [(4096, 5460)]
for width, height in infoSizes:
    picture(width, height, f"p{width}x{height}", 98 if height == 5460 else 90)
rows = []
for width, height in sizes:
    name = f"p{width}x{height}.jpg"
    if (width, height) != (4096, 3072):
        rows.append((f"bitmap {width}x{height}", [tool, "picture", "bitmap", name, "o.bmp"],
                     ["djpeg", "-bmp", "-outfile", "d.bmp", name], 0.8, 1.25))
    rows.append((f"convert to TGA {width}x{height}", [tool, "picture", "convert", name, "o.tga"],
                 ["djpeg", "-targa", "-outfile", "d.tga", name], 0.9,
                 2.0 if width == 4096 else None))
for width, height in infoSizes:
    name = f"p{width}x{height}.jpg"
    size = os.path.getsize(name) / 1e6
    rows.append((f"info {width}x{height} ({size:.1f} MB)", [tool, "picture", "info", name],
                 ["identify", "-ping", name], 0.5, None))

print(f"{'case':<32} {'tool':>9} {'peer':>9} {'ratio':>6} {'target':<12} "
      f"{'peak MiB':>9} {'peer':>6} {'ratio':>6} {'target':<12} peer")


def judged(ratio, target):
    if target is None:
        return ""
    return f"<= {target:g} " + ("met" if ratio <= target else "missed")


for name, command, peer, target, memory in rows:
    once(command)
    once(peer)
    ours, theirs = [], []
    for _ in range(runs):
        ours.append(once(command))
        theirs.append(once(peer))
    ratio = statistics.median(a / b for a, b in zip(ours, theirs))
    ourPeak = statistics.median(peak(command) for _ in range(3))
    theirPeak = statistics.median(peak(peer) for _ in range(3))
    print(f"{name:<32} {statistics.median(ours) * 1e3:7.2f}ms {statistics.median(theirs) * 1e3:7.2f}ms"
          f" {ratio:6.2f} {judged(ratio, target):<12} {ourPeak / 1024:9.2f} {theirPeak / 1024:6.2f}"
          f" {ourPeak / theirPeak:6.2f} {judged(ourPeak / theirPeak, memory):<12} {peer[0]}")
PY
