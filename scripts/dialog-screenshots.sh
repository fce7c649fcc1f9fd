#!/usr/bin/env bash
# Builds Morvane and writes a picture of each settings dialog to docs/dialogs/,
# on a private Xvfb server.
#   scripts/dialog-screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target dialog_screenshots
QT_QPA_PLATFORM=xcb scripts/with-xvfb.sh "$dir/tools/dialog_screenshots" docs/dialogs
