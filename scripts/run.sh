#!/usr/bin/env bash
# Installs what is missing, builds what running Morvane needs (the program, the
# command-line companion and the sample data) and starts it. The tests and
# benchmarks are built by scripts/test.sh, in the same folder.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -- morvane morvane-cli morvane_sample_data
# First run: store the sample movies folder and the SAMPLE data set unless the
# user already has them.
build/tools/morvane-cli setup
exec build/src/app/morvane "$@"
