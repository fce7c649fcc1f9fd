#!/usr/bin/env bash
# Measures recognition on the icon scenes (docs/TESTSET.md): builds and runs the
# generator, adds its data set ICONS to the settings store unless the store has one
# already, and evaluates each background kind of the test set against its truth.
#
#   scripts/eval-icons.sh [--build DIR] [--out DIR] [--validation] [classic|refined]
#
#   --build DIR     the build folder (default: build; configured when missing)
#   --out DIR       where the scenes go (default: DIR/share/morvane/iconset)
#   --validation    evaluate the validation scenes instead of the test scenes; tune
#                   on these, never on the test scenes
#   classic|refined the recognition mode to store for ICONS before evaluating (left
#                   as stored when not given, or when morvane-cli cannot set modes)
#
# Prints one line per kind: "<kind>: overall: precision P recall R F1 F".
# The store is the user's own (XDG_CONFIG_HOME); the generator runs with an empty
# store of its own, so that its cut-outs are made with the default settings.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
out=
mode=
sets=(flat-light flat-dark gradient)
while [ $# -gt 0 ]; do
    case "$1" in
        --build) build=${2:?--build needs a folder}; shift 2 ;;
        --out) out=${2:?--out needs a folder}; shift 2 ;;
        --validation) sets=(validation); shift ;;
        classic|refined) mode=$1; shift ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
trap 'rm -rf -- "$genStore" "$errors"' EXIT
XDG_CONFIG_HOME=$genStore "$build/tools/morvane-iconset-gen" "$out"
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
if [ -n "$mode" ]; then
    if grep -q "data-set mode" <<<"$help"; then
        "$cli" data-set mode "$dataSet" "$mode" >/dev/null
        echo "data set $dataSet: $mode recognition"
    else
        echo "note: this morvane-cli cannot set a recognition mode; '$mode' not set" >&2
    fi
fi

# (c) Evaluate each kind against its truth.
if ! grep -qE "^  evaluate" <<<"$help"; then
    echo "eval-icons.sh: this morvane-cli has no evaluate command" >&2
    exit 1
fi
status=0
for kind in "${sets[@]}"; do
    if result=$("$cli" evaluate --data-set "$dataSet" --truth "$icons/$kind/truth.json" \
                "$icons/$kind" 2>"$errors"); then
        echo "$kind: $(grep '^overall:' <<<"$result" | tail -1)"
    else
        echo "$kind: evaluate failed" >&2
        cat "$errors" >&2
        status=1
    fi
done
exit $status
