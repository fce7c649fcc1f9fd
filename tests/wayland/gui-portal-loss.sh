#!/usr/bin/env bash
# The window (QT_QPA_PLATFORM=wayland) in a real headless Wayland session
# (scripts/with-wayland.sh, one output) when its screen cast goes away:
#   1. a run captures through the desktop portal; the session's ScreenCast
#      backend is ended under it (as when the user stops sharing). The run ends
#      with one error box "The screen cannot be captured (<reason>): the run has
#      been stopped."; after OK the window is idle again (Execute enabled).
#   2. Execute again, with no ScreenCast backend left in the session: the range
#      selection cannot get a picture, and one error box says so ("Failed to
#      open input device." and the reason); the window stays idle.
#   3. Closing the window then ends the program with status 0.
#
# The boxes are found in sway's tree (a floating window of the program titled
# like the main window) and read through the accessibility bus (AT-SPI), which
# also tells whether Execute is enabled. Keys are typed with wtype.
#
#   scripts/with-wayland.sh --outputs 1 tests/wayland/gui-portal-loss.sh \
#       MORVANE MORVANE_CLI DATA_DIR
# Exit status 77 (skipped) when a tool of the test is missing.
set -euo pipefail

app_bin=$1
cli_bin=$2
data_dir=$3

for tool in wtype swaymsg jq gdbus dbus-send; do
    command -v "$tool" >/dev/null || { echo "gui-portal-loss.sh: no $tool; skipped" >&2; exit 77; }
done

fail() {
    echo "gui-portal-loss.sh: FAILED: $*" >&2
    if [ -n "${work:-}" ] && [ -s "$work/app.err" ]; then
        echo "--- the program's output ---" >&2
        tail -n 40 "$work/app.err" >&2
    fi
    if [ -n "${app:-}" ]; then
        echo "--- its windows ---" >&2
        windows >&2 || true
        echo "--- its accessible objects ---" >&2
        dump_a11y >&2 || true
    fi
    exit 1
}

work=$(mktemp -d "$TMPDIR/gui-portal-loss.XXXXXX")
cd "$work"  # the run writes its log and folders here

app=
cleanup() {
    if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
    fi
}
trap cleanup EXIT

"$cli_bin" setup --data "$data_dir" >/dev/null
ini=$XDG_CONFIG_HOME/Ardwyn/Morvane.ini
# The stored last selection: Return on the range window confirms it.
if grep -q '^\[INPUT_DEF\]' "$ini"; then
    sed -i '/^\[INPUT_DEF\]/a INPUT_LAST_SELECTION=320 180 959 539' "$ini"
else
    printf '\n[INPUT_DEF]\nINPUT_LAST_SELECTION=320 180 959 539\n' >>"$ini"
fi

# --- the accessibility bus -----------------------------------------------------
a11y_reply=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress 2>/dev/null) ||
    { echo "gui-portal-loss.sh: no accessibility bus (at-spi2-core); skipped" >&2; exit 77; }
a11y=$(sed -n "s/^('\(.*\)',)$/\1/p" <<<"$a11y_reply")
[ -n "$a11y" ] || fail "unexpected accessibility bus address: $a11y_reply"

acall() { # bus name, object path, method, arguments
    gdbus call --timeout 5 --address "$a11y" --dest "$1" --object-path "$2" --method "$3" "${@:4}"
}
# The program's accessible objects, one a line: role <TAB> state bits <TAB> name.
dump_a11y() {
    local apps bus
    apps=$(acall org.a11y.atspi.Registry /org/a11y/atspi/accessible/root \
        org.a11y.atspi.Accessible.GetChildren)
    for bus in $(grep -o "':[0-9.]*'" <<<"$apps" | tr -d "'"); do
        walk_a11y "$bus" /org/a11y/atspi/accessible/root
    done
}
walk_a11y() {
    local bus=$1 path=$2 role name states kid
    role=$(acall "$bus" "$path" org.a11y.atspi.Accessible.GetRoleName) || return 0
    name=$(acall "$bus" "$path" org.freedesktop.DBus.Properties.Get \
        org.a11y.atspi.Accessible Name) || return 0
    states=$(acall "$bus" "$path" org.a11y.atspi.Accessible.GetState) || return 0
    # ('label',)  (<'text'>,) or (<"text">,)  ([uint32 N, M],)
    role=${role#(\'}; role=${role%\',)}
    name=${name#"(<"}; name=${name%">,)"}
    [ ${#name} -ge 2 ] && name=${name:1:${#name}-2}
    states=$(grep -o 'uint32 [0-9]*' <<<"$states" | cut -d' ' -f2)
    printf '%s\t%s\t%s\n' "$role" "$states" "$name"
    for kid in $(acall "$bus" "$path" org.a11y.atspi.Accessible.GetChildren |
        grep -o "'/org/a11y/atspi/accessible/[^']*'" | tr -d "'"); do
        walk_a11y "$bus" "$kid"
    done
}
# AT-SPI's state bit "enabled".
enabled() { (( ($1 >> 8) & 1 )); }
button_enabled() { # name as shown
    local states
    states=$(awk -F'\t' -v n="$1" '$1 == "push button" && $3 == n { print $2; exit }' "$work/a11y.txt")
    [ -n "$states" ] || return 1  # not (yet) in the window
    enabled "$states"
}

# --- windows and keys ------------------------------------------------------------
# The program's windows in sway's tree, one a line: type <TAB> name.
windows() {
    swaymsg -t get_tree | jq -r --argjson pid "$app" \
        '.. | objects | select(.pid? == $pid and .name? != null) | "\(.type)\t\(.name)\t\(.focused)"'
}
boxes() { windows | awk -F'\t' '$1 == "floating_con" && $2 == "Morvane"' | wc -l; }
# Waits (with a generous bound) until the command succeeds.
wait_until() { # description, command...
    local what=$1
    shift
    for _ in $(seq 1 300); do
        kill -0 "$app" 2>/dev/null || fail "the program ended while waiting for $what"
        "$@" && return 0
        sleep 0.2
    done
    fail "no $what"
}
has_window() { windows | awk -F'\t' -v n="$1" '$2 == n { found = 1 } END { exit !found }'; }
no_window() { ! has_window "$1"; }
has_box() { [ "$(boxes)" -ge 1 ]; }
no_box() { [ "$(boxes)" -eq 0 ]; }
# The main window is idle: Execute enabled, Stop disabled, no box.
idle() {
    dump_a11y >"$work/a11y.txt"
    ! grep -q '^alert' "$work/a11y.txt" && button_enabled ' Execute' && ! button_enabled ' Stop'
}
running() {
    dump_a11y >"$work/a11y.txt"
    button_enabled ' Stop'
}
# A virtual keyboard that lives long enough for the window to take its keymap.
key() { wtype -s 1000 -k "$1" -s 300; }

# One error box is up: its text matches the pattern (an extended regular
# expression); OK closes it and the window is idle again.
expect_one_box() { # what, pattern
    local what=$1 pattern=$2 count alerts text
    wait_until "$what box" has_box
    count=$(boxes)
    [ "$count" -eq 1 ] || fail "$count boxes for $what"
    dump_a11y >"$work/a11y.txt"
    alerts=$(grep -c '^alert' "$work/a11y.txt" || true)
    [ "$alerts" -eq 1 ] || fail "$alerts alerts for $what: $(cat "$work/a11y.txt")"
    # The box's text is its label, the line after the alert's icon.
    text=$(awk -F'\t' '/^alert/ { box = 1; next } box && $1 == "label" { print $3; exit }' \
        "$work/a11y.txt")
    echo "gui-portal-loss.sh: $what box: $text" >&2
    grep -Eqx "$pattern" <<<"$text" || fail "the $what box says '$text'"
    key Return
    wait_until "closed $what box" no_box
    wait_until "idle window after the $what box" idle
    has_window Morvane || fail "no main window after the $what box"
}

# --- 1: the cast ends under a running capture ---------------------------------------
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
QT_QPA_PLATFORM=wayland "$app_bin" >"$work/app.err" 2>&1 &
app=$!
wait_until "main window" has_window Morvane
wait_until "idle window at the start" idle
key Return                                       # Execute
wait_until "range window" has_window SelectRangeForm
key Return                                       # confirm the last selection
wait_until "closed range window" no_window SelectRangeForm
wait_until "running capture" running

backend=$(dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID \
    string:org.freedesktop.impl.portal.desktop.morvane | awk '/uint32/ { print $2 }')
[ -n "$backend" ] || fail "no ScreenCast backend in the session"
kill -TERM "$backend"

expect_one_box "lost cast" 'The screen cannot be captured \(.+\): the run has been stopped\.'

# --- 2: no ScreenCast backend at all ----------------------------------------------------
key Return                                       # Execute
# The box's text holds a line end, which the accessibility bus shows as "\n".
expect_one_box "missing portal" 'Failed to open input device\.\\nCannot capture the screen: .+'

# --- 3: the window closes as usual -----------------------------------------------------
swaymsg "[pid=$app] kill" >/dev/null
rc=0
wait "$app" || rc=$?
app=
[ "$rc" -eq 0 ] || fail "the program ended with status $rc"
echo "gui-portal-loss.sh: passed" >&2
