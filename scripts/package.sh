#!/usr/bin/env bash
# Builds the Debian package build/morvane_<version>_<arch>.deb: the programs, the
# Python module, the sample data, the manual pages, the menu and software centre
# entries and the bash completion, for the prefix /usr. Reuses what is built in
# build/ (the run and test commands' folder) and builds only what the package holds.
#   bash scripts/package.sh
#   sudo apt install ./build/morvane_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
dir=build
targets=(morvane morvane-cli morvane_sample_data morvane_package_files)
scripts/build.sh "$dir" -- "${targets[@]}"
# The Python module, unless this build was configured without it.
if grep -q '^MORVANE_BUILD_PYTHON:BOOL=ON' "$dir/CMakeCache.txt"; then
    cmake --build "$dir" --target morvane_python
fi
rm -f "$dir"/morvane_*.deb
(cd "$dir" && cpack -G DEB)
ls "$dir"/morvane_*.deb
