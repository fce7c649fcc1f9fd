#include <cstdio>

#include "capture/FrameScale.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/FormatOutput.h"
#include "cli/Pipeline.h"
#include "settings/MorvaneDef.h"

namespace cli {

int feedInputs(const std::vector<Input>& inputs, SegmentationRun& run, const FrameSeen& seen) {
    InputFrames reader(inputs);
    int frameNo = 0;
    cv::Mat frame;
    FrameOrigin origin;
    // An interrupted command reads no further frame.
    while (!interruptSignal() && reader.next(frame, origin)) {
        if (seen) seen(frameNo + 1, origin);
        run.offer(++frameNo, frame, true);
    }
    return frameNo;
}

int detectCommand(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = {"--data-set", "--annotate", "--export"};
    valueOptions.insert(FormatOutput::optionNames().begin(), FormatOutput::optionNames().end());
    const Args args = parseArgs(argv, valueOptions, {"--allow-missing-classes"});
    if (args.positional.empty()) usageError("detect needs at least one INPUT");
    FormatOutput output(args, UnnamedLog::StandardOutput);

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = findDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = expandInputs(args.positional);
    loadLearnedDataForLabelling(dataSet, args.has("--allow-missing-classes"));

    SinkOptions options;
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    output.open(dataSet, inputs, options);
    ResultSink sink(dataSet, options);
    InterruptGuard interrupts;
    {
        SegmentationRun run(sink);
        try {
            feedInputs(inputs, run, [&](int frameNo, const FrameOrigin& origin) {
                output.seen(frameNo, origin);
            });
        } catch (const CliError&) {
            // An input that cannot be used ends the command, but the frames before it
            // are finished and logged first; the input's error is the one reported.
            try {
                run.finish();
            } catch (const CliError&) {
            }
            throw;
        }
        // The frames already handed to segmentation are finished and logged, also
        // when a signal stopped the reading.
        run.finish();
    }
    output.finish();
    if (interruptSignal()) return interruptedExit(sink.frames());
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
