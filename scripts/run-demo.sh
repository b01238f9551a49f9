#!/usr/bin/env bash
# Builds the launcher, lays out a game folder under the build tree and starts the launcher there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target start >/dev/null

game=build/default/game
rm -rf "$game"
mkdir -p "$game"
cp build/default/launcher/start "$game/start"
cat > "$game/install.dat" <<'GAME'
#!/bin/sh
echo "install.dat: the game was started with arguments: $*"
GAME
chmod +x "$game/install.dat"

echo "Game folder: $game"
echo "Starting the launcher: $game/start"
"$game/start"
