#!/usr/bin/env bash
# Takes the screenshots of a first run with a fresh settings folder, on a private
# Xvfb server, with the real program running over the sample movie desktop.avi
# (the SAMPLE data set, refined as a fresh store has it) played in a window next to it:
#   docs/walkthrough-run.png         the picture during the run
#   docs/walkthrough-teach-menu.png  a right click on the star: the teaching menu,
#                                    its first line naming the object, the object
#                                    outlined in the picture
#   docs/walkthrough-letterboxed.png the window made tall: the picture keeps its
#                                    proportions between black bars
# Builds what it needs.
#   scripts/walkthrough-screenshots.sh [build-dir] [output-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
outDir=${2:-docs}

if [ "${MORVANE_SHOT_INNER:-}" != 1 ]; then
    scripts/build.sh "$dir" -- morvane morvane-cli morvane_sample_data screen_tool >/dev/null
    export MORVANE_SHOT_INNER=1 QT_QPA_PLATFORM=xcb
    exec scripts/with-xvfb.sh "$0" "$dir" "$outDir"
fi

root=$PWD
case "$outDir" in /*) ;; *) outDir=$root/$outDir ;; esac
mkdir -p "$outDir"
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
tool=$root/$dir/tools/screen_tool
"$cli" setup >/dev/null
# A fresh store's SAMPLE is refined by default: nothing is set by hand.
"$cli" data-set list | grep -q 'SAMPLE.*refined' ||
    { echo "SAMPLE is not refined in a fresh store:" >&2; "$cli" data-set list >&2; exit 1; }
# The window at a known place, the log out of the way.
mkdir -p "$XDG_CONFIG_HOME/Ardwyn"
cat >> "$XDG_CONFIG_HOME/Ardwyn/Morvane.ini" <<EOF
[STANDARD]
WIN_LEFT=0
WIN_TOP=0
WIN_WIDTH=900
WIN_HEIGHT=620
EOF

# The movie, 640 x 360, loops at (1000, 120), to the right of the program.
movie=$root/$dir/share/morvane/sample_movies/desktop.avi
movieX=1000 movieY=120 movieW=640 movieH=360
"$tool" show "$movie" --at $movieX $movieY &
moviePid=$!
pids+=($moviePid)
# Replaces the movie's window by one that shows it from the arguments on.
showMovie() {
    "$tool" show "$movie" --at $movieX $movieY "$@" &
    pids+=($!)
    sleep 1
    kill "$moviePid" 2>/dev/null || true
    moviePid=${pids[-1]}
}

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
activate() { xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"; }
activate
xdotool key Return
sleep 1.5  # the range selection window settles
xdotool mousemove $movieX $movieY mousedown 1 mousemove 1300 300 \
    mousemove $((movieX + movieW - 1)) $((movieY + movieH - 1)) mouseup 1
sleep 6    # a few seconds of the running movie
"$tool" grab "$window" "$outDir/walkthrough-run.png"

# The shapes move: the movie stands still at frame 30 for the right click, where
# the star's centre is at (312, 98) of the frame. In the picture: the display
# panel lies below the menu bar and the two tool rows, above the status bar; the
# frame is centred in it in its own proportions.
showMovie --frame 30
sleep 2
eval "$(xdotool getwindowgeometry --shell "$window")"
panelTop=92 panelBottom=$((HEIGHT - 20))
read -r clickX clickY < <(/usr/bin/python3 -c "
w, h = $WIDTH, $panelBottom - $panelTop
s = min(w / $movieW, h / $movieH)
x0, y0 = (w - $movieW * s) / 2, $panelTop + (h - $movieH * s) / 2
print(int($X + x0 + 312 * s), int($Y + y0 + 98 * s))")
xdotool mousemove "$clickX" "$clickY" click 3
sleep 1
rootId=$(xwininfo -root | awk '/Window id:/ {print $4}')
"$tool" grab "$rootId" "$outDir/walkthrough-teach-menu.png" "$X" "$Y" "$WIDTH" "$HEIGHT"
xdotool key Escape   # closes the menu only
sleep 0.5

# Taller than the frame's proportions: bars above and below the picture, over the
# running movie again.
showMovie
xdotool windowsize --sync "$window" 620 760 2>/dev/null || xdotool windowsize "$window" 620 760
sleep 4
"$tool" grab "$window" "$outDir/walkthrough-letterboxed.png"
activate
xdotool key Escape
sleep 1
echo "wrote $outDir/walkthrough-run.png $outDir/walkthrough-teach-menu.png $outDir/walkthrough-letterboxed.png"
