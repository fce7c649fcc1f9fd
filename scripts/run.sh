#!/usr/bin/env bash
# Installs what is missing, builds Morvane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build
# First run: store the sample movies folder and the SAMPLE data set unless the
# user already has them.
build/tools/morvane-cli setup
exec build/src/app/morvane "$@"
