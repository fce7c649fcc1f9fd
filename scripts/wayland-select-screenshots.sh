#!/usr/bin/env bash
# Takes docs/wayland-select-second.png and docs/wayland-select-across.png: the
# range selection of Morvane's window on Wayland (QT_QPA_PLATFORM=wayland) with
# both outputs of a two-output session shared through the desktop portal. Each
# output shows its own frame of the sample desktop movie (swaybg); the selection
# fills the output the window is on and shows the stills of both shared
# monitors side by side, at half size. A headless sway has no pointer that could
# drag, so the rectangle is the stored last selection, which the selection
# outlines where a drag would have: once on the second monitor, once across
# both. Execute (Enter) opens the selection; the picture is taken; Escape
# cancels. Each rectangle in a window of its own start, since the window reads
# the store when it starts.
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
trap 'kill $bg1 $bg2 2>/dev/null || true' EXIT

. "$(dirname "$0")/wayland-window.sh"

: >"$out/stderr.txt"
# The 2560 x 720 desktop is shown at half size on the first output, 180 rows of
# border above and below.
for shot in second across; do
    if [ "$shot" = second ]; then
        set_last_selection 1440 100 2359 559   # on the second monitor
    else
        set_last_selection 840 160 1799 579    # across both
    fi
    QT_QPA_PLATFORM=wayland "$dir/src/app/morvane" 2>>"$out/stderr.txt" &
    app=$!
    wait_window Morvane
    sleep 1
    key Return                  # Execute
    wait_window SelectRangeForm
    sleep 1.5
    grim -o HEADLESS-1 "$out/wayland-select-$shot.png"
    key Escape                  # cancel
    sleep 1
    kill $app 2>/dev/null || true
    wait $app 2>/dev/null || true
done
