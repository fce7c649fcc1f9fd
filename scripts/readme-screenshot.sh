#!/usr/bin/env bash
# Takes the README's screenshot (docs/screenshot.png): the real program's window on
# a private Xvfb server, running over the sample movie shapes.avi played in a window
# next to it, with the SAMPLE data set in the refined mode. Builds what it needs.
#   scripts/readme-screenshot.sh [build-dir] [output.png]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
out=${2:-docs/screenshot.png}

if [ "${MORVANE_SHOT_INNER:-}" != 1 ]; then
    scripts/build.sh "$dir" -- morvane morvane-cli morvane_sample_data screen_tool >/dev/null
    export MORVANE_SHOT_INNER=1 QT_QPA_PLATFORM=xcb
    exec scripts/with-xvfb.sh "$0" "$dir" "$out"
fi

root=$PWD
case "$out" in /*) ;; *) out=$root/$out ;; esac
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
cli=$root/$dir/tools/morvane-cli
"$cli" setup >/dev/null
"$cli" data-set mode SAMPLE refined >/dev/null
# The window where the screenshot wants it, the log out of the way.
mkdir -p "$XDG_CONFIG_HOME/Ardwyn"
cat >> "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini" <<EOF
[STANDARD]
WIN_LEFT=0
WIN_TOP=0
WIN_WIDTH=900
WIN_HEIGHT=620
EOF

# The movie, 640 x 360, loops at (1000, 120), to the right of the program.
"$root/$dir/tools/screen_tool" show "$root/$dir/share/morvane/sample_movies/shapes.avi" \
    --at 1000 120 &
pids+=($!)

"$root/$dir/src/app/morvane" 2>/dev/null &
pids+=($!)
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
# The whole movie, right and bottom inclusive.
xdotool mousemove 1000 120 mousedown 1 mousemove 1300 300 mousemove 1639 479 mouseup 1
sleep 6    # a few seconds of the running movie
"$root/$dir/tools/screen_tool" grab "$window" "$out"
xdotool windowactivate --sync "$window" 2>/dev/null || true
xdotool key Escape
sleep 1
echo "wrote $out"
