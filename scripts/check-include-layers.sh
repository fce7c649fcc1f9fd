#!/usr/bin/env bash
# Fails when the folders under src/ include each other in a cycle: every
# `#include "folder/..."` of a file in src/A naming another folder B of src/ is an
# edge A -> B, and the edges must admit an order (tsort finds the loops).
#   scripts/check-include-layers.sh [src-dir]
set -euo pipefail
src=${1:-"$(dirname "$0")/../src"}
cd "$src"
folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
edges=$(
    for from in $folders; do
        grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[A-Za-z0-9_]+/' "$from" \
            | sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u \
            | while read -r to; do
                if [ "$to" != "$from" ] && [ -d "$to" ]; then echo "$to $from"; fi
            done
    done
)
# tsort prints the folders lowest first, or names the folders of each loop.
loops=$(mktemp)
trap 'rm -f "$loops"' EXIT
if ! order=$(printf '%s\n' "$edges" | tsort 2>"$loops"); then
    echo "include cycle between src/ folders; the folders on it:" >&2
    grep -v 'contains a loop' "$loops" | sed 's/^tsort: //; s/^/  /' >&2
    echo "the includes between folders (includer -> included):" >&2
    printf '%s\n' "$edges" | awk '{print "  " $2 " -> " $1}' >&2
    exit 1
fi
echo "src/ folders, lowest first:" $order
