// The labelling stage of a frame in each recognition mode: the candidates of real
// frames (segmented once, beforehand) labelled with the SAMPLE data set, classic and
// refined; and refined naming with the examples' looks against the same without.
// Run by hand: build/bench/bench_labelling
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchSample.h"
#include "BenchScenes.h"
#include "platform/MessagePump.h"
#include "recog/ClassMap.h"
#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/RefinedData.h"
#include "recog/TBackGroundImage.h"
#include "sample/SampleShapes.h"
#include "segment/ThresholdTh.h"

namespace {

using ContourMap = std::map<int, TContour>;

enum Scene { kShapesMovie, kDesktopMovie, kDesktop1280 };

std::vector<cv::Mat> framesOf(Scene scene) {
    std::vector<cv::Mat> frames;
    if (scene == kDesktop1280) {
        for (int k = 0; k < 4; ++k) frames.push_back(bench::desktopScene(3 * k, 2 * k));
        return frames;
    }
    const int movie = scene == kShapesMovie ? 0 : 2;
    for (int f = 0; f < 40; ++f) frames.push_back(sample::movieFrame(movie, f));
    return frames;
}

// The candidate maps of a scene's frames, as one segmentation thread hands them over.
const std::vector<ContourMap>& candidatesOf(Scene scene) {
    static std::map<Scene, std::vector<ContourMap>> cache;
    auto& maps = cache[scene];
    if (!maps.empty()) return maps;
    QTemporaryDir config;  // default segmentation settings
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    ThresholdTh thread(true);
    thread.Start();
    for (cv::Mat frame : framesOf(scene)) {
        while (!thread.addFrame(static_cast<int>(maps.size()) + 1, frame)) nsPlatform::SleepMs(1);
        int frameNo = 0;
        cv::Mat image;
        std::unique_ptr<ContourMap> map;
        while (!thread.getResult(frameNo, image, map)) nsPlatform::SleepMs(1);
        maps.push_back(std::move(*map));
        thread.deleteResult(frameNo);
    }
    thread.end();
    return maps;
}

MRVN::typLearnDataSet& sampleDataSet(MRVN::RecognitionMode mode) {
    static MRVN::typLearnDataSet dataSet = bench::loadSampleDataSet();
    dataSet.recognitionMode = mode;
    return dataSet;
}

// threads 1: everything on the benchmark's own thread, so that its CPU time is the
// whole work of the stage, steady also on a busy machine; 0: every core, as in a run.
void BM_LabelFrame(benchmark::State& state) {
    const auto scene = static_cast<Scene>(state.range(0));
    const auto mode = static_cast<MRVN::RecognitionMode>(state.range(1));
    const int threadsBefore = cv::getNumThreads();
    if (state.range(2) == 1) cv::setNumThreads(1);
    std::vector<ContourMap> maps = candidatesOf(scene);
    MRVN::typLearnDataSet& dataSet = sampleDataSet(mode);
    TBackGroundImage labeller;
    std::size_t next = 0;
    double candidates = 0;
    for (auto _ : state) {
        ContourMap& map = maps[next++ % maps.size()];
        for (auto& [slot, c] : map) c.classNo = 0;  // labelled anew every time
        labeller.SetDetectionClass(dataSet, map);
        candidates += static_cast<double>(map.size());
    }
    cv::setNumThreads(threadsBefore);
    state.counters["candidates"] = candidates / static_cast<double>(state.iterations());
    state.SetLabel(mode == MRVN::RecognitionMode::Refined ? "refined" : "classic");
}
BENCHMARK(BM_LabelFrame)
    ->ArgNames({"scene", "mode", "threads"})
    ->ArgsProduct({{kShapesMovie, kDesktopMovie, kDesktop1280}, {0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// A copy of the SAMPLE data set whose every example keeps a look (its mask painted
// in a colour of its class), so that every class compares looks.
const MRVN::typLearnDataSet& lookedDataSet() {
    namespace fs = std::filesystem;
    static QTemporaryDir folder;
    static MRVN::typLearnDataSet dataSet = [] {
        MRVN::typLearnDataSet d = bench::loadSampleDataSet();
        const std::string copy = folder.path().toStdString() + "/" + d.name;
        fs::copy(d.directory, copy, fs::copy_options::recursive);
        d.directory = copy;
        for (std::size_t c = 0; c < d.classes.size(); ++c) {
            const cv::Scalar colour(40 + 50 * (c % 4), 200 - 60 * (c % 3), 60 + 90 * (c % 2));
            for (const auto& entry : fs::directory_iterator(copy + "/" + d.classes[c].name)) {
                if (entry.path().extension() != ".png") continue;
                const cv::Mat mask = cv::imread(entry.path().string(), cv::IMREAD_GRAYSCALE);
                cv::Mat look(mask.size(), CV_8UC3, cv::Scalar(200, 200, 200));
                look.setTo(colour, mask);
                MRVN::SaveExampleLook(entry.path().string(), look, nullptr);
            }
        }
        return d;
    }();
    return dataSet;
}

// Refined naming with the colour frame given: looks 0 the SAMPLE data set as it is
// (mask-only examples), looks 1 the same examples each with a look.
void BM_LabelFrameLooks(benchmark::State& state) {
    const auto scene = static_cast<Scene>(state.range(0));
    const bool looks = state.range(1) == 1;
    const int threadsBefore = cv::getNumThreads();
    if (state.range(2) == 1) cv::setNumThreads(1);
    std::vector<ContourMap> maps = candidatesOf(scene);
    const std::vector<cv::Mat> frames = framesOf(scene);
    MRVN::typLearnDataSet dataSet = looks ? lookedDataSet() : sampleDataSet(MRVN::RecognitionMode::Refined);
    MRVN::LoadLearnedData(dataSet, looks);
    TBackGroundImage labeller;
    std::size_t next = 0;
    double candidates = 0;
    for (auto _ : state) {
        const std::size_t k = next++ % maps.size();
        ContourMap& map = maps[k];
        for (auto& [slot, c] : map) c.classNo = 0;
        labeller.SetDetectionClass(dataSet, map, &frames[k]);
        candidates += static_cast<double>(map.size());
    }
    cv::setNumThreads(threadsBefore);
    bench::loadSampleDataSet();  // the other benchmarks' data again
    state.counters["candidates"] = candidates / static_cast<double>(state.iterations());
    state.SetLabel(looks ? "refined, looks" : "refined, masks only");
}
BENCHMARK(BM_LabelFrameLooks)
    ->ArgNames({"scene", "looks", "threads"})
    ->ArgsProduct({{kShapesMovie, kDesktopMovie, kDesktop1280}, {0, 1}, {1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
