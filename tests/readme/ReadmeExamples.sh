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
copied=$(ls "$HOME/mine/Star"/*.png 2>/dev/null | head -n1)
[ -n "$copied" ] || fail "no picture was copied into ~/mine/Star"
# The copied picture is one the sample data set names a star in shapes.log.
name=$(basename "$copied" .png)
frame=$((10#$(echo "$name" | cut -d_ -f2)))
object=$((10#$(echo "$name" | cut -d_ -f3)))
grep -q "^[^,]*,$frame,$object,[0-9]*,Star," shapes.log ||
    fail "$name is not named Star in shapes.log"
[ -f "$HOME/mine/Star/Star.mrvn" ] || fail "learn built no learned data for Star"
[ -f drawn/annotated_000001.png ] || fail "detect --annotate wrote no frames"
grep -q ",Star," mine.log || fail "the data set mine names no star"
echo "README examples: every command ran"
