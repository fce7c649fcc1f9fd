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
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "segment/ThresholdTh.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

std::string randomWord(cv::RNG& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string word(static_cast<size_t>(rng.uniform(3, 10)), ' ');
    for (char& ch : word) ch = letters[rng.uniform(0, static_cast<int>(sizeof(letters) - 1))];
    return word;
}

// Text whose capital height is about `pixels`.
void putWord(cv::Mat& img, cv::RNG& rng, cv::Point at, int pixels, const cv::Scalar& colour) {
    const double scale = pixels / 22.0;  // FONT_HERSHEY_SIMPLEX is about 22 pixels at scale 1
    cv::putText(img, randomWord(rng), at, cv::FONT_HERSHEY_SIMPLEX, scale, colour,
                std::max(1, pixels / 12), cv::LINE_AA);
}

cv::Mat desktopScene(int dx, int dy) {
    cv::RNG rng(20240611);
    cv::Mat img(kHeight, kWidth, CV_8UC3, cv::Scalar(236, 236, 236));
    // Dark side bar and title bar, a mid-grey panel: surfaces for the bright shapes.
    const std::vector<cv::Rect> darkPanels = {cv::Rect(0, 0, kWidth, 40), cv::Rect(0, 40, 220, 680)};
    for (const cv::Rect& r : darkPanels) img(r).setTo(cv::Scalar(48, 44, 40));
    cv::rectangle(img, cv::Rect(900, 420, 340, 260), cv::Scalar(120, 120, 120), cv::FILLED);

    for (int i = 0; i < 100; ++i) {
        const bool bright = i % 3 == 0;
        cv::Point c;
        if (bright) {
            const cv::Rect& p = darkPanels[static_cast<size_t>(i % 2)];
            c = {rng.uniform(p.x + 15, p.x + p.width - 15), rng.uniform(p.y + 10, p.y + p.height - 10)};
        } else {
            c = {rng.uniform(250, kWidth - 30), rng.uniform(60, kHeight - 30)};
        }
        c += cv::Point(dx, dy);
        const int size = rng.uniform(5, 30);
        const int g = bright ? rng.uniform(190, 255) : rng.uniform(10, 110);
        const cv::Scalar colour(g, std::min(255, g + rng.uniform(0, 20)), g);
        switch (i % 4) {
            case 0:
                cv::rectangle(img, cv::Rect(c.x - size / 2, c.y - size / 2, size, size * 2 / 3),
                              colour, cv::FILLED);
                break;
            case 1:
                cv::circle(img, c, size / 2, colour, cv::FILLED, cv::LINE_AA);
                break;
            case 2:
                cv::ellipse(img, c, cv::Size(size, size / 3), rng.uniform(0, 180), 0, 360, colour,
                            cv::FILLED, cv::LINE_AA);
                break;
            default:
                putWord(img, rng, c, std::clamp(size * 2, 10, 60), colour);
                break;
        }
    }
    // Lines of text: dark on the light desktop, light on the bars.
    for (int line = 0; line < 12; ++line) {
        const int pixels = 10 + (line * 5) % 51;
        putWord(img, rng, cv::Point(260 + dx + (line % 3) * 200, 80 + dy + line * 52), pixels,
                cv::Scalar(30, 30, 30));
        putWord(img, rng, cv::Point(12 + dx, 80 + dy + line * 52), std::min(pixels, 24),
                cv::Scalar(230, 230, 230));
    }
    putWord(img, rng, cv::Point(300 + dx, 30 + dy), 18, cv::Scalar(240, 240, 240));
    return img;
}

// The thread object reads the input settings once; a private settings folder keeps
// the defaults whatever the user's own store holds.
std::unique_ptr<ThresholdTh> makeSegmenter(QTemporaryDir& config) {
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    binarize_th::setShareParams(0.85, 0.3, 0.0081);
    return std::make_unique<ThresholdTh>(true);
}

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
