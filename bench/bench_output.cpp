// One drawing step of the display path: a 1280 x 720 frame with 100 labelled
// candidates, scaled to a 1280 x 720 panel, boxes, labels, frame number, rate and
// notice drawn. The display is not registered, so the cost is the drawing alone.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "output/DrawTh.h"
#include "output/SaveImgTh.h"
#include "settings/MorvaneDef.h"

namespace {

void saveClasses(const std::string& dir) {
    MRVN::typLearnDataSet dataSet;
    dataSet.directory = dir + "/set";
    dataSet.classes.resize(4);
    for (int i = 0; i < 4; ++i) {
        dataSet.classes[i].name = "class" + std::to_string(i);
        dataSet.classes[i].color[0] = static_cast<uint8_t>(60 * i);
        dataSet.classes[i].color[1] = 200;
        dataSet.classes[i].stringColor[2] = 255;
    }
    MRVN::saveLearnDataSetSetting("set", dataSet);
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    learn.selectDataSetName = "set";
    MRVN::saveMainLearnSetting(learn);
}

DrawTh::ContourMap makeCandidates(cv::Size frame) {
    DrawTh::ContourMap candidates;
    for (int i = 0; i < 100; ++i) {
        TContour c;
        c.valid = i % 10 != 9;
        c.classNo = i % 5;  // class 4 does not exist: drawn as "Unknown"
        c.score = 0.5 + (i % 50) / 100.0;
        c.rect = cv::Rect((i * 97) % (frame.width - 80), 30 + (i * 53) % (frame.height - 100),
                          20 + i % 60, 15 + i % 40);
        candidates[i] = c;
    }
    return candidates;
}

cv::Mat makeFrame(cv::Size size) {
    cv::Mat frame(size, CV_8UC3, cv::Scalar(90, 90, 90));
    for (int i = 0; i < 40; ++i)
        cv::circle(frame, cv::Point((i * 131) % size.width, (i * 71) % size.height), 25,
                   cv::Scalar(20 * (i % 10), 40, 200), -1);
    return frame;
}

void BM_DrawStep(benchmark::State& state, bool toWriter) {
    const cv::Size size(1280, 720);
    cv::Mat frame = makeFrame(size);
    const DrawTh::ContourMap candidates = makeCandidates(size);
    DrawTh drawTh(true);
    // A fresh, never started writer per step takes the frame copy; making and
    // discarding it is left out of the timing.
    std::unique_ptr<SaveImgTh> writer;
    for (auto _ : state) {
        state.PauseTiming();
        writer.reset();
        if (toWriter) writer = std::make_unique<SaveImgTh>(true);
        drawTh.Init("bench", size, 1 << 20, toWriter, writer.get());
        drawTh.setSaveChecked(toWriter);
        auto entry = std::make_unique<DrawTh::ContourMap>(candidates);
        drawTh.add(1, frame, entry);
        state.ResumeTiming();
        drawTh.Draw();
    }
}

BENCHMARK_CAPTURE(BM_DrawStep, display_only, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DrawStep, with_writer_copy, true)->Unit(benchmark::kMillisecond);

void BM_DrawDetectedImage(benchmark::State& state) {
    const cv::Size size(1280, 720);
    const cv::Mat frame = makeFrame(size);
    DrawTh::ContourMap candidates = makeCandidates(size);
    DrawTh drawTh(true);
    cv::Mat image;
    for (auto _ : state) {
        state.PauseTiming();
        frame.copyTo(image);
        state.ResumeTiming();
        drawTh.DrawDetectedImage(0, image, candidates, size, size);
    }
}
BENCHMARK(BM_DrawDetectedImage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // A private settings store, so the user's own is neither read nor written.
    QTemporaryDir config;
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    saveClasses(config.path().toStdString());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
