#!/usr/bin/env bash
# The main job as a newcomer sees it: builds the demo, whose build lays out the game folder
# build/default/game, starts the launcher there, shows the game's window and where its title
# screen screen.bmp is, starts the launcher again to show that it does nothing while the game
# runs, and ends when the game ends. Ctrl-C ends the game early.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/deps.sh
echo "Building the demo (preset default)..."
cmake --preset default >/dev/null
# The build's own progress, so that a first build of half a minute is seen to go on.
cmake --build --preset default -j "$(nproc)" --target demo_folder gamekit

game="$root/build/default/game"
tool="$root/build/default/tools/gamekit"

# The pids of the processes that own a top-level window of class "game" titled "game".
game_windows() {
    "$tool" window list | awk -F '\t' '$1 == "game" && $2 == "game" { print $3 }'
}

# A game of an earlier run that is still staying would make the launcher start nothing: end
# it. A window "game" of any other program is the user's, so only say so.
for pid in $(game_windows); do
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
    case "$exe" in
        "$game/install.dat" | "$game/install.dat (deleted)")
            echo "Ending the game of an earlier run (process $pid)."
            kill -TERM "$pid" 2>/dev/null || true
            tail --pid="$pid" -s 0.2 -f /dev/null
            ;;
        *)
            echo "Process $pid (${exe:-unknown program}) has a window \"game\" on the desktop," >&2
            echo "so the launcher would start nothing. End it and run this again." >&2
            exit 1
            ;;
    esac
done
rm -f "$game/screen.bmp" "$game/gerr.log"

echo "Game folder: $game"
echo "Starting the launcher: $game/start"
game_pid=""
started_pid=""
second_done=""
second_failed=""
stopping=""
on_interrupt() {
    stopping=yes
    [ -n "$game_pid" ] || game_pid=${started_pid:-$(game_windows | head -n 1)}
    if [ -n "$game_pid" ]; then kill -TERM "$game_pid" 2>/dev/null || true; fi
}
trap on_interrupt INT TERM

# The game inherits the launcher's standard output, so the loop reads the game's lines and
# meets the end of them when the game has ended. A read cut short by a signal goes on, so the
# game's last line still shows.
while true; do
    status=0
    IFS= read -r line || status=$?
    if [ "$status" -gt 128 ]; then continue; fi
    if [ "$status" -ne 0 ]; then break; fi
    echo "  $line"
    case "$line" in
        "game: started as process "*)
            started_pid=${line#game: started as process }
            started_pid=${started_pid%%[!0-9]*}
            continue
            ;;
        "game: title screen written to "* | "game: see "*) ;;
        *) continue ;;
    esac
    [ -n "$second_done" ] && continue
    second_done=yes

    # The launcher keeps its own hidden window "game" until the game's is up, then ends: the
    # second start is to meet the game's window alone.
    tail --pid="$!" -s 0.05 -f /dev/null
    game_pid=""
    if [ -n "$started_pid" ] && game_windows | grep -qx "$started_pid"; then
        game_pid=$started_pid
    fi
    if [ -z "$game_pid" ]; then
        echo "The game's window is not on the desktop." >&2
        break
    fi
    echo "The game's window on the desktop (gamekit window list):"
    "$tool" window list | awk -F '\t' -v pid="$game_pid" '$3 == pid { print "  " $0 }'

    echo "Starting the launcher again while the game runs..."
    second_output=$("$game/start")
    windows=$(game_windows | tr '\n' ' ')
    if [ -z "$second_output" ] && [ "$windows" = "$game_pid " ]; then
        echo "  It did nothing: the only window \"game\" is still that of process $game_pid."
    else
        echo "  Unexpected: windows \"game\" of processes ${windows:-none}; it printed:" >&2
        printf '    %s\n' "$second_output" >&2
        second_failed=yes
    fi
    echo "Waiting for the game to end (Ctrl-C ends it now)..."
done < <("$game/start" || true)

if [ -z "$game_pid" ]; then
    [ -n "$stopping" ] && exit 130
    echo "The game did not start." >&2
    exit 1
fi
# The game can close its output before it ends; the end of the process is what counts.
tail --pid="$game_pid" -s 0.2 -f /dev/null
if [ -f "$game/screen.bmp" ]; then
    echo "The game has ended. Its title screen, in the screen's 16-bit colours: $game/screen.bmp"
else
    echo "The game has ended without a title screen; see $game/gerr.log"
fi
echo "The gamekit tool that made the game's settings and pack is $tool. To use it by name:"
echo "  export PATH=\"$(dirname "$tool"):\$PATH\""
echo "and try it on the game folder: cd $game && gamekit pack list data.pak (see README)."
[ -z "$second_failed" ] || exit 1
