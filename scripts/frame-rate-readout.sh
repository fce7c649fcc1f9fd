#!/usr/bin/env bash
# The frame-rate readout of a run over a movie played in a real movie player: the
# real program on a private Xvfb server, "Skip unchanged frames" on (the default),
# the rectangle drawn over the player's picture. The readout (the number of new
# pictures during the last second, as the picture shows it) also goes to the
# program's debug output once a second; this script collects those lines while the
# movie plays, then pauses the player and collects them again. It prints every
# readout and a summary: while playing, the share of readouts within 14 to 16 for
# a 15 fps movie; once paused, the readouts after the first second (all 0 when
# nothing changes). Builds what it needs first.
#   scripts/frame-rate-readout.sh [build-dir] [movie] [seconds]
# The player is mpv or ffplay, whichever is installed (Debian: apt-get install mpv,
# or apt-get install ffmpeg for ffplay); xdotool drives the window.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
seconds=${3:-20}

if [ "${MORVANE_RATE_INNER:-}" != 1 ]; then
    scripts/build.sh "$dir" -- morvane morvane-cli morvane_sample_data >/dev/null
    export MORVANE_RATE_INNER=1 QT_QPA_PLATFORM=xcb
    exec scripts/with-xvfb.sh "$0" "$@"
fi

root=$PWD
movie=$(realpath "${2:-$root/$dir/share/morvane/sample_movies/desktop.avi}")
work=$(mktemp -d)
pids=()
cleanup() {
    [ -n "${player_pid:-}" ] && kill -CONT "$player_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$work/config
cd "$work"
# The program's window at the top left, beside the player; then what setup stores.
mkdir -p "$XDG_CONFIG_HOME/Ardwyn"
printf '[STANDARD]\nWIN_LEFT=0\nWIN_TOP=0\nWIN_WIDTH=829\nWIN_HEIGHT=570\n' \
    > "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini"
"$root/$dir/tools/morvane-cli" setup >/dev/null

# The player's picture, 640 x 360 at (1000, 120), looping; the program's window to
# its left.
if command -v mpv >/dev/null; then
    player=mpv
    mpv --no-config --really-quiet --loop=inf --no-border --no-osc --osd-level=0 \
        --autofit=640x360 --geometry=+1000+120 \
        "$movie" >/dev/null 2>&1 &
elif command -v ffplay >/dev/null; then
    player=ffplay
    ffplay -loglevel quiet -loop 0 -noborder -left 1000 -top 120 -x 640 -y 360 -an \
        "$movie" >/dev/null 2>&1 &
else
    echo "no movie player: apt-get install mpv (or ffmpeg, for ffplay)" >&2
    exit 1
fi
player_pid=$!
pids+=("$player_pid")
sleep 2

"$root/$dir/src/app/morvane" 2>"$work/debug.txt" &
program=$!
pids+=("$program")
window=""
for _ in $(seq 1 200); do
    window=$(xdotool search --onlyvisible --name '^Morvane$' 2>/dev/null | head -n1) || true
    [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "the program's window did not appear" >&2; exit 1; }
sleep 0.5
xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
xdotool key Return
sleep 1.5  # the range selection window settles
xdotool mousemove 1000 120 mousedown 1 mousemove 1300 300 mousemove 1639 479 mouseup 1
sleep 3    # learned data loaded, the first pictures through

readouts() { grep -o '^FPS:[0-9]*' "$work/debug.txt" | cut -d: -f2; }
skip=$(readouts | wc -l)
sleep "$seconds"
playing=$(readouts | tail -n +"$((skip + 1))")

# Pause the player (stopped, its picture stays as it is); the readout must fall to 0.
kill -STOP "$player_pid"
skip=$(readouts | wc -l)
sleep 5
paused=$(readouts | tail -n +"$((skip + 1))")

xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key Escape
sleep 1

echo "player: $player; movie: $movie"
echo "readouts while playing ($seconds s):" $playing
echo "readouts after the pause:" $paused
echo "$playing" | awk 'NF { n++; if ($1 >= 14 && $1 <= 16) ok++; if (min == "" || $1 < min) min = $1;
                            if ($1 > max) max = $1 }
    END { printf "playing: %d readouts, %d within 14-16, min %s, max %s\n", n, ok, min, max }'
echo "$paused" | awk 'NF { n++; if (n > 1 && $1 != 0) other++ }
    END { printf "paused: %d readouts, %d other than 0 after the first\n", n, other }'
