#!/usr/bin/env bash
# Builds and runs the per-frame benchmark (bench/bench_frame.cpp) once and prints, from
# that one run, per scene:
#   - per-frame segmentation (candidate list + binarization + merging) of the reference
#     divided by that of the production path (goal: at least 20);
#   - the whole path (grey to labelled candidates against 10 classes) divided by the
#     floor (grey + median + Canny + labelling) (goal: at most 3).
# The goals are judged on the desktop scene. Takes about a minute.
#   scripts/bench-ratio.sh [build-dir] [extra benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

cmake -S . -B "$dir" -G Ninja -DMORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_frame --parallel >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$dir/bench/bench_frame" --benchmark_out="$out" --benchmark_out_format=json "$@"

python3 - "$out" <<'PY'
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

by_name = {}
for run in runs:
    if run.get("run_type", "iteration") != "iteration":
        continue
    path, scene = run["name"].split("/")[:2]
    by_name[(path, scene)] = run

scenes = [scene for (path, scene) in by_name if path == "floor"]

print()
print("%-10s %8s %10s %10s %10s %10s %9s %9s" % (
    "scene", "floor", "whole", "seg prod", "seg ref", "whole ref", "ref/prod", "whole/fl"))
verdicts = []
for scene in scenes:
    floor = by_name.get(("floor", scene))
    prod = by_name.get(("production", scene))
    ref = by_name.get(("reference", scene))
    if not (floor and prod and ref):
        continue
    seg_ratio = ref["ms_segment"] / prod["ms_segment"] if prod["ms_segment"] > 0 else float("inf")
    floor_ratio = prod["ms_per_frame"] / floor["ms_per_frame"]
    print("%-10s %8.2f %10.2f %10.2f %10.2f %10.2f %9.1f %9.2f" % (
        scene, floor["ms_per_frame"], prod["ms_per_frame"], prod["ms_segment"],
        ref["ms_segment"], ref["ms_per_frame"], seg_ratio, floor_ratio))
    if scene == "desktop":
        verdicts.append("segmentation reference/production = %.1f (goal >= 20): %s" % (
            seg_ratio, "met" if seg_ratio >= 20 else "MISSED"))
        verdicts.append("whole path/floor = %.2f (goal <= 3): %s" % (
            floor_ratio, "met" if floor_ratio <= 3 else "MISSED"))

print("(milliseconds per frame, median over the timed frames; seg = candidate list + binarization + merging)")

stages = ["ms_grey", "ms_median_canny", "ms_candidates", "ms_binarize_merge", "ms_binarize",
          "ms_merge", "ms_cache", "ms_merge_alone", "ms_scoring", "ms_per_frame"]
print()
print("%-22s" % "stage (ms per frame)" + "".join("%12s" % s for s in scenes))
for path in ("production", "reference"):
    for stage in stages:
        values = [by_name.get((path, s), {}).get(stage) for s in scenes]
        if all(v is None for v in values):
            continue
        print("%-22s" % ("%s %s" % (path[:4], stage[3:])) +
              "".join("%12s" % ("-" if v is None else "%.3f" % v) for v in values))
for path in ("production", "reference"):
    run = by_name.get(("cutout", path))
    if run:
        print("cut-out alone, %-10s  %8.1f us per candidate (worst %.0f us), %.2f ms for %d candidates" % (
            path, run["us_per_candidate"], run["us_worst_candidate"], run["ms_all"], run["candidates"]))

print()
for line in verdicts:
    print("desktop: " + line)
PY
