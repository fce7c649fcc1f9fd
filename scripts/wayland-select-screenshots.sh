#!/usr/bin/env bash
# Takes docs/wayland-select-second.png and docs/wayland-select-across.png: the
# range selection of Morvane's window on Wayland (QT_QPA_PLATFORM=wayland) with
# both outputs of a two-output session shared through the desktop portal. Each
# output shows its own frame of the sample desktop movie (swaybg); the selection
# fills the output the window is on and shows the stills of both shared
# monitors side by side. The pointer (sway's seat cursor) drags once on the
# second monitor's still and once across both; each picture is taken while the
# button is still down, then Escape cancels.
#   scripts/wayland-select-screenshots.sh [build-dir]
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    cd "$(dirname "$0")/.."
    dir=$(readlink -f "${1:-build}")
    cmake --build "$dir" --target morvane morvane-cli screen_tool morvane-screencast-portal
    out=$(mktemp -d)
    chmod 777 "$out"  # the session may run as another user (see with-wayland.sh)
    trap 'rm -rf "$out"' EXIT
    MORVANE_SCREENCAST_PORTAL="$dir/tools/wayland/morvane-screencast-portal" \
        scripts/with-wayland.sh --outputs 2 "$PWD/scripts/wayland-select-screenshots.sh" \
        --inside "$dir" "$out"
    mkdir -p docs
    cp "$out/wayland-select-second.png" "$out/wayland-select-across.png" docs/
    cat "$out/stderr.txt"
    echo "docs/wayland-select-second.png docs/wayland-select-across.png"
    exit 0
fi

# --- inside the session -------------------------------------------------------
dir=$2
out=$3
cd "$TMPDIR"
"$dir/tools/morvane-cli" setup --data "$dir/share/morvane" >/dev/null
"$dir/tools/screen_tool" frame "$dir/share/morvane/sample_movies/desktop.avi" 45 first.png
"$dir/tools/screen_tool" frame "$dir/share/morvane/sample_movies/desktop.avi" 120 second.png
swaybg -o HEADLESS-1 -i first.png -m center -c '#203040' &
bg1=$!
swaybg -o HEADLESS-2 -i second.png -m center -c '#402020' &
bg2=$!
# Both monitors picked in the portal's dialog.
echo "HEADLESS-1 HEADLESS-2" >"$XDG_RUNTIME_DIR/morvane-screencast-output"

key() { wtype -s 1000 -k "$1" -s 300; }
has_window() { swaymsg -t get_tree | grep -q "\"name\": \"$1\""; }
wait_window() {
    for _ in $(seq 1 300); do
        has_window "$1" && return 0
        sleep 0.2
    done
    echo "wayland-select-screenshots.sh: no window '$1'" >&2
    return 1
}
# A drag with sway's seat cursor, in layout pixels, ending with the button down.
drag_to() { # from-x from-y to-x to-y
    swaymsg -q "seat - cursor set $1 $2"
    swaymsg -q "seat - cursor press button1"
    local i
    for i in 1 2 3 4 5 6 7 8; do
        swaymsg -q "seat - cursor set $(($1 + ($3 - $1) * i / 8)) $(($2 + ($4 - $2) * i / 8))"
        sleep 0.05
    done
}

QT_QPA_PLATFORM=wayland "$dir/src/app/morvane" 2>"$out/stderr.txt" &
app=$!
trap 'kill $app $bg1 $bg2 2>/dev/null || true' EXIT
wait_window Morvane
sleep 1
# The selection shows the union (2560 x 720) at half size on the first output,
# 180 rows of border above and below: desktop (x, y) is at (x / 2, 180 + y / 2).
for shot in second across; do
    key Return                  # Execute
    wait_window SelectRangeForm
    sleep 1.5
    if [ "$shot" = second ]; then
        drag_to 720 230 1180 460    # desktop 1440 100 .. 2360 560: on the second monitor
    else
        drag_to 420 260 900 470     # desktop 840 160 .. 1800 580: across both
    fi
    sleep 0.5
    grim -o HEADLESS-1 "$out/wayland-select-$shot.png"
    key Escape                  # cancel; the button is let go afterwards
    swaymsg -q "seat - cursor release button1"
    sleep 1
done
