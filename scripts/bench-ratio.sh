#!/usr/bin/env bash
# Builds and runs the per-frame benchmark (bench/bench_frame.cpp) once and prints, from
# that one run, per scene:
#   - per-frame segmentation (candidate list + binarization + merging) of the reference
#     divided by that of the production path (goal: at least 20);
#   - the whole path (grey to labelled candidates against 10 classes) divided by the
#     floor (grey + median + Canny + labelling) (goal: at most 3);
#   - the same for the refined recognition mode's whole path (the cut with the object
#     sizes of the SAMPLE data set, the cut against the local ground, refined labelling),
#     beside the classic one (goal: at most 3).
# The goals are judged on the desktop scene.
#
# Every benchmark runs three times, the runs of all benchmarks in a random order
# (Google Benchmark's random interleaving), and each figure is the median of its three
# runs: the speed of a shared machine drifts over seconds, and a floor timed in a fast
# moment next to a path timed in a slow one would say little. Takes about three minutes.
#   scripts/bench-ratio.sh [build-dir] [extra benchmark arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true

cmake -S . -B "$dir" -G Ninja -DMORVANE_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target bench_frame --parallel >/dev/null

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$dir/bench/bench_frame" --benchmark_out="$out" --benchmark_out_format=json \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true "$@"

python3 - "$out" <<'PY'
import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]

def median(values):
    values = sorted(values)
    mid = len(values) // 2
    return values[mid] if len(values) % 2 else (values[mid - 1] + values[mid]) / 2.0


# The repetitions of one benchmark, then per figure the median over them.
repeated = {}
for run in runs:
    if run.get("run_type", "iteration") != "iteration":
        continue
    path, scene = run["name"].split("/")[:2]
    repeated.setdefault((path, scene), []).append(run)
by_name = {}
for key, reps in repeated.items():
    figures = {}
    for name in reps[0]:
        values = [r[name] for r in reps if isinstance(r.get(name), (int, float))]
        if len(values) == len(reps):
            figures[name] = median(values)
    by_name[key] = figures

order = {"desktop": 0, "cluttered": 1, "static": 2}
scenes = sorted((scene for (path, scene) in by_name if path == "floor"),
                key=lambda scene: (order.get(scene, len(order)), scene))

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

print("(milliseconds per frame, median over the timed frames and then over %d runs; "
      "seg = candidate list + binarization + merging)" % max(len(r) for r in repeated.values()))

# The refined mode's whole path beside the classic one.
refined_rows = []
for scene in scenes:
    floor = by_name.get(("floor", scene))
    prod = by_name.get(("production", scene))
    refd = by_name.get(("refined", scene))
    if floor and prod and refd:
        refined_rows.append((scene, floor, prod, refd))
if refined_rows:
    print()
    print("%-10s %8s %10s %10s %9s %9s %9s" % (
        "scene", "floor", "classic", "refined", "cls/fl", "refd/fl", "refd/cls"))
for scene, floor, prod, refd in refined_rows:
    classic_ratio = prod["ms_per_frame"] / floor["ms_per_frame"]
    refined_ratio = refd["ms_per_frame"] / floor["ms_per_frame"]
    print("%-10s %8.2f %10.2f %10.2f %9.2f %9.2f %9.2f" % (
        scene, floor["ms_per_frame"], prod["ms_per_frame"], refd["ms_per_frame"],
        classic_ratio, refined_ratio, refd["ms_per_frame"] / prod["ms_per_frame"]))
    if scene == "desktop":
        verdicts.append("refined whole path/floor = %.2f beside classic %.2f (goal <= 3): %s" % (
            refined_ratio, classic_ratio, "met" if refined_ratio <= 3 else "MISSED"))
if refined_rows:
    print("(whole path, grey to labelled candidates; refined: the SAMPLE data set's object "
          "sizes %d to %d pixels)" % (refined_rows[0][3].get("min_object_side", 0),
                                      refined_rows[0][3].get("max_object_side", 0)))

stages = ["ms_grey", "ms_median_canny", "ms_candidates", "ms_binarize_merge", "ms_binarize",
          "ms_merge", "ms_cache", "ms_merge_alone", "ms_ground_cut", "ms_scoring",
          "ms_per_frame"]
print()
print("%-22s" % "stage (ms per frame)" + "".join("%12s" % s for s in scenes))
for path in ("production", "refined", "reference"):
    for stage in stages:
        values = [by_name.get((path, s), {}).get(stage) for s in scenes]
        if all(v is None for v in values):
            continue
        short = "refd" if path == "refined" else path[:4]
        print("%-22s" % ("%s %s" % (short, stage[3:])) +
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
