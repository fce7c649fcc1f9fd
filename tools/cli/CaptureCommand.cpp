#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>

#include "capture/CaptureSource.h"
#include "capture/FrameScale.h"
#include "capture/FramesTh.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/Pipeline.h"
#include "platform/MessagePump.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace cli {

namespace {

struct DesktopRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// "L T R B", right and bottom inclusive, as the program stores its last selection.
DesktopRect parseRect(const std::string& text) {
    std::istringstream in(text);
    DesktopRect r;
    std::string rest;
    if (!(in >> r.left >> r.top >> r.right >> r.bottom) || (in >> rest))
        usageError("--rect must be four whole numbers \"LEFT TOP RIGHT BOTTOM\", not '" + text +
                   "'");
    if (r.right - r.left + 1 < 4 || r.bottom < r.top)
        usageError("--rect '" + text + "' is empty or narrower than 4 pixels");
    // The frame is the rectangle with its width rounded down to a multiple of 4.
    const long long width = (static_cast<long long>(r.right) - r.left + 1) / 4 * 4;
    const long long height = static_cast<long long>(r.bottom) - r.top + 1;
    if (width > INT32_MAX || height > INT32_MAX ||
        !nsFrameScale::CanScale(cv::Size(static_cast<int>(width), static_cast<int>(height))))
        usageError("--rect '" + text + "' is too flat to be scaled to " +
                   std::to_string(nsFrameScale::kMaxFrameWidth) + " pixels wide");
    return r;
}

// Ends the frame source however the command leaves.
struct FrameSourceGuard {
    std::unique_ptr<FramesTh> source;
    ~FrameSourceGuard() {
        if (source) source->end();
    }
};

}  // namespace

int captureCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(
        argv, {"--rect", "--frames", "--data-set", "--log", "--annotate", "--export", "--source"},
        {"--every-pass", "--allow-missing-classes", "--clip-to-shared"});
    if (!args.positional.empty()) usageError("capture takes no INPUT, only options");
    if (!args.has("--rect")) usageError("capture needs --rect \"LEFT TOP RIGHT BOTTOM\"");
    if (!args.has("--frames")) usageError("capture needs --frames N");
    const DesktopRect rect = parseRect(args.value("--rect"));
    const int wanted = parseInt(args.value("--frames"), "--frames", 1, 1000000);

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = MRVN::FindDataSet(learn, args.value("--data-set"));
    std::optional<MRVN::CaptureSource> requested;
    if (const std::string option = args.value("--source"); !option.empty()) {
        MRVN::CaptureSource parsed = MRVN::CaptureSource::Auto;
        if (!MRVN::parseCaptureSource(option, parsed) || parsed == MRVN::CaptureSource::Null)
            usageError("--source must be auto, x11 or portal, not '" + option + "'");
        requested = parsed;
    }
    const MRVN::CaptureSource source = MRVN::PrepareCaptureSource(requested);
    if (const std::string off =
            MRVN::RectOffScreen(source, rect.left, rect.top, rect.right, rect.bottom);
        !off.empty())
        usageError("--rect: " + off);
    loadLearnedDataForLabelling(dataSet, args.has("--allow-missing-classes"));

    SinkOptions options;
    options.logFile = args.value("--log");
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    ResultSink sink(dataSet, options);
    TRunDriver& driver = sink.driver();
    InterruptGuard interrupts;
    {
        driver.startSegmentation();
        FrameSourceGuard guard;
        guard.source = std::make_unique<FramesTh>(true);
        guard.source->Init(1);
        // Every capture pass makes a frame, changed or not, as with the stored
        // "Skip unchanged frames" off; otherwise the stored choice holds.
        if (args.has("--every-pass")) guard.source->setSkipUnchanged(false);
        guard.source->setSource(source);
        guard.source->setClipToShared(args.has("--clip-to-shared"));
        guard.source->setCaptureRect(rect.left, rect.top, rect.right, rect.bottom);
        guard.source->Start();

        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        // The frame source sets the capture up on its own thread; when that fails
        // it only waits to be ended (the capture prints why on standard error).
        while (!guard.source->isCapturing() && !interruptSignal()) {
            if (const std::string why = guard.source->failure(); !why.empty()) {
                // A rectangle beyond the shared monitors is the command's own fault.
                if (guard.source->rectRefused())
                    usageError("--rect: " + why + " (or pass --clip-to-shared)");
                runtimeError(why);
            }
            // The portal may be waiting for the user's answer.
            if (source != MRVN::CaptureSource::Portal &&
                Clock::now() - started > std::chrono::seconds(10))
                runtimeError("cannot capture the rectangle '" + args.value("--rect") + "'");
            nsPlatform::SleepMs(5);
        }

        if (const std::string note = guard.source->notice(); !note.empty())
            std::fprintf(stderr, "morvane-cli: %s\n", note.c_str());

        // The run's passes, as in the window: the oldest frame is offered to
        // segmentation (a full queue drops it), the oldest result labelled and
        // logged. A still screen gives no new picture: the command waits for one as
        // long as it takes.
        while (driver.results() < wanted && !interruptSignal()) {
            if (guard.source->displayLost())
                runtimeError(MRVN::LostDisplayMessage(driver.results()));
            if (!guard.source->failure().empty()) runtimeError(guard.source->failure());
            if (!driver.pass(*guard.source)) nsPlatform::SleepMs(1);
            // Frames that segmentation dropped never come back; only a frame it
            // still works on after a minute means it is stuck.
            if (driver.outstanding() > 0 && !driver.settled() &&
                Clock::now() - driver.lastProgress() > std::chrono::seconds(60))
                runtimeError("no frame came back from segmentation for a minute");
        }
    }
    if (interruptSignal()) return interruptedExit(sink.frames());
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
