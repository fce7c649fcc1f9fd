#!/usr/bin/env bash
# Configures Morvane into the given folder (default: build) and builds it: every
# target, or only the targets named after "--".
#   scripts/build.sh [build-dir] [extra cmake arguments...] [-- target...]
# The run and test commands configure with the same options, so that the tests
# build on top of what the run command built instead of starting again.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake_args=()
targets=()
while [ $# -gt 0 ]; do
    if [ "$1" = "--" ]; then
        shift
        targets=("$@")
        break
    fi
    cmake_args+=("$1")
    shift
done
cmake -S . -B "$dir" -G Ninja -DMORVANE_WERROR=ON "${cmake_args[@]}" >/dev/null
target_args=()
for t in "${targets[@]}"; do
    target_args+=(--target "$t")
done
cmake --build "$dir" --parallel "${target_args[@]}"
