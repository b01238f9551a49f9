#!/usr/bin/env bash
# Makes the seed corpora of the fuzz targets in BUILD/corpus/{ini,pack,tga,jpeg,picture_file,tiers}
# (BUILD is the fuzz preset's folder unless given): settings, pictures and streams from
# make_seeds, and packs made of them with `gamekit pack create` in each record format. The tool's
# picture reader also gets the TGA seeds, which it hands to the picture class.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/fuzz}" && pwd)"
corpus="$build/corpus"
gamekit="$build/tools/gamekit"
seeds="$build/fuzz/make_seeds"
for program in "$gamekit" "$seeds"; do
    if [[ ! -x "$program" ]]; then
        echo "make-corpus.sh: $program is missing: build the fuzz preset first" >&2
        exit 1
    fi
done

rm -rf "$corpus"
mkdir -p "$corpus/pack"
"$seeds" "$corpus"

# A folder tree of the files above, packed whole: entries named by their paths in it.
tree="$(mktemp -d)"
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/game/art" "$tree/game/levels/first"
cp "$corpus/tga/rgb24.tga" "$corpus/jpeg/rgb.jpg" "$tree/game/art/"
cp "$corpus/ini/store.ini" "$tree/game/levels/first/level.ini"
printf 'odd length' >"$tree/game/levels/odd.txt"
: >"$tree/game/levels/empty.dat"

for format in 0 1 2 7; do
    "$gamekit" pack create "$corpus/pack/tree-format$format.pak" --format "$format" "$tree/game"
done
"$gamekit" pack create "$corpus/pack/one-file.pak" "$corpus/ini/lf.ini"
"$gamekit" pack create "$corpus/pack/pictures.pak" --format 1 "$corpus/tga/grey8.tga" \
    "$corpus/tga/mapped8.tga" "$corpus/jpeg/grey.jpg"
"$gamekit" pack create "$corpus/pack/empty-entry.pak" "$tree/game/levels/empty.dat"

cp "$corpus"/tga/*.tga "$corpus/picture_file/"

for kind in ini pack tga jpeg picture_file tiers; do
    echo "$kind: $(find "$corpus/$kind" -maxdepth 1 -type f ! -name '.*' | wc -l) seeds"
done
