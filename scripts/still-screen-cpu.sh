#!/usr/bin/env bash
# Measures what a run costs on a still screen: the real program on a private Xvfb
# server, running over one still frame of the sample movie shapes.avi, with
# "Skip unchanged frames" on (the default) and then off. For each it prints the
# processor time of the whole program over 10 seconds (as a share of one core) and
# how many log lines and frames the run wrote. Builds what it needs first.
# Fails (exit 1) when, with skipping on, the run logged more than one frame or
# used half a core or more: a thread that keeps running on a still screen.
#   scripts/still-screen-cpu.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

if [ "${MORVANE_STILL_INNER:-}" != 1 ]; then
    scripts/build.sh "$dir" -- morvane morvane-cli morvane_sample_data screen_tool >/dev/null
    export MORVANE_STILL_INNER=1 QT_QPA_PLATFORM=xcb
    exec scripts/with-xvfb.sh "$0" "$dir"
fi

root=$PWD
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_CONFIG_HOME=$work/config
cd "$work"
"$root/$dir/tools/morvane-cli" setup >/dev/null
movie=$root/$dir/share/morvane/sample_movies/shapes.avi

# One still frame of the movie, 640 x 360, at (1000, 120); the program's window
# to its left.
"$root/$dir/tools/screen_tool" show "$movie" --at 1000 120 --frame 40 &
pids+=($!)

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {
    local skip=$1
    rm -f mrvn.log
    mkdir -p "$XDG_CONFIG_HOME/Ardwyn"
    cat > "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini.tmp" <<EOF
[INPUT_DEF]
INPUT_SKIP_UNCHANGED_FRAMES=$skip
[STANDARD]
WIN_LEFT=0
WIN_TOP=0
WIN_WIDTH=829
WIN_HEIGHT=570
EOF
    # Keep what setup stored and put these values in front of it.
    grep -v -e '^INPUT_SKIP_UNCHANGED_FRAMES=' "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini" 2>/dev/null \
        | awk 'BEGIN{skip=0} /^\[/{skip=($0=="[INPUT_DEF]"||$0=="[STANDARD]")} !skip' \
        >> "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini.tmp" || true
    mv "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini.tmp" "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini"

    "$root/$dir/src/app/morvane" 2>/dev/null &
    local program=$!
    pids+=("$program")
    local window=""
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
    xdotool mousemove 1010 130 mousedown 1 mousemove 1300 300 mousemove 1629 469 mouseup 1
    sleep 3    # the first picture goes through
    local lines0 before after lines1
    lines0=$(wc -l < mrvn.log 2>/dev/null || echo 0)
    before=$(cpu_ticks "$program")
    sleep 10
    after=$(cpu_ticks "$program")
    lines1=$(wc -l < mrvn.log 2>/dev/null || echo 0)
    local frames
    frames=$(cut -d, -f2 mrvn.log 2>/dev/null | sort -un | awk 'NR == 1 {first = $1} {n++; last = $1}
        END {if (n == 0) print "none"; else if (n == 1) print "1 (number " first ")";
             else print n " (numbers " first " to " last ")"}')
    xdotool windowactivate --sync "$window" 2>/dev/null || true
    xdotool key Escape
    sleep 1
    kill "$program" 2>/dev/null || true
    wait "$program" 2>/dev/null || true
    share=$(awk -v t="$((after - before))" -v hz="$ticks" 'BEGIN { printf "%.1f", 100.0 * t / hz / 10.0 }')
    awk -v share="$share" -v skip="$skip" -v l0="$lines0" -v l1="$lines1" \
        -v frames="$frames" 'BEGIN {
            printf "Skip unchanged frames %s: %s %% of one core over 10 s; log lines: %d before, %d after; frames logged: %s\n",
                   (skip ? "on " : "off"), share, l0, l1, frames
        }'
}

measure 1
frames_on=$(cut -d, -f2 mrvn.log 2>/dev/null | sort -un | wc -l)
share_on=$share
measure 0
[ "$frames_on" -eq 1 ] || { echo "a still screen gave $frames_on frames with skipping on" >&2; exit 1; }
awk -v s="$share_on" 'BEGIN { exit !(s < 50.0) }' ||
    { echo "a still screen kept $share_on % of a core busy with skipping on" >&2; exit 1; }
