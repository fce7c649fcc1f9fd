// Capture throughput on a screen that changes before every frame. Needs an X
// display: scripts/with-xvfb.sh build/bench/bench_capture
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>

#include "capture/nsDesktopCapture.h"

namespace {

// Reads one rectangle per iteration after filling it with a new colour through
// a second connection, so every read is a real change.
void BM_CaptureChangingScreen(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    // This connection only paints; XCloseDisplay must be reached on each later exit, after the GC
    // has been freed through it.
    Display* painter = XOpenDisplay(nullptr);
    if (!painter) {
        state.SkipWithError("no X display");
        return;
    }
    Window root = DefaultRootWindow(painter);
    GC gc = XCreateGC(painter, root, 0, nullptr);

    std::map<long long, cv::Mat> frames;
    std::mutex mutex;
    nsDesktopCapture capture(true, frames, mutex);
    // The corners are inclusive: a width of 1920 gives a right edge of 1919.
    if (!capture.init(0, 0, width - 1, height - 1)) {
        state.SkipWithError("capture set-up failed");
        XFreeGC(painter, gc);
        XCloseDisplay(painter);
        return;
    }
    cv::Mat frame;
    unsigned long colour = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // The step is non-zero modulo 2^24, so consecutive fills differ even across the wrap:
        // 0x010305, then 0x02060a.
        colour = (colour + 0x010305) & 0xffffff;
        XSetForeground(painter, gc, colour);
        XFillRectangle(painter, root, gc, 0, 0, static_cast<unsigned>(width),
                       static_cast<unsigned>(height));
        // Xlib buffers requests; without this round trip the fill could still be pending when the
        // frame is read. Its cost is part of the measured time.
        XSync(painter, False);
        capture.getFrame(frame, 5);
        benchmark::DoNotOptimize(frame.data);
    }
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    // Wall time from just before the loop, painting included: 120 iterations in 600 ms give 5. The
    // maximum avoids dividing by zero.
    state.counters["ms_per_frame"] =
        elapsed.count() / static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
    capture.end();
    XFreeGC(painter, gc);
    XCloseDisplay(painter);
}

// Each pair is width, then height. Real time is used because the X server's work is not in this
// process's CPU time.
BENCHMARK(BM_CaptureChangingScreen)
    ->Args({1920, 1080})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
