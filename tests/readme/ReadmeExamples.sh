#!/usr/bin/env bash
# Runs the command-line examples of the README as a user would on a fresh clone:
# every indented block that follows the line "<!-- README test: ... -->" is run
# as it stands, with bash, from a folder of its own that looks like the
# repository's (its "build" is the build folder under test), with a fresh home
# folder and a fresh settings store. Fails when a command fails, when no block is
# marked, or when what the blocks promise is not there afterwards.
#   ReadmeExamples.sh README BUILD_DIR
set -euo pipefail
readme=$(realpath "$1")
build=$(realpath "$2")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/repo" "$work/home" "$work/config"
ln -s "$build" "$work/repo/build"
export HOME=$work/home XDG_CONFIG_HOME=$work/config

# The marked blocks, one file each: the indented lines after the marker up to the
# first line that is neither indented nor empty.
awk -v out="$work/block" '
    /^<!-- README test:/ { n++; inblock = 1; started = 0; next }
    inblock && /^    / { print substr($0, 5) > (out n ".sh"); started = 1; next }
    inblock && /^[[:space:]]*$/ { if (started) print "" > (out n ".sh"); next }
    inblock { inblock = 0 }
' "$readme"
blocks=("$work"/block*.sh)
if [ ! -e "${blocks[0]}" ]; then
    echo "README: no block is marked for this test" >&2
    exit 1
fi

cd "$work/repo"
for block in "${blocks[@]}"; do
    echo "--- $(basename "$block")"
    cat "$block"
    if ! bash -euo pipefail "$block"; then
        echo "README: a command of the block above failed" >&2
        exit 1
    fi
done

# What the walk-through promises.
fail() { echo "README: $*" >&2; exit 1; }
[ -s shapes.log ] || fail "detect wrote no log to shapes.log"
for class in Star Circle Unknown; do
    count=$(ls "$HOME/mine/$class"/*.png 2>/dev/null | wc -l)
    [ "$count" -ge 5 ] || fail "~/mine/$class holds $count pictures, not 5 or more"
done
# Every copied picture is one that SAMPLE names as its class in shapes.log.
for copied in "$HOME/mine/Star"/*.png "$HOME/mine/Circle"/*.png; do
    name=$(basename "$copied" .png)
    class=$(basename "$(dirname "$copied")")
    frame=$((10#$(echo "$name" | cut -d_ -f2)))
    object=$((10#$(echo "$name" | cut -d_ -f3)))
    grep -q "^[^,]*,$frame,$object,[0-9]*,$class," shapes.log ||
        fail "$name is not named $class in shapes.log"
done
[ -f "$HOME/mine/Star/Star.mrvn" ] || fail "learn built no learned data for Star"
[ -f drawn/annotated_000001.png ] || fail "detect --annotate wrote no frames"

# The walk-through's figures: what mine names, and how much of it SAMPLE names the
# same (the same shape on a box with IoU >= 0.5 in the same frame).
figures=$(awk -F, '
    function iou(a, b,   w, h, i, u) {
        split(a, p, " "); split(b, q, " ")
        w = (p[3] < q[3] ? p[3] : q[3]) - (p[1] > q[1] ? p[1] : q[1])
        h = (p[4] < q[4] ? p[4] : q[4]) - (p[2] > q[2] ? p[2] : q[2])
        if (w <= 0 || h <= 0) return 0
        i = w * h
        u = (p[3] - p[1]) * (p[4] - p[2]) + (q[3] - q[1]) * (q[4] - q[2]) - i
        return i / u
    }
    FNR == 1 { file++ }
    { box = $6 " " $7 " " $8 " " $9 + 0 }
    file == 1 && ($5 == "Star" || $5 == "Circle") {
        sample[$5]++; n = ++count[$2 SUBSEP $5]; boxes[$2 SUBSEP $5 SUBSEP n] = box
    }
    file == 2 && $5 != "Unknown" {
        mine[$5]++
        for (k = 1; k <= count[$2 SUBSEP $5]; k++)
            if (iou(box, boxes[$2 SUBSEP $5 SUBSEP k]) >= 0.5) { same[$5]++; break }
    }
    END {
        for (c in mine) if (c != "Star" && c != "Circle") other += mine[c]
        printf "mine names Star %d, Circle %d (other names %d); SAMPLE names the same on %d and %d; SAMPLE names Star %d, Circle %d\n",
               mine["Star"], mine["Circle"], other, same["Star"], same["Circle"], sample["Star"], sample["Circle"]
        for (c in sample)
            if (10 * same[c] < 9 * mine[c] || 10 * same[c] < 9 * sample[c] || other > 0) exit 1
    }' shapes.log mine.log) || fail "the data set mine does not name what SAMPLE names: $figures"
echo "README walk-through: $figures"
grep -q ",Star," mine.log || fail "the data set mine names no star"
grep -q ",Circle," mine.log || fail "the data set mine names no circle"
echo "README examples: every command ran"
