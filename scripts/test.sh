#!/usr/bin/env bash
# Installs what is missing, builds Morvane with its tests and runs every test;
# then lists the tests that were skipped, and why. Tests that need a display run
# on a private Xvfb server.
#   scripts/test.sh                 normal build in build/
#   scripts/test.sh asan            AddressSanitizer + UndefinedBehaviorSanitizer, build-asan/
#   scripts/test.sh tsan            ThreadSanitizer on the core tests, build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

mode=${1:-normal}
label_args=()
case "$mode" in
    normal) dir=build; cmake_args=() ;;
    asan) dir=build-asan; cmake_args=(-DMORVANE_SANITIZE=address,undefined -DMORVANE_BUILD_BENCH=OFF) ;;
    tsan) dir=build-tsan; cmake_args=(-DMORVANE_SANITIZE=thread -DMORVANE_BUILD_BENCH=OFF); label_args=(-L core) ;;
    *) echo "usage: $0 [normal|asan|tsan]" >&2; exit 2 ;;
esac

# The normal build is the run command's build folder with the same options: what
# scripts/run.sh built is reused.
scripts/build.sh "$dir" "${cmake_args[@]}"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-xcb}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1 suppressions=$PWD/scripts/tsan-suppressions.txt}
# The run's results, with the whole output of every test, for the list of
# skipped tests and their reasons after it.
results=$PWD/$dir/ctest-results.xml
rm -f "$results"
rc=0
scripts/with-xvfb.sh ctest --test-dir "$dir" --output-on-failure -j2 "${label_args[@]}" \
    --output-junit "$results" --test-output-size-passed 4194304 --test-output-size-failed 4194304 ||
    rc=$?
echo
scripts/skipped-tests.py "$results" || true
exit $rc
