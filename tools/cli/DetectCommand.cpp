#include <cstdio>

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
    while (reader.next(frame, origin)) {
        if (seen) seen(frameNo + 1, origin);
        run.offer(++frameNo, frame, true);
    }
    return frameNo;
}

int detectCommand(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = {"--data-set", "--annotate", "--export"};
    valueOptions.insert(FormatOutput::optionNames().begin(), FormatOutput::optionNames().end());
    const Args args = parseArgs(argv, valueOptions, {});
    if (args.positional.empty()) usageError("detect needs at least one INPUT");
    FormatOutput output(args, UnnamedLog::StandardOutput);

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = findDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = expandInputs(args.positional);
    loadLearnedData(dataSet, false, false);

    SinkOptions options;
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    output.open(dataSet, inputs, options);
    ResultSink sink(dataSet, options);
    {
        SegmentationRun run(sink);
        feedInputs(inputs, run,
                   [&](int frameNo, const FrameOrigin& origin) { output.seen(frameNo, origin); });
        run.finish();
    }
    output.finish();
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
