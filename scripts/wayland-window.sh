# Helpers for scripts that drive Morvane's window inside scripts/with-wayland.sh;
# sourced, not run.

# A virtual keyboard that lives long enough for the window to take its keymap.
key() { wtype -s 1000 -k "$1" -s 300; }
has_window() { swaymsg -t get_tree | grep -q "\"name\": \"$1\""; }
wait_window() {
    for _ in $(seq 1 300); do
        has_window "$1" && return 0
        sleep 0.2
    done
    echo "$(basename "$0"): no window '$1'" >&2
    return 1
}
# Stores "L T R B" (desktop pixels) as the last selection, which the range
# selection outlines and Enter confirms.
set_last_selection() {
    local ini=$XDG_CONFIG_HOME/Ardwyn/Morvane.ini
    sed -i '/^INPUT_LAST_SELECTION=/d' "$ini"
    if grep -q '^\[INPUT_DEF\]' "$ini"; then
        sed -i "/^\[INPUT_DEF\]/a INPUT_LAST_SELECTION=$*" "$ini"
    else
        printf '\n[INPUT_DEF]\nINPUT_LAST_SELECTION=%s\n' "$*" >>"$ini"
    fi
}
