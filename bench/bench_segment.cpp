// One frame through the segmentation steps: grey, median, Canny, candidate list,
// binarization on the workers, merging. Scene: a synthetic 1280 x 720 desktop (light
// background, dark panels, about 100 dark and bright shapes and text of 10 to 60
// pixels). Run: build/bench/bench_segment
//
// "changing": the scene moves by one of eight offsets per frame, so no component box
// recurs within the cache's reach and every candidate is measured and binarized.
// "steady": the same frame again and again, served from the candidate cache.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "BenchScenes.h"
#include "segment/ThresholdTh.h"

namespace {

using bench::desktopScene;
using bench::makeSegmenter;

void segmentFrames(benchmark::State& state, bool changing) {
    const int medianLevel = static_cast<int>(state.range(0));
    QTemporaryDir config;
    auto segmenter = makeSegmenter(config);
    std::vector<cv::Mat> scenes;
    for (int k = 0; k < (changing ? 8 : 1); ++k) scenes.push_back(desktopScene(3 * k, 2 * k));

    size_t frame = 0;
    double candidates = 0;
    double objects = 0;
    double wallMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const cv::Mat& colour = scenes[frame++ % scenes.size()];
        cv::Mat grey, work, edges;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        if (medianLevel <= 0)
            work = grey.clone();
        else
            cv::medianBlur(grey, work, 2 * medianLevel + 1);
        cv::Canny(work, edges, 100.0, 200.0, 3, false);
        ThresholdTh::ContourMap contours;
        int level = medianLevel;
        segmenter->nsThreshold(grey, colour, edges, contours, level);
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                      .count();
        candidates += static_cast<double>(contours.size());
        for (const auto& [slot, c] : contours) objects += c.valid ? 1 : 0;
    }
    const double n = static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["ms_per_frame"] = wallMs / n;
    state.counters["candidates_per_frame"] = candidates / n;
    state.counters["objects_per_frame"] = objects / n;
    segmenter->end();
}

void BM_SegmentChangingScene(benchmark::State& state) { segmentFrames(state, true); }
void BM_SegmentSteadyScene(benchmark::State& state) { segmentFrames(state, false); }

}  // namespace

// Argument: the smoothing level (0 = no median, 1 = 3 x 3 median).
BENCHMARK(BM_SegmentChangingScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SegmentSteadyScene)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
