#!/usr/bin/env bash
# Measures recognition on the icon scenes (docs/TESTSET.md): builds and runs the
# generator, adds its data set ICONS to the settings store unless the store has one
# already, and evaluates each kind of scene against its truth.
#
#   scripts/eval-icons.sh [--build DIR] [--out DIR] [--wallpapers DIR]
#                         [--validation | --held-out | --kinds LIST] [--boxed]
#                         [classic|refined|both]
#
#   --build DIR      the build folder (default: build; configured when missing)
#   --out DIR        where the scenes go (default: DIR/share/morvane/iconset)
#   --wallpapers DIR the generator's wallpapers (default: those of gnome-backgrounds)
#   --validation     evaluate the validation scenes instead of the test scenes: the
#                    folder validation and the validation variants of the held-out
#                    kinds (val-wallpaper, val-busy, val-windows); tune on these,
#                    never on the test scenes
#   --held-out       evaluate the held-out kinds wallpaper, busy and windows
#   --kinds LIST     evaluate these kinds, comma-separated (e.g. flat-light,busy)
#   --boxed          also print how many truth objects the cut boxes (a candidate
#                    of any class with IoU >= 0.5; scripts/boxed-share.py)
#   classic|refined  the recognition mode to store for ICONS before evaluating (left
#                    as stored when not given, or when morvane-cli cannot set modes)
#   both             evaluate in classic and in refined mode, one line each per
#                    kind, and store the mode ICONS had before
#
# Prints one line per kind: "<kind>: overall: precision P recall R F1 F", with
# "both" "<kind>: classic: overall: ... | refined: overall: ...".
# The store is the user's own (XDG_CONFIG_HOME); the generator runs with an empty
# store of its own, so that its cut-outs are made with the default settings.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=
mode=
boxed=
genArgs=()
sets=(flat-light flat-dark gradient)
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        --wallpapers) genArgs+=(--wallpapers "${2:?--wallpapers needs a folder}"); shift 2 ;;
        --validation) sets=(validation val-wallpaper val-busy val-windows); shift ;;
        --held-out) sets=(wallpaper busy windows); shift ;;
        --kinds) IFS=, read -r -a sets <<<"${2:?--kinds needs a list}"; shift 2 ;;
        --boxed) boxed=1; shift ;;
        classic|refined|both) mode=$1; shift ;;
        -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
        *) echo "eval-icons.sh: unknown argument '$1' (see --help)" >&2; exit 2 ;;
    esac
done
out=${out:-$build/share/morvane/iconset}

# (a) Build and run the generator.
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target morvane-cli morvane-iconset-gen >/dev/null
cli=$build/tools/morvane-cli
genStore=$(mktemp -d)
errors=$(mktemp)
jsonl=$(mktemp)
trap 'rm -rf -- "$genStore" "$errors" "$jsonl"' EXIT
XDG_CONFIG_HOME=$genStore "$build/tools/morvane-iconset-gen" "${genArgs[@]}" "$out"
icons=$(cd "$out/icons" && pwd)

# (b) The data set ICONS: added with the generator's classes unless the store has it.
dataSet=ICONS
existing=$("$cli" data-set list | awk -F'\t' -v n="$dataSet" '$1 == n { print $2 }')
if [ -z "$existing" ]; then
    classes=()
    while IFS= read -r name; do
        [ -n "$name" ] && classes+=("$name")
    done <"$icons/train/yolo/classes.txt"
    "$cli" data-set add "$dataSet" "$icons/$dataSet" "${classes[@]}" >/dev/null
    echo "data set $dataSet added: $icons/$dataSet"
elif [ "$existing" != "$icons/$dataSet" ]; then
    echo "note: the stored data set $dataSet keeps its folder $existing" >&2
fi

help=$("$cli" --help)
canSetMode=
grep -q "data-set mode" <<<"$help" && canSetMode=1
setMode() {
    if [ -n "$canSetMode" ]; then
        "$cli" data-set mode "$dataSet" "$1" >/dev/null
    else
        echo "note: this morvane-cli cannot set a recognition mode; '$1' not set" >&2
    fi
}
modes=("")
if [ "$mode" = both ]; then
    if [ -z "$canSetMode" ]; then
        echo "eval-icons.sh: this morvane-cli cannot set a recognition mode" >&2
        exit 1
    fi
    before=classic
    "$cli" data-set list | awk -F'\t' -v n="$dataSet" '$1 == n' | grep -qw refined && before=refined
    trap 'setMode "$before"; rm -rf -- "$genStore" "$errors" "$jsonl"' EXIT
    modes=(classic refined)
elif [ -n "$mode" ]; then
    setMode "$mode"
    [ -n "$canSetMode" ] && echo "data set $dataSet: $mode recognition"
fi

# (c) Evaluate each kind against its truth (and, with --boxed, count what the cut
# boxes), in each mode asked for.
if ! grep -qE "^  evaluate" <<<"$help"; then
    echo "eval-icons.sh: this morvane-cli has no evaluate command" >&2
    exit 1
fi
# Prints the figures of one kind in the mode stored now.
measure() {
    local kind=$1 result line
    if ! result=$("$cli" evaluate --data-set "$dataSet" --truth "$icons/$kind/truth.json" \
                  "$icons/$kind" 2>"$errors"); then
        echo "$kind: evaluate failed" >&2
        cat "$errors" >&2
        return 1
    fi
    line=$(grep '^overall:' <<<"$result" | tail -1)
    if [ -n "$boxed" ]; then
        : >"$jsonl"
        "$cli" detect --data-set "$dataSet" --format jsonl --log "$jsonl" "$icons/$kind" \
            >/dev/null 2>"$errors" || { cat "$errors" >&2; return 1; }
        line="$line, $(scripts/boxed-share.py --label "" "$icons/$kind/truth.json" "$jsonl" |
                       sed 's/^: //')"
    fi
    echo "$line"
}
status=0
declare -A figures
for m in "${modes[@]}"; do
    [ -n "$m" ] && setMode "$m"
    for kind in "${sets[@]}"; do
        if [ ! -f "$icons/$kind/truth.json" ]; then
            [ -n "$m" ] && [ "$m" != "${modes[0]}" ] && continue
            if [ "$kind" = wallpaper ] || [ "$kind" = val-wallpaper ]; then
                echo "$kind: skipped: no scenes (the generator found no wallpapers; install" \
                     "the package gnome-backgrounds or give --wallpapers DIR)" >&2
            else
                echo "$kind: skipped: no such kind of scene in $icons" >&2
                status=1
            fi
            continue
        fi
        if result=$(measure "$kind"); then
            figures[$kind]="${figures[$kind]:+${figures[$kind]} | }${m:+$m: }$result"
        else
            status=1
        fi
    done
done
for kind in "${sets[@]}"; do
    [ -n "${figures[$kind]:-}" ] && echo "$kind: ${figures[$kind]}"
done
exit $status
