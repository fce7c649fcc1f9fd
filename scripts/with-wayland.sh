#!/usr/bin/env bash
# Runs a command inside a private, headless Wayland desktop session and stops
# the session afterwards (also when the command or a start step fails):
#   - a session D-Bus (dbus-run-session),
#   - sway with the headless backend and the pixman renderer (no GPU, no DRM
#     device, no Xwayland), one output or two side by side,
#   - PipeWire and WirePlumber,
#   - the desktop portal frontend xdg-desktop-portal with a ScreenCast backend:
#     Morvane's own test backend (morvane-screencast-portal, shared-memory
#     buffers) or, with MORVANE_WAYLAND_PORTAL=wlr, xdg-desktop-portal-wlr
#     (needs a GPU and MORVANE_WAYLAND_RENDERER=gles2; see docs/WAYLAND.md).
#
#   scripts/with-wayland.sh [--outputs 1|2] COMMAND [ARGS...]
#
# The command sees WAYLAND_DISPLAY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS,
# XDG_CURRENT_DESKTOP=sway and MORVANE_WAYLAND_OUTPUTS (the output names,
# space-separated, left to right). Outputs are MORVANE_WAYLAND_SIZE pixels
# (default 1280x720) at scale 1.
#
# sway refuses to run as root: run as root, the script creates the system
# user "morvane-wl" (once) and runs the whole session as that user. The user
# may read and search every folder (the capability CAP_DAC_READ_SEARCH, passed
# on to the whole session), so that the command and its files are found also
# below a folder that only root may enter (a clone in a private folder); it
# writes only where that user may. TMPDIR inside the session is a folder of
# that user's own.
#
# The portal backend is found in MORVANE_SCREENCAST_PORTAL, else next to
# COMMAND, else in build/tools/wayland/ of this source tree.
set -euo pipefail

script=$(readlink -f "$0")
src_dir=$(dirname "$(dirname "$script")")

outputs=${MORVANE_WAYLAND_OUTPUT_COUNT:-1}
if [ "${1:-}" = "--outputs" ]; then
    outputs=$2
    shift 2
fi
case "$outputs" in 1|2) ;; *) echo "with-wayland.sh: --outputs must be 1 or 2" >&2; exit 2 ;; esac
[ $# -ge 1 ] || { echo "usage: $0 [--outputs 1|2] COMMAND [ARGS...]" >&2; exit 2; }

# --- stage 1: as root, hand over to an unprivileged user ---------------------
if [ "${MORVANE_WAYLAND_STAGE:-}" = "" ] && [ "$(id -u)" -eq 0 ]; then
    user=morvane-wl
    if ! id -u "$user" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user"
    fi
    # The programs, the test data and these scripts keep the paths they were
    # built with: the session reaches them where they are, through the
    # capability, rather than from copies.
    as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups
             --inh-caps=+dac_read_search --ambient-caps=+dac_read_search --)
    # (Opened, not asked with test -r: access() leaves the capability out.)
    if ! "${as_user[@]}" cat "$script" >/dev/null; then
        echo "with-wayland.sh: user $user cannot read $script, even with CAP_DAC_READ_SEARCH" >&2
        exit 1
    fi
    runtime=$(mktemp -d /tmp/morvane-wl.XXXXXX)
    chown "$user:" "$runtime"
    chmod 700 "$runtime"
    trap 'rm -rf "$runtime"' EXIT
    # Resolve the backend here, where relative paths still mean what the
    # caller meant.
    backend=${MORVANE_SCREENCAST_PORTAL:-}
    if [ -z "$backend" ]; then
        cmd_path=$(command -v "$1" || true)
        if [ -n "$cmd_path" ] && [ -x "$(dirname "$cmd_path")/morvane-screencast-portal" ]; then
            backend="$(dirname "$cmd_path")/morvane-screencast-portal"
        fi
    fi
    [ -n "$backend" ] && backend=$(readlink -f "$backend")
    "${as_user[@]}" env \
        MORVANE_WAYLAND_STAGE=user MORVANE_WAYLAND_RUNTIME="$runtime" \
        MORVANE_SCREENCAST_PORTAL="$backend" \
        HOME="$runtime" USER="$user" LOGNAME="$user" \
        "$script" --outputs "$outputs" "$@" &
    child=$!
    # A stop request (a test timeout) is passed on to the session.
    trap 'kill -TERM $child 2>/dev/null || true' TERM INT HUP
    rc=0
    wait $child || rc=$?
    # wait returns early when a signal arrived: wait for the child itself.
    while kill -0 $child 2>/dev/null; do wait $child || rc=$?; done
    exit $rc
fi

# --- stage 2: the runtime folder and environment, then a session bus ---------
if [ "${MORVANE_WAYLAND_STAGE:-}" != "session" ]; then
    runtime=${MORVANE_WAYLAND_RUNTIME:-}
    if [ -z "$runtime" ]; then
        runtime=$(mktemp -d "${TMPDIR:-/tmp}/morvane-wl.XXXXXX")
        chmod 700 "$runtime"
        trap 'rm -rf "$runtime"' EXIT
    fi
    mkdir -p "$runtime/home" "$runtime/config" "$runtime/cache" "$runtime/data" "$runtime/tmp" "$runtime/portals"
    export HOME="$runtime/home" XDG_RUNTIME_DIR="$runtime" TMPDIR="$runtime/tmp"
    export XDG_CONFIG_HOME="$runtime/config" XDG_CACHE_HOME="$runtime/cache" XDG_DATA_HOME="$runtime/data"
    export XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
    unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
    # Without the variable (not run as root), look for the backend now.
    if [ -z "${MORVANE_SCREENCAST_PORTAL:-}" ]; then
        cmd_path=$(command -v "$1" || true)
        if [ -n "$cmd_path" ] && [ -x "$(dirname "$cmd_path")/morvane-screencast-portal" ]; then
            MORVANE_SCREENCAST_PORTAL=$(readlink -f "$(dirname "$cmd_path")/morvane-screencast-portal")
        elif [ -x "$src_dir/build/tools/wayland/morvane-screencast-portal" ]; then
            MORVANE_SCREENCAST_PORTAL="$src_dir/build/tools/wayland/morvane-screencast-portal"
        fi
    fi
    export MORVANE_SCREENCAST_PORTAL
    # The session gets a process group of its own, so that a stop request
    # reaches every part of it.
    MORVANE_WAYLAND_STAGE=session setsid dbus-run-session -- "$script" --outputs "$outputs" "$@" &
    child=$!
    trap 'kill -TERM -- -$child 2>/dev/null || true' TERM INT HUP
    rc=0
    wait $child || rc=$?
    while kill -0 $child 2>/dev/null; do wait $child || rc=$?; done
    exit $rc
fi

# --- stage 3: inside the session bus: compositor, PipeWire, portal -----------
runtime=$XDG_RUNTIME_DIR
log=$runtime/session.log
pids=()
stop_all() {
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        wait "${pids[i]}" 2>/dev/null || true
    done
}
trap stop_all EXIT
trap 'exit 143' TERM INT HUP
fail() {
    echo "with-wayland.sh: $*" >&2
    echo "--- session log ---" >&2
    tail -n 60 "$log" >&2 || true
    exit 1
}
wait_for() { # description, then a command that succeeds when ready
    local what=$1
    shift
    for _ in $(seq 1 200); do
        "$@" >/dev/null && return 0
        sleep 0.05
    done
    fail "$what did not come up"
}
has_name() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

size=${MORVANE_WAYLAND_SIZE:-1280x720}
width=${size%x*}
names=()
config=$runtime/sway.config
{
    echo "xwayland disable"
    for ((n = 1; n <= outputs; n++)); do
        echo "output HEADLESS-$n mode $size position $(((n - 1) * width)) 0 scale 1"
        names+=("HEADLESS-$n")
    done
} >"$config"

# pixman needs no GPU; MORVANE_WAYLAND_RENDERER=gles2 (with a render node)
# gives the DMA-BUF buffers that xdg-desktop-portal-wlr needs.
export WLR_BACKENDS=headless WLR_RENDERER=${MORVANE_WAYLAND_RENDERER:-pixman}
export WLR_HEADLESS_OUTPUTS=$outputs WLR_LIBINPUT_NO_DEVICES=1
sway --config "$config" >>"$log" 2>&1 &
pids+=($!)
sway_socket() {
    local s
    for s in "$runtime"/wayland-*; do
        case "$s" in *.lock) continue ;; esac
        [ -S "$s" ] && { basename "$s"; return 0; }
    done
    return 1
}
wait_for sway sway_socket
export WAYLAND_DISPLAY=$(sway_socket)
export SWAYSOCK=$(ls "$runtime"/sway-ipc.*.sock 2>/dev/null | head -n1 || true)
export MORVANE_WAYLAND_OUTPUTS="${names[*]}"

pipewire >>"$log" 2>&1 &
pids+=($!)
wait_for pipewire test -S "$runtime/pipewire-0"
wireplumber >>"$log" 2>&1 &
pids+=($!)

portal_dir=$runtime/portals
case "${MORVANE_WAYLAND_PORTAL:-morvane}" in
    morvane)
        backend=${MORVANE_SCREENCAST_PORTAL:-}
        # -f, not -x: access() leaves out the capability of a session run by root.
        [ -n "$backend" ] && [ -f "$backend" ] || fail "no morvane-screencast-portal (build the target or set MORVANE_SCREENCAST_PORTAL)"
        cat >"$portal_dir/morvane.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.morvane
Interfaces=org.freedesktop.impl.portal.ScreenCast
UseIn=sway
EOF
        "$backend" >>"$log" 2>&1 &
        pids+=($!)
        wait_for "the ScreenCast backend" has_name org.freedesktop.impl.portal.desktop.morvane
        ;;
    wlr)
        cp /usr/share/xdg-desktop-portal/portals/wlr.portal "$portal_dir/"
        # No chooser: the output named by MORVANE_SCREENCAST_OUTPUT, else any.
        mkdir -p "$XDG_CONFIG_HOME/xdg-desktop-portal-wlr"
        printf '[screencast]\nchooser_type=none\noutput_name=%s\n' "${MORVANE_SCREENCAST_OUTPUT:-}" \
            >"$XDG_CONFIG_HOME/xdg-desktop-portal-wlr/config"
        /usr/libexec/xdg-desktop-portal-wlr >>"$log" 2>&1 &
        pids+=($!)
        wait_for xdg-desktop-portal-wlr has_name org.freedesktop.impl.portal.desktop.wlr
        ;;
    *) fail "MORVANE_WAYLAND_PORTAL must be morvane or wlr" ;;
esac
XDG_DESKTOP_PORTAL_DIR=$portal_dir /usr/libexec/xdg-desktop-portal --replace >>"$log" 2>&1 &
pids+=($!)
wait_for xdg-desktop-portal has_name org.freedesktop.portal.Desktop

set +e
"$@"
rc=$?
set -e
if [ $rc -ne 0 ] && [ -n "${MORVANE_WAYLAND_LOG_ON_FAILURE:-1}" ]; then
    echo "--- session log ($log) ---" >&2
    tail -n 60 "$log" >&2 || true
fi
exit $rc
