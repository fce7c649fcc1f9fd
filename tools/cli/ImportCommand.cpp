// data-set import: labelled pictures become examples of a data set.

#include <cstdio>
#include <memory>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "formats/TruthImport.h"
#include "recog/LearnData.h"
#include "settings/RegistryIni.h"

namespace cli {

int importCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"--truth", "--dir"}, {});
    if (args.positional.empty())
        usageError("data-set import needs NAME --truth FILE_OR_DIR [--dir DIR] INPUT...");
    if (!args.has("--truth")) usageError("data-set import needs --truth FILE_OR_DIR");
    if (args.positional.size() < 2) usageError("data-set import needs at least one INPUT");

    formats::ImportRequest request;
    request.dataSetName = args.positional[0];
    request.truthPath = args.value("--truth");
    request.directory = args.value("--dir");
    request.inputs.assign(args.positional.begin() + 1, args.positional.end());

    // Everything is checked before anything is written.
    std::unique_ptr<formats::TruthImport> import;
    try {
        import = std::make_unique<formats::TruthImport>(request);
    } catch (const formats::ImportRefused& e) {
        if (e.kind == formats::ImportRefused::Kind::Usage) usageError(e.what());
        runtimeError(e.what());
    }
    const formats::GroundTruth& truth = import->truth();
    // Boxes that cannot be, each named; those off their pictures are in the summary.
    printTruthNotes(truth.notes);
    std::fprintf(stderr, "morvane-cli: truth: %s, %zu image(s), %d object(s)\n",
                 formats::formatName(truth.format), truth.images.size(), import->objectCount());

    MRVN::typLearnDataSet* dataSet = nullptr;
    try {
        dataSet = &import->storeDataSet();
    } catch (const MRVN::StoreError& e) {
        runtimeError(e.what());
    } catch (const std::runtime_error& e) {
        runtimeError(e.what());
    }
    std::fprintf(stderr, "morvane-cli: data set %s (%s), %s mode\n", dataSet->name.c_str(),
                 dataSet->directory.c_str(), MRVN::recognitionModeName(dataSet->recognitionMode));
    // The cut runs as detect's does, with the data set's learned data as it is;
    // classes that have none yet (all of a new data set's) score 0 meanwhile, which
    // needs no word here: the build at the end reports on every class.
    try {
        MRVN::LoadLearnedData(*dataSet, false);
    } catch (const MRVN::LearnDataError& e) {
        runtimeError("cannot learn class '" + e.className + "' of data set '" + dataSet->name +
                     "': " + e.what());
    }

    formats::ImportSummary summary;
    ProgressBar bar;
    InterruptGuard interrupts;
    try {
        summary = import->run([&](int done, int total) { bar.show("importing", done, total); },
                              [] { return interruptSignal() != 0; });
    } catch (const std::runtime_error& e) {
        bar.end();
        runtimeError(e.what());
    }
    bar.end();
    for (const std::string& problem : summary.lookProblems)
        std::fprintf(stderr, "morvane-cli: the look of %s is not kept\n", problem.c_str());
    if (summary.noResult > 0)
        std::fprintf(stderr, "morvane-cli: %d frame(s) gave no result\n", summary.noResult);
    if (summary.framesNotInTruth > 0)
        std::fprintf(stderr, "morvane-cli: %d frame(s) not in the truth, not used\n",
                     summary.framesNotInTruth);
    if (summary.entriesUnused > 0)
        std::fprintf(stderr, "morvane-cli: %d image(s) of the truth matched no frame\n",
                     summary.entriesUnused);
    if (summary.newDataSet)
        std::printf("data set %s made in %s\n", dataSet->name.c_str(),
                    dataSet->directory.c_str());
    for (const std::string& cls : summary.classesAdded)
        std::printf("class %s added\n", cls.c_str());
    std::fputs(formats::importSummaryText(summary).c_str(), stdout);
    std::fflush(stdout);

    // The examples filed so far are learned from, also after an interrupt.
    int notWritten = 0;
    const int failures = loadLearnedData(*dataSet, true, false, &notWritten) + notWritten;
    if (interruptSignal()) return interruptedExit(summary.framesRead);
    if (failures > 0)
        runtimeError(std::to_string(failures) + " class(es) of '" + dataSet->name +
                     "' have no usable learned data");
    return kOk;
}

}  // namespace cli
