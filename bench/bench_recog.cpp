// Labelling cost per candidate: fingerprint of its mask plus scoring against the
// learned fingerprints of every class. Run by hand: build/bench/bench_recog
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include "BenchScenes.h"
#include "recog/ClassMap.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/TBackGroundImage.h"

namespace {

cv::Mat mask(int width, int height, int seed) { return bench::exampleMask(width, height, seed); }

// minimum 2.0 is never reached: every call scores the candidate again.
MRVN::typLearnDataSet learnClasses(int classes) { return bench::learnClasses(classes, 2.0); }

void BM_LabelOneCandidate(benchmark::State& state) {
    MRVN::typLearnDataSet dataSet = learnClasses(static_cast<int>(state.range(0)));
    const int side = static_cast<int>(state.range(1));
    std::map<int, TContour> candidates;
    candidates[0].valid = true;
    candidates[0].rect = cv::Rect(0, 0, side, side);
    candidates[0].binImage = mask(side, side, 2);
    TBackGroundImage labeller;
    for (auto _ : state) {
        labeller.SetDetectionClass(dataSet, candidates);
        benchmark::DoNotOptimize(candidates[0].score);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LabelOneCandidate)
    ->ArgNames({"classes", "side"})
    ->Args({10, 32})
    ->Args({10, 200})
    ->Args({1, 32})
    ->Unit(benchmark::kMicrosecond);

void BM_Fingerprint(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    cv::Mat image = mask(side, side, 1);
    for (auto _ : state) {
        MN fp;
        fp.SetFormMat(image);
        benchmark::DoNotOptimize(fp.getMc(0, 0));
    }
}
BENCHMARK(BM_Fingerprint)->Arg(32)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_ScoreAgainstOneClass(benchmark::State& state) {
    learnClasses(1);
    cv::Mat image = mask(64, 64, 1);
    MN candidate;
    candidate.SetFormMat(image);
    MN& learned = MRVN::TLearnedLock()->Tessolve.at(0);  // one thread: no lock needed while it runs
    for (auto _ : state) benchmark::DoNotOptimize(learned.GetMatchRatio(candidate));
}
BENCHMARK(BM_ScoreAgainstOneClass)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
