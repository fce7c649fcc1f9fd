#!/usr/bin/env bash
# Runs Morvane live for MINUTES minutes on a changing picture (the busy sample movie
# played over and over on a private Xvfb screen) and prints its resident memory and
# thread count over time, then whether memory grew after the warm-up and whether
# the thread count changed.
#   scripts/soak.sh MINUTES [gui|cli]
#     gui (default): the program itself, started with Enter and a dragged rectangle
#     cli:           morvane-cli capture on the same rectangle
# Uses the build in build/ (BUILD_DIR=... for another) and a settings store of its
# own; the user's settings are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes=${1:?usage: scripts/soak.sh MINUTES [gui|cli]}
mode=${2:-gui}
case "$mode" in gui | cli) ;; *) echo "usage: scripts/soak.sh MINUTES [gui|cli]" >&2; exit 2 ;; esac
build=${BUILD_DIR:-build}
cmake --build "$build" --target morvane morvane-cli morvane_screen_player morvane_sample_data >/dev/null
build=$(cd "$build" && pwd)

work=$(mktemp -d)
pids=()
cleanup() {
    # The program and the player first, the X server they use last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A private screen, as scripts/with-xvfb.sh makes one.
for n in $(seq 150 199); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
Xvfb "$display" -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
done
export DISPLAY=$display
export QT_QPA_PLATFORM=xcb

# The store: the sample data set, the window at the top left, the log in $work.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/Ardwyn"
printf '[OUTPUT_DEF]\nOUTPUT_LOGFILE_NAME=%s\n\n[STANDARD]\nWIN_LEFT=0\nWIN_TOP=0\nWIN_WIDTH=829\nWIN_HEIGHT=570\n' \
    "$work/morvane.log" >"$XDG_CONFIG_HOME/Ardwyn/Morvane.ini"
"$build/tools/morvane-cli" setup --data "$build/share/morvane" >/dev/null

# The picture: the busy sample movie at (1000, 120), 640 x 400.
"$build/tests/capture/morvane_screen_player" "$build/share/morvane/sample_movies/desktop.avi" 1000 120 &
pids+=($!)

# Waits until a command succeeds, at most $1 seconds.
wait_for() {
    local seconds=$1
    shift
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    echo "soak: gave up waiting for: $*" >&2
    return 1
}
logged() { [ -s "$1" ]; }

if [ "$mode" = gui ]; then
    (cd "$work" && exec "$build/src/app/morvane") >"$work/program.out" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_for 30 xdotool search --name '^Morvane$'
    window=$(xdotool search --name '^Morvane$' | head -1)
    # Enter until the range selection comes up, then drag over the picture.
    for _ in 1 2 3 4 5; do
        xdotool windowfocus "$window" key Return
        wait_for 5 xdotool search --name '^SelectRangeForm$' && break
    done
    sleep 0.3  # the range window settles its bounds 100 ms after showing
    xdotool mousemove 1010 130 mousedown 1
    for step in 1 2 3 4 5 6 7 8 9 10; do
        xdotool mousemove $((1010 + step * 62)) $((130 + step * 38))
    done
    xdotool mouseup 1
    log=$work/morvane.log
else
    log=$work/cli.log
    "$build/tools/morvane-cli" capture --rect "1010 130 1629 509" --frames 2000000000 \
        --log "$log" 2>"$work/program.out" &
    pid=$!
    pids+=("$pid")
fi
wait_for 60 logged "$log"

# Samples: every 10 s for short runs, every 30 s for long ones.
interval=10
[ "$minutes" -gt 10 ] && interval=30
end=$((SECONDS + minutes * 60))
start=$SECONDS
warmup=$((minutes * 60 / 5))
[ "$warmup" -gt 120 ] && warmup=120
printf '%8s %10s %8s %10s\n' seconds rss_mb threads frames
rss_warm=""
rss_max=0
threads_min=""
threads_max=0
while [ $SECONDS -lt $end ]; do
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "soak: the program ended early:" >&2
        cat "$work/program.out" >&2
        exit 1
    fi
    rss_kb=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    threads=$(awk '/^Threads:/ {print $2}' "/proc/$pid/status")
    frames=$(tail -c 200 "$log" | awk -F, 'NF == 9 {f = $2} END {print f + 0}')
    elapsed=$((SECONDS - start))
    printf '%8d %10.1f %8d %10d\n' "$elapsed" "$(echo "$rss_kb / 1024" | bc -l)" "$threads" "$frames"
    if [ "$elapsed" -ge "$warmup" ]; then
        [ -z "$rss_warm" ] && rss_warm=$rss_kb
        [ "$rss_kb" -gt "$rss_max" ] && rss_max=$rss_kb
        [ -z "$threads_min" ] || [ "$threads" -lt "$threads_min" ] && threads_min=$threads
        [ "$threads" -gt "$threads_max" ] && threads_max=$threads
    fi
    sleep "$interval"
done

echo
printf 'resident memory after the warm-up (%d s): %.1f MB, highest after it: %.1f MB (%+.1f MB)\n' \
    "$warmup" "$(echo "$rss_warm / 1024" | bc -l)" "$(echo "$rss_max / 1024" | bc -l)" \
    "$(echo "($rss_max - $rss_warm) / 1024" | bc -l)"
echo "threads after the warm-up: $threads_min to $threads_max"

if [ "$mode" = gui ]; then
    xdotool windowfocus "$window" key Escape
else
    kill -INT "$pid"
fi
