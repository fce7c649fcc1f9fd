#!/usr/bin/env bash
# Runs a command with DISPLAY pointing at a private Xvfb server (1920x1080,
# 24-bit, with RandR and MIT-SHM), and stops the server afterwards.
set -euo pipefail
screen=${MORVANE_XVFB_SCREEN:-1920x1080x24}
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
        display=":$n"
        break
    fi
done
Xvfb "$display" -screen 0 "$screen" +extension RANDR -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; wait $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.05
done
export DISPLAY="$display"
# Commands here capture the Xvfb screen: a Wayland session of the caller would
# make the "auto" capture source pick the desktop portal instead.
unset WAYLAND_DISPLAY
"$@"
