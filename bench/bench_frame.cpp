// The whole per-frame path, stage by stage, for the production segmentation (classic
// and refined) and for the plain reference, measured in the same run, next to the floor
// that every implementation pays. Run: build/bench/bench_frame (or
// scripts/bench-ratio.sh, which prints the ratios).
//
// Path of one frame (production/*, reference/*): grey (cvtColor), median + Canny,
// candidate list (make_contour_list: labelling, sampling, cache look-up), binarization +
// check, merging + cache update, and labelling against 10 learned classes.
//
// refined/*: the path of the refined recognition mode, as the run driver sets it up for a
// refined data set (the SAMPLE data set of the build tree, with its refined data): the
// same stages with the object sizes of the learned data given to the segmentation
// (regions longer than any class allows are containers), the cut against the local
// ground after binarization + merging, and the refined labelling of the SAMPLE classes.
//
// The smoothing level
// is carried from frame to frame as the segmentation thread carries it in the cluttered
// scene; the desktop scenes hold more labels than the default limit (every letter of
// their text is one), so there the level is held at 0, the strength a run starts with,
// as if the scene had just appeared.
//
// Floor: grey + median + Canny + connectedComponentsWithStats at the same level,
// nothing else.
//
// Scenes (1280 x 720):
//   desktop   - the synthetic desktop moved by one of eight offsets per frame: no box
//               recurs within the cache's reach, every candidate is measured and cut out.
//   cluttered - shapes under a sprinkle of specks: the smoothing control raises the median
//               strength during the warm-up until the label count is within the limit;
//               frames are then timed at that strength.
//   static    - the same desktop frame again and again: the cache serves every candidate.
//
// Counters (milliseconds per frame, the median over the timed frames): ms_grey,
// ms_median_canny, ms_candidates, ms_binarize_merge (production: calcThreshold2;
// reference: its parts summed), ms_binarize, ms_merge and ms_cache (reference only:
// binarization + check, merging, cache aging + update), ms_merge_alone (production only:
// calcThreshold2 on the already binarized candidates of the scene's first frame, i.e.
// check, merging and cache update without workers, timed outside the frame),
// ms_ground_cut (refined only: the cut against the local ground), ms_scoring,
// ms_segment (candidates + binarize_merge + ground_cut) and ms_per_frame (the whole
// path).
//
// cutout/*: the cut-out of each candidate of the desktop's first frame, one after the
// other on the calling thread (us_per_candidate, us_worst_candidate, ms_all).
//
// The process keeps freed frame-sized memory, as the program does from its start
// (nsPlatform::KeepFrameMemory): every path here runs with the program's allocator
// setting.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "BenchSample.h"
#include "BenchScenes.h"
#include "platform/FrameMemory.h"
#include "recog/TBackGroundImage.h"
#include "reference/ReferenceSegmenter.h"
#include "segment/GroundCut.h"
#include "segment/SideTask.h"
#include "segment/ThresholdTh.h"
#include "settings/SettingsRecords.h"

namespace {

using ContourMap = std::map<int, TContour>;
using Clock = std::chrono::steady_clock;

enum class Scene { Desktop, Cluttered, Static };

const char* sceneName(Scene s) {
    switch (s) {
        case Scene::Desktop:
            return "desktop";
        case Scene::Cluttered:
            return "cluttered";
        default:
            return "static";
    }
}

const std::vector<cv::Mat>& sceneFrames(Scene s) {
    static std::map<Scene, std::vector<cv::Mat>> frames;
    auto& f = frames[s];
    if (f.empty()) {
        const int count = s == Scene::Static ? 1 : 8;
        for (int k = 0; k < count; ++k) {
            f.push_back(s == Scene::Cluttered ? bench::clutteredScene(3 * k, 2 * k)
                                              : bench::desktopScene(3 * k, 2 * k));
        }
    }
    return f;
}

// The process holds one set of learned data, and the benchmarks run interleaved: each
// path has its own data set loaded before it runs.
enum class Loaded { Nothing, TenClasses, Sample };
Loaded loaded = Loaded::Nothing;

MRVN::typLearnDataSet& tenClasses() {
    static MRVN::typLearnDataSet dataSet;
    if (loaded != Loaded::TenClasses) {
        dataSet = bench::learnClasses(10, 0.6);
        loaded = Loaded::TenClasses;
    }
    return dataSet;
}

// The SAMPLE data set in the refined mode, its learned and refined data loaded.
MRVN::typLearnDataSet& refinedSample() {
    static MRVN::typLearnDataSet dataSet;
    if (loaded != Loaded::Sample) {
        dataSet = bench::loadSampleDataSet();
        loaded = Loaded::Sample;
    }
    return dataSet;
}

// The median of the per-frame times: a frame delayed by another process on the machine
// moves it little.
double median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2) return *mid;
    return (*mid + *std::max_element(v.begin(), mid)) / 2.0;
}

double msSince(Clock::time_point& mark) {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - mark).count();
    mark = now;
    return ms;
}

void smooth(const cv::Mat& grey, int level, cv::Mat& edges) {
    cv::Mat work;
    if (level <= 0)
        work = grey.clone();
    else
        cv::medianBlur(grey, work, 2 * level + 1);
    cv::Canny(work, edges, 100.0, 200.0, 3, false);
}

bool carriesLevel(Scene s) { return s == Scene::Cluttered; }

// The level of the scene's frames: held at 0, or where the smoothing control settles on
// the scene's first frame (it rises by one per frame while the label count exceeds the
// limit).
int settledLevel(Scene s) {
    if (!carriesLevel(s)) return 0;
    static std::map<Scene, int> levels;
    auto found = levels.find(s);
    if (found != levels.end()) return found->second;
    const MRVN::typInputSetting defaults;
    cv::Mat grey, edges, labels, stats, centroids;
    cv::cvtColor(sceneFrames(s).front(), grey, cv::COLOR_BGR2GRAY);
    int level = 0;
    for (; level < 50; ++level) {
        smooth(grey, level, edges);
        if (cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S) <=
            defaults.maxObjDetectThread)
            break;
    }
    levels[s] = level;
    return level;
}

// One implementation of the segmentation steps behind a common face.
struct Segmenter {
    virtual ~Segmenter() = default;
    virtual void candidates(cv::Mat& edges, const cv::Mat& grey, ContourMap& map, int& level) = 0;
    // Binarization and merging; adds to the stage sums it can tell apart.
    virtual void binarizeMerge(ContourMap& map, const cv::Mat& edges, const cv::Mat& grey,
                               std::map<std::string, double>& sums) = 0;
    // What the path starts before the candidates are made, with the frame.
    virtual void beforeCandidates(const cv::Mat& /*colour*/) {}
    // What the path adds to the merged candidates; adds to `sums`.
    virtual void afterMerge(const cv::Mat& /*colour*/, ContourMap& /*map*/,
                            std::map<std::string, double>& /*sums*/) {}
    virtual void label(ContourMap& map) = 0;
    // Extra measurement outside the frame; adds to `sums`.
    virtual void extra(std::map<std::string, double>& /*sums*/) {}
};

struct Production : Segmenter {
    explicit Production(Scene s) : th(bench::makeSegmenter(config)) {
        // A second thread object, fed the binarized candidates of the first frame, to
        // time the check, merging and cache update of calcThreshold2 alone.
        mergeOnly = bench::makeSegmenter(config);
        cv::cvtColor(sceneFrames(s).front(), grey0, cv::COLOR_BGR2GRAY);
        smooth(grey0, settledLevel(s), edges0);
        MRVN::typInputSetting setting;
        ReferenceSegmenter reference(setting);
        cv::Mat labels;
        int level = settledLevel(s);
        reference.make_contour_list(cv::Mat(), edges0, grey0, labels, binarized, level);
        reference.binarizeAll(binarized, edges0, grey0);
        reference.checkObjects(binarized, edges0);
    }
    ~Production() override {
        th->end();
        mergeOnly->end();
    }
    // The label image is kept from frame to frame, as the segmentation thread keeps it.
    void candidates(cv::Mat& edges, const cv::Mat& grey, ContourMap& map, int& level) override {
        th->make_contour_list(cv::Mat(), edges, grey, labels, map, level);
    }
    void binarizeMerge(ContourMap& map, const cv::Mat& edges, const cv::Mat& grey,
                       std::map<std::string, double>& sums) override {
        auto mark = Clock::now();
        cv::Mat unused;
        th->calcThreshold2(map, edges, unused, grey);
        sums["ms_binarize_merge"] += msSince(mark);
    }
    void label(ContourMap& map) override { labeller.SetDetectionClass(tenClasses(), map); }
    void extra(std::map<std::string, double>& sums) override {
        ContourMap copy = binarized;
        cv::Mat unused;
        auto mark = Clock::now();
        mergeOnly->calcThreshold2(copy, edges0, unused, grey0);
        sums["ms_merge_alone"] += msSince(mark);
    }

    QTemporaryDir config;
    std::unique_ptr<ThresholdTh> th;
    std::unique_ptr<ThresholdTh> mergeOnly;
    TBackGroundImage labeller;
    cv::Mat grey0, edges0;
    cv::Mat labels;
    ContourMap binarized;
};

// The refined mode's path: the segmentation thread object is given the object sizes that
// the labeller reads from the data set (as TRunDriver::startSegmentation does), and the
// candidates cut against the local ground are added after merging, as
// ThresholdTh::nsThreshold adds them (here by a cut object of the benchmark's own, set to
// the same sizes, so that its time is told apart).
struct Refined : Production {
    explicit Refined(Scene s) : Production(s) {
        const auto sides = labeller.ObjectSides(refinedSample());
        th->setObjectSides({sides.min, sides.max});
        groundCut.SetObjectSides(sides.min, sides.max);
        minSide = sides.min;
        maxSide = sides.max;
    }
    // As ThresholdTh::nsThreshold: the ground is searched on a thread of its own while
    // the edges' candidates are made; ms_ground_cut is what the path still waits for
    // it after merging, and the adding.
    void beforeCandidates(const cv::Mat& colour) override {
        finding.Start([this, colour] { groundCut.Find(colour); });
    }
    void afterMerge(const cv::Mat& /*colour*/, ContourMap& map,
                    std::map<std::string, double>& sums) override {
        auto mark = Clock::now();
        finding.Wait();
        groundCut.Add(map);
        sums["ms_ground_cut"] += msSince(mark);
    }
    void label(ContourMap& map) override { labeller.SetDetectionClass(refinedSample(), map); }
    // calcThreshold2 alone is timed on the classic path only.
    void extra(std::map<std::string, double>& /*sums*/) override {}

    TGroundCut groundCut;
    TSideTask finding;
    int minSide = 0;
    int maxSide = 0;
};

struct Reference : Segmenter {
    Reference() : reference(MRVN::typInputSetting()) {}
    void candidates(cv::Mat& edges, const cv::Mat& grey, ContourMap& map, int& level) override {
        cv::Mat labels;
        reference.make_contour_list(cv::Mat(), edges, grey, labels, map, level);
    }
    void binarizeMerge(ContourMap& map, const cv::Mat& edges, const cv::Mat& grey,
                       std::map<std::string, double>& sums) override {
        auto mark = Clock::now();
        reference.binarizeAll(map, edges, grey);
        reference.checkObjects(map, edges);
        const double binarize = msSince(mark);
        reference.mergeObjects(map, edges.size());
        const double merge = msSince(mark);
        reference.ageAndUpdateCache(map);
        const double cache = msSince(mark);
        sums["ms_binarize"] += binarize;
        sums["ms_merge"] += merge;
        sums["ms_cache"] += cache;
        sums["ms_binarize_merge"] += binarize + merge + cache;
    }
    void label(ContourMap& map) override { referenceDetectionClass(tenClasses(), map); }

    ReferenceSegmenter reference;
};

void runPath(benchmark::State& state, Scene scene, Segmenter& segmenter) {
    const auto& frames = sceneFrames(scene);
    std::map<std::string, std::vector<double>> samples;
    size_t next = 0;
    int level = 0;
    double candidates = 0;
    double objects = 0;

    auto frame = [&](std::map<std::string, double>& into) {
        const cv::Mat& colour = frames[next++ % frames.size()];
        auto start = Clock::now();
        auto mark = start;
        cv::Mat grey, edges;
        if (!carriesLevel(scene)) level = 0;
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        into["ms_grey"] += msSince(mark);
        smooth(grey, level, edges);
        into["ms_median_canny"] += msSince(mark);
        ContourMap map;
        segmenter.beforeCandidates(colour);
        segmenter.candidates(edges, grey, map, level);
        into["ms_candidates"] += msSince(mark);
        segmenter.binarizeMerge(map, edges, grey, into);
        segmenter.afterMerge(colour, map, into);
        mark = Clock::now();
        segmenter.label(map);
        into["ms_scoring"] += msSince(mark);
        into["ms_per_frame"] += std::chrono::duration<double, std::milli>(mark - start).count();
        return map;
    };

    // Warm-up, untimed: workers created, cache filled, smoothing settled.
    std::map<std::string, double> ignored;
    for (int k = 0, previous = -1; k < 16 && level != previous; ++k) {
        previous = level;
        frame(ignored);
    }

    for (auto _ : state) {
        std::map<std::string, double> one;
        const ContourMap map = frame(one);
        candidates += static_cast<double>(map.size());
        for (const auto& [slot, c] : map) objects += c.valid ? 1 : 0;
        state.PauseTiming();
        segmenter.extra(one);
        state.ResumeTiming();
        const auto groundCut = one.find("ms_ground_cut");
        one["ms_segment"] = one["ms_candidates"] + one["ms_binarize_merge"] +
                            (groundCut == one.end() ? 0.0 : groundCut->second);
        for (const auto& [name, ms] : one) samples[name].push_back(ms);
    }
    const double n =
        static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    for (const auto& [name, values] : samples) state.counters[name] = median(values);
    state.counters["candidates"] = candidates / n;
    state.counters["objects"] = objects / n;
    state.counters["median_level"] = carriesLevel(scene) ? level : 0;
}

void BM_Production(benchmark::State& state, Scene scene) {
    tenClasses();
    Production production(scene);
    runPath(state, scene, production);
}

void BM_Refined(benchmark::State& state, Scene scene) {
    refinedSample();
    Refined refined(scene);
    runPath(state, scene, refined);
    state.counters["min_object_side"] = refined.minSide;
    state.counters["max_object_side"] = refined.maxSide;
}

// The cut against the local ground alone, on one thread, with the SAMPLE data set's object
// sizes: what the refined path's second thread does per frame.
void BM_GroundCut(benchmark::State& state, Scene scene) {
    const auto& frames = sceneFrames(scene);
    TBackGroundImage labeller;
    const auto sides = labeller.ObjectSides(refinedSample());
    TGroundCut cut;
    cut.SetObjectSides(sides.min, sides.max);
    size_t next = 0;
    for (auto _ : state) cut.Find(frames[next++ % frames.size()]);
}

void BM_Reference(benchmark::State& state, Scene scene) {
    tenClasses();
    Reference reference;
    runPath(state, scene, reference);
}

void BM_Floor(benchmark::State& state, Scene scene) {
    const auto& frames = sceneFrames(scene);
    const int level = settledLevel(scene);
    size_t next = 0;
    std::vector<double> times;
    // The labelling's images are kept from frame to frame, as the segmentation thread
    // keeps them.
    cv::Mat labels, stats, centroids;
    for (auto _ : state) {
        const auto start = Clock::now();
        cv::Mat grey, edges;
        cv::cvtColor(frames[next++ % frames.size()], grey, cv::COLOR_BGR2GRAY);
        smooth(grey, level, edges);
        benchmark::DoNotOptimize(
            cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S));
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    state.counters["ms_per_frame"] = median(times);
    state.counters["median_level"] = level;
}

// The cut-out alone, one candidate after the other on this thread, for the candidates
// of the scene's first frame that a worker would get (slots below the default limit):
// the cost of the fill itself, without hand-over and waiting.
void BM_Cutout(benchmark::State& state, Scene scene, bool production) {
    const MRVN::typInputSetting setting;
    cv::Mat grey, edges, labels;
    cv::cvtColor(sceneFrames(scene).front(), grey, cv::COLOR_BGR2GRAY);
    smooth(grey, settledLevel(scene), edges);
    ReferenceSegmenter reference(setting);
    ContourMap map;
    int level = settledLevel(scene);
    reference.make_contour_list(cv::Mat(), edges, grey, labels, map, level);
    std::vector<TContour*> work;
    for (auto& [slot, c] : map)
        if (slot < setting.maxObjDetectThread) work.push_back(&c);

    binarize_th::setShareParams(setting.minBorderRatio, setting.minOccupationRatio,
                                setting.max4SidesEdgeRatio);
    binarize_th worker(true);  // never started: its cut-out runs on this thread
    cv::Mat dst;
    cv::Rect outRect;
    std::vector<double> totals;
    double worst = 0;
    for (auto _ : state) {
        double total = 0;
        for (TContour* c : work) {
            const auto start = Clock::now();
            if (production)
                worker.binarizeFromContours(grey, edges, c->labelRect, dst, outRect, *c);
            else
                reference.binarizeFromContours(grey, edges, c->labelRect, dst, outRect, *c);
            const double us =
                std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            total += us;
            worst = std::max(worst, us);
        }
        totals.push_back(total);
    }
    const double all = median(totals);
    state.counters["candidates"] = static_cast<double>(work.size());
    state.counters["us_per_candidate"] =
        work.empty() ? 0.0 : all / static_cast<double>(work.size());
    state.counters["us_worst_candidate"] = worst;
    state.counters["ms_all"] = all / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
    nsPlatform::KeepFrameMemory();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (Scene scene : {Scene::Desktop, Scene::Cluttered, Scene::Static}) {
        const std::string name = sceneName(scene);
        benchmark::RegisterBenchmark(("floor/" + name).c_str(), BM_Floor, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("production/" + name).c_str(), BM_Production, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("refined/" + name).c_str(), BM_Refined, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
        benchmark::RegisterBenchmark(("groundcut/" + name).c_str(), BM_GroundCut, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), BM_Reference, scene)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(1.0);
    }
    for (bool production : {true, false}) {
        benchmark::RegisterBenchmark(
            production ? "cutout/production/desktop" : "cutout/reference/desktop", BM_Cutout,
            Scene::Desktop, production)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MinTime(0.5);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
