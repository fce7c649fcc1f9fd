#!/usr/bin/env bash
# Makes the screenshots of the main window under docs/: idle, and during a run over
# a scene of three dark boxes. Builds what is missing and runs on a private Xvfb.
#   tools/main-window-screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja >/dev/null
cmake --build "$dir" --target main_window_test morvane
mkdir -p docs
export QT_QPA_PLATFORM=xcb
MORVANE_SCREENSHOT_DIR="$PWD/docs" scripts/with-xvfb.sh \
    "$dir/tests/app/main_window_test" --gtest_filter='*RunLogsEveryCandidate*'
ls -l docs/main-window-idle.png docs/main-window-run.png
