// The run's whole path on a live picture, classic and refined: a 1280 x 720 rectangle
// of the desktop captured by the frame source as a run captures it ("Skip unchanged
// frames" on: only new pictures become frames), every frame offered to segmentation
// and its result labelled by the run driver with the SAMPLE data set of the build tree,
// in its classic and in its refined mode, passes as `morvane-cli capture` makes them.
// Meanwhile the screen changes kChangesPerSecond times a second: the eight frames of
// the synthetic desktop of BenchScenes.h (everything on it at a new place each time)
// are copied onto the screen in turn, from pixmaps held by the X server.
//
// Counters: pictures_per_s, the new pictures the run finished a second (what the
// window's rate counts; a picture that finds segmentation busy is dropped, as in a
// run); ms_per_picture, its inverse; captured_per_s, the frame source's capture passes
// a second while the run works (each reads a new picture: a pass waits for a change of
// the screen, and one comes every few milliseconds); changes_per_s, how often the
// screen really changed. The capture alone, without a run: bench_capture.
//
// Needs an X display of at least 1280 x 720 whose contents nobody else changes:
//   MORVANE_XVFB_SCREEN=1280x720x24 scripts/with-xvfb.sh build/bench/bench_live
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <thread>
#include <vector>

#include "BenchSample.h"
#include "BenchScenes.h"
#include "capture/FramesTh.h"
#include "platform/FrameMemory.h"
#include "platform/MessagePump.h"
#include "run/TRunDriver.h"

// Last: Xlib's macros (Bool, Status, None) would break the Qt headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kChangesPerSecond = 200;

// Copies the desktop scenes onto the root window at a steady rate on a thread of its
// own, over a connection of its own.
class ScreenChanger {
public:
    ScreenChanger() {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        const Window root = DefaultRootWindow(display);
        const int screen = DefaultScreen(display);
        if (DisplayWidth(display, screen) < bench::kWidth ||
            DisplayHeight(display, screen) < bench::kHeight || DefaultDepth(display, screen) != 24)
            return;
        gc = XCreateGC(display, root, 0, nullptr);
        for (int k = 0; k < 8; ++k) {
            cv::Mat bgra;
            cv::cvtColor(bench::desktopScene(3 * k, 2 * k), bgra, cv::COLOR_BGR2BGRA);
            XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                         reinterpret_cast<char*>(bgra.data), bench::kWidth,
                                         bench::kHeight, 32, static_cast<int>(bgra.step));
            const Pixmap pixmap =
                XCreatePixmap(display, root, bench::kWidth, bench::kHeight, 24);
            XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, bench::kWidth, bench::kHeight);
            image->data = nullptr;  // the pixels are the Mat's
            XDestroyImage(image);
            pixmaps.push_back(pixmap);
        }
        XSync(display, False);
        painter = std::thread([this] { paint(); });
    }
    ~ScreenChanger() {
        stop = true;
        if (painter.joinable()) painter.join();
        if (!display) return;
        for (Pixmap p : pixmaps) XFreePixmap(display, p);
        if (gc) XFreeGC(display, gc);
        XCloseDisplay(display);
    }
    bool ready() const { return painter.joinable(); }
    long long changes() const { return count.load(); }

private:
    void paint() {
        const Window root = DefaultRootWindow(display);
        const auto period = std::chrono::microseconds(1000000 / kChangesPerSecond);
        auto next = Clock::now();
        for (std::size_t k = 0; !stop; ++k) {
            XCopyArea(display, pixmaps[k % pixmaps.size()], root, gc, 0, 0, bench::kWidth,
                      bench::kHeight, 0, 0);
            XSync(display, False);
            count.fetch_add(1);
            next += period;
            const auto now = Clock::now();
            if (next < now) next = now;  // late: no burst to catch up
            std::this_thread::sleep_until(next);
        }
    }

    Display* display = nullptr;
    GC gc = nullptr;
    std::vector<Pixmap> pixmaps;
    std::thread painter;
    std::atomic<bool> stop{false};
    std::atomic<long long> count{0};
};

MRVN::typLearnDataSet& sampleDataSet(MRVN::RecognitionMode mode) {
    static MRVN::typLearnDataSet dataSet = bench::loadSampleDataSet();
    dataSet.recognitionMode = mode;
    return dataSet;
}

void BM_LivePath(benchmark::State& state) {
    const auto mode = static_cast<MRVN::RecognitionMode>(state.range(0));
    state.SetLabel(mode == MRVN::RecognitionMode::Refined ? "refined" : "classic");
    QTemporaryDir config;  // the default input settings
    ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    MRVN::typLearnDataSet& dataSet = sampleDataSet(mode);

    ScreenChanger changer;
    if (!changer.ready()) {
        state.SkipWithError("no X display of 1280 x 720 or more at depth 24");
        return;
    }
    TRunDriver driver(dataSet, [](int, cv::Mat&, std::unique_ptr<TRunDriver::ContourMap>&) {});
    driver.startSegmentation();
    FramesTh source(true);
    source.Init(1);
    source.setSource(MRVN::CaptureSource::X11);
    source.setCaptureRect(0, 0, bench::kWidth - 1, bench::kHeight - 1);
    source.Start();
    const auto started = Clock::now();
    while (!source.isCapturing()) {
        if (!source.failure().empty() || Clock::now() - started > std::chrono::seconds(10)) {
            source.end();
            state.SkipWithError("the capture could not be set up");
            return;
        }
        nsPlatform::SleepMs(5);
    }
    // The run's passes until `count` results have come back.
    auto runUntil = [&](int count) {
        while (driver.results() < count)
            if (!driver.pass(source)) nsPlatform::SleepMs(1);
    };
    runUntil(30);  // warm-up: workers made, smoothing settled

    const int resultsBefore = driver.results();
    const long long changesBefore = changer.changes();
    const long long passesBefore = source.capturePasses();
    const auto start = Clock::now();
    for (auto _ : state) runUntil(driver.results() + 1);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double pictures = driver.results() - resultsBefore;
    state.counters["pictures_per_s"] = pictures / seconds;
    state.counters["ms_per_picture"] = pictures > 0 ? 1000.0 * seconds / pictures : 0.0;
    state.counters["captured_per_s"] =
        static_cast<double>(source.capturePasses() - passesBefore) / seconds;
    state.counters["changes_per_s"] =
        static_cast<double>(changer.changes() - changesBefore) / seconds;
    source.end();
    driver.stopSegmentation();
}

}  // namespace

BENCHMARK(BM_LivePath)
    ->ArgNames({"refined"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

int main(int argc, char** argv) {
    nsPlatform::KeepFrameMemory();  // as the program does from its start
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
