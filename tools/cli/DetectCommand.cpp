/*
 * Labels the objects in the inputs with a data set's learned data and prints the frame and object
 * counts on stderr. Options, data set and output paths are checked before the learned data is
 * loaded and the first frame is read. runInputs then passes the frames through a ResultSink, while
 * the origin of each frame read goes to the FormatOutput.
 */
#include <cstdio>

#include "capture/FrameScale.h"
#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/FormatOutput.h"
#include "cli/Pipeline.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace cli {

using namespace formats;

int detectCommand(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = {"--data-set", "--annotate", "--export", "--jobs"};
    // parseArgs has to know which options take a value, so the format options must be in the set
    // before it runs.
    valueOptions.insert(FormatOutput::optionNames().begin(), FormatOutput::optionNames().end());
    const Args args = parseArgs(argv, valueOptions, {"--allow-missing-classes"});
    if (args.positional.empty()) usageError("detect needs at least one INPUT");
    FormatOutput output(args, UnnamedLog::StandardOutput);
    const int jobs = jobsOption(args.value("--jobs"));

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = MRVN::FindDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = listInputs(args.positional);
    output.refuseOverwriting(dataSet, inputs);
    // The test picks out the names of annotated frames: annotated_7.png passes, photo.png does
    // not.
    refuseFolderOverInputs(args.value("--annotate"), "the annotation folder", inputs, {},
                           [](const std::string& name) {
                               return name.starts_with("annotated_") && name.ends_with(".png");
                           });
    // The learning images are named by a stored pattern: any name may be one.
    refuseFolderOverInputs(args.value("--export"), "the learning image folder", inputs, {},
                           [](const std::string&) { return true; });
    loadLearnedDataForLabelling(dataSet, args.has("--allow-missing-classes"));

    SinkOptions options;
    options.annotateDir = args.value("--annotate");
    options.exportDir = args.value("--export");
    output.open(dataSet, inputs, options);
    ResultSink sink(dataSet, options);
    InterruptGuard interrupts;
    // An input that cannot be used ends the command once the frames before it are
    // finished and logged; so does a signal.
    runInputs(inputs, sink,
              [&](int frameNo, const FrameOrigin& origin) { output.seen(frameNo, origin); },
              jobs);
    // Runs after an interrupt too, so the output is finished before the exit code is chosen.
    output.finish();
    if (interruptSignal()) return interruptedExit(sink.frames());
    std::fprintf(stderr, "morvane-cli: %d frame(s), %d object(s)\n", sink.frames(), sink.objects());
    return kOk;
}

}  // namespace cli
