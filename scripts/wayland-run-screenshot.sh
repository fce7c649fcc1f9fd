#!/usr/bin/env bash
# Takes docs/wayland-run.png: Morvane's window on Wayland (QT_QPA_PLATFORM=wayland)
# during a run whose picture comes through the desktop portal and PipeWire.
# The session is scripts/with-wayland.sh with two outputs: the window on the
# first, a frame of the sample desktop movie shown by swaybg on the second. The
# stored last selection is that picture; Enter starts the run (Execute) and
# confirms the selection on the range window's still, as a user would.
#   scripts/wayland-run-screenshot.sh [build-dir]
set -euo pipefail

if [ "${1:-}" != "--inside" ]; then
    cd "$(dirname "$0")/.."
    dir=$(readlink -f "${1:-build}")
    cmake --build "$dir" --target morvane morvane-cli screen_tool morvane-screencast-portal
    out=$(mktemp -d)
    # The session may run as another user (see with-wayland.sh); it writes here.
    chmod 777 "$out"
    trap 'rm -rf "$out"' EXIT
    MORVANE_SCREENCAST_PORTAL="$dir/tools/wayland/morvane-screencast-portal" \
        scripts/with-wayland.sh --outputs 2 "$PWD/scripts/wayland-run-screenshot.sh" --inside \
        "$dir" "$out"
    mkdir -p docs
    cp "$out/wayland-run.png" docs/wayland-run.png
    echo "docs/wayland-run.png; the run's log:"
    head -n 5 "$out/mrvn.log"
    exit 0
fi

# --- inside the session -------------------------------------------------------
dir=$2
out=$3
cd "$TMPDIR"  # the run writes its log and folders here
"$dir/tools/morvane-cli" setup --data "$dir/share/morvane" >/dev/null
"$dir/tools/screen_tool" frame "$dir/share/morvane/sample_movies/desktop.avi" 45 picture.png
# The 640 x 360 picture, centred on the second 1280 x 720 output.
. "$(dirname "$0")/wayland-window.sh"
set_last_selection 1600 180 2239 539
swaybg -o HEADLESS-2 -i picture.png -m center -c '#000000' &
# The session's portal backend shares the output named here, as a user would
# choose the second monitor in the portal's dialog.
echo HEADLESS-2 >"$XDG_RUNTIME_DIR/morvane-screencast-output"
background=$!

QT_QPA_PLATFORM=wayland "$dir/src/app/morvane" &
app=$!
trap 'kill $app $background 2>/dev/null || true' EXIT
wait_window Morvane
sleep 1
key Return                      # Execute
wait_window SelectRangeForm     # the still of the shared outputs, with the last selection
sleep 1
key Return                      # confirm the last selection
sleep 8
grim -o HEADLESS-1 "$out/wayland-run.png"
key Escape                      # stop the run
sleep 2
ls > "$out/files.txt"; cp mrvn.log "$out/mrvn.log" 2>/dev/null || true
