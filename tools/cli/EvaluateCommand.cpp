/*
 * Scores the labels given to frames against a ground truth, prints the result and, on request,
 * writes a report folder. The options, the truth, the learned data and the report folder are
 * checked before any frame is read. Two callbacks then feed one FrameScorer: the input reader's
 * records where a frame came from, and the sink's uses that origin to find the truth entry, match
 * boxes with detections and add to the scores. The scores are printed only if no signal stopped
 * the run, and before the report is written.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "cli/EvaluationReport.h"
#include "cli/FormatOutput.h"
#include "cli/Pipeline.h"
#include "formats/Evaluation.h"
#include "formats/GroundTruth.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace cli {

using namespace formats;

namespace {

// Scores each labelled frame against its truth as the sink hands it over. The
// frame origins arrive (from the input reader) before their frames come back
// from segmentation.
class FrameScorer {
public:
    // The inputs, truth, class numbers and lookup are held by reference, so they must outlive the
    // scorer.
    FrameScorer(const std::vector<Input>& inputs_, const GroundTruth& truth_,
                const std::vector<std::vector<int>>& classNumbers_, const TruthLookup& lookup_,
                int classCount, EvaluationReport* report_)
        : inputs(inputs_),
          truth(truth_),
          classNumbers(classNumbers_),
          lookup(lookup_),
          scores(classCount),
          report(report_) {}

    // Must run before labelled() gets the same frame number, which otherwise ends the run with an
    // error.
    void seen(int frameNo, const FrameOrigin& origin) { origins[frameNo] = origin; }

    void labelled(int frameNo, const cv::Mat& frame, const std::map<int, TContour>& candidates) {
        const auto found = origins.find(frameNo);
        if (found == origins.end())
            runtimeError("frame " + std::to_string(frameNo) + " came back without being read");
        // Copied, because the erase would leave a reference dangling. Erasing limits the map to
        // frames still under way, and makes a second return of the same frame an error.
        const FrameOrigin origin = found->second;
        origins.erase(found);

        // A negative entry means that the truth does not cover this frame. It is counted as
        // skipped and not scored as a frame without objects, which would turn its labels into
        // false ones.
        const int entry = truthEntryOf(lookup, inputs[origin.input].movie, origin.input, frameNo);
        if (entry < 0) {
            ++skipped;
            return;
        }
        // A set counts an entry once even if several frames meet it, so the number of unused truth
        // images cannot fall below zero.
        used.insert(entry);
        const auto e = static_cast<std::size_t>(entry);
        const TruthImage& image = truth.images[e];
        // A truth without a size is not compared. The increment stands last in the condition, so
        // it counts each real mismatch while only the first one, which still sees 0, prints the
        // message.
        if (!image.size.empty() && image.size != origin.size && sizeMismatches++ == 0)
            std::fprintf(stderr,
                         "morvane-cli: the truth of frame %d is for a %dx%d image, the frame is "
                         "%dx%d; its pixel boxes are used as they are\n",
                         frameNo, image.size.width, image.size.height, origin.size.width,
                         origin.size.height);

        std::vector<TruthBox> boxes;
        for (std::size_t k = 0; k < image.objects.size(); ++k)
            boxes.push_back({classNumbers[e][k],
                             frameBox(image, image.objects[k], frame.size(), origin.scale)});
        std::vector<Detection> detections;
        // The slots are map keys and may have gaps, so detections are numbered afresh: slots 2, 5
        // and 9 become 0, 1 and 2. The ordinal thus equals the index in detections.
        int ordinal = 0;
        for (const auto& [slot, candidate] : candidates)
            detections.push_back({ordinal++, candidate.classNo, candidate.rect, candidate.score});

        const FrameMatch match = matchFrame(boxes, detections);
        // The frame number is added here because the scores do not get it. Inside the handler, e
        // is the exception and no longer the entry index.
        try {
            scores.add(boxes, detections, match);
        } catch (const std::invalid_argument& e) {
            runtimeError("frame " + std::to_string(frameNo) + ": " + e.what());
        }
        // Comes after the scores have accepted the frame, so the report holds no picture of a
        // frame they refused.
        if (report) report->collect(frameNo, frame, boxes, detections, match);
    }

    const EvaluationScores& result() const { return scores; }
    int framesSkipped() const { return skipped; }
    int entriesUsed() const { return static_cast<int>(used.size()); }
    int sizeMismatchCount() const { return sizeMismatches; }

private:
    const std::vector<Input>& inputs;
    const GroundTruth& truth;
    // Parallel to truth.images: [e][k] is the class of object k in image e.
    const std::vector<std::vector<int>>& classNumbers;
    const TruthLookup& lookup;
    EvaluationScores scores;
    // Not owned; null when no report was asked for.
    EvaluationReport* report;
    std::map<int, FrameOrigin> origins;  // frames read and not yet back
    std::set<int> used;                  // truth entries that met a frame
    int skipped = 0;
    int sizeMismatches = 0;
};

// Makes the report folder when missing and checks that a file can be made in it.
void checkReportFolder(const std::string& dir) {
    // ec only enriches the message: what decides is whether a directory is there afterwards, so an
    // existing folder passes. The error_code overloads keep filesystem exceptions from leaving
    // here in place of a CliError.
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::error_code statusError;
    if (!fs::is_directory(dir, statusError))
        runtimeError("cannot create the report folder '" + dir + "'" +
                     (ec ? ": " + ec.message() : std::string()));
    // mkstemp writes the final name over the X characters, hence the modifiable string, and
    // creates a file that did not exist before, so no file of the user is touched.
    std::string probe = (fs::path(dir) / ".morvane-report-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) runtimeError("cannot write into the report folder '" + dir + "': " +
                             std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

}  // namespace

// Returns kOk once the scores and any report are out, or the exit code for an interrupt; other
// failures leave as exceptions. The locals that the scorer and the callbacks refer to are declared
// before them and so outlive them.
int evaluateCommand(const std::vector<std::string>& argv) {
    std::set<std::string> valueOptions = {"--data-set", "--truth", "--report", "--jobs"};
    valueOptions.insert(FormatOutput::optionNames().begin(), FormatOutput::optionNames().end());
    const Args args = parseArgs(argv, valueOptions, {"--allow-missing-classes"});
    if (!args.has("--truth")) usageError("evaluate needs --truth FILE_OR_DIR");
    if (args.positional.empty()) usageError("evaluate needs at least one INPUT");
    // Standard output is kept for the scores, so an unnamed log does not go there as it does in
    // detect.
    FormatOutput output(args, UnnamedLog::Nowhere);
    const int jobs = jobsOption(args.value("--jobs"));
    const std::string truthPath = args.value("--truth");

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = MRVN::FindDataSet(learn, args.value("--data-set"));
    const std::vector<Input> inputs = listInputs(args.positional);
    output.refuseOverwriting(dataSet, inputs, truthPath);
    refuseFolderOverInputs(args.value("--report"), "the report folder", inputs, truthPath,
                           &EvaluationReport::writes);

    // Everything about the truth is checked before the first frame is read.
    GroundTruth truth;
    std::vector<std::vector<int>> classNumbers;
    std::vector<std::string> classNames;
    // The position in this list is the class number used in the scoring and the report. Entry 0
    // must exist, since the report's confusion picture names its reject row after it.
    for (const auto& c : dataSet.classes) classNames.push_back(c.name);
    if (classNames.empty()) runtimeError("data set '" + dataSet.name + "' has no classes");
    TruthLookup lookup;
    try {
        truth = readGroundTruth(truthPath);
        classNumbers = truthClassNumbers(truth, classNames, dataSet.name);
        std::vector<std::string> imagePaths;
        // One path for each input, in the same order, so that imageEntry[i] belongs to inputs[i].
        // A movie keeps its place with an empty path.
        for (const Input& input : inputs) imagePaths.push_back(input.movie ? "" : input.path);
        lookup = lookUpTruth(truth, imagePaths);
    } catch (const CliError&) {
        // A finished CLI error passes unchanged; the handler below only converts the plain errors
        // of the truth functions.
        throw;
    } catch (const std::runtime_error& e) {
        runtimeError(e.what());
    }
    // Stops early when no frame can be scored. Images are known by path now, but for a movie it is
    // only known whether the truth has frame entries at all. Whether these meet frames that were
    // really read is tested after the run.
    bool anyMovie = false, anyImageCovered = false;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        anyMovie |= inputs[i].movie;
        anyImageCovered |= lookup.imageEntry[i] >= 0;
    }
    if (!anyImageCovered && (!anyMovie || lookup.frameEntry.empty()))
        runtimeError("the truth '" + truthPath + "' covers none of the inputs' frames");
    // Links to nothing and boxes that cannot be, each named (a few; then how many more).
    printTruthNotes(truth.notes);
    std::size_t objects = 0;
    for (const TruthImage& image : truth.images) objects += image.objects.size();
    std::fprintf(stderr, "morvane-cli: truth: %s, %zu image(s), %zu object(s)\n",
                 formatName(truth.format), truth.images.size(), objects);

    loadLearnedDataForLabelling(dataSet, args.has("--allow-missing-classes"));
    std::fprintf(stderr, "morvane-cli: data set %s, %s mode\n", dataSet.name.c_str(),
                 MRVN::recognitionModeName(dataSet.recognitionMode));

    std::unique_ptr<EvaluationReport> report;
    if (args.has("--report")) {
        // A folder that cannot take the report is found before the first frame.
        checkReportFolder(args.value("--report"));
        report = std::make_unique<EvaluationReport>(classNames);
    }
    FrameScorer scorer(inputs, truth, classNumbers, lookup, static_cast<int>(classNames.size()),
                       report.get());

    SinkOptions options;
    options.labelled = [&](int frameNo, const cv::Mat& frame,
                           const std::map<int, TContour>& candidates) {
        scorer.labelled(frameNo, frame, candidates);
    };
    output.open(dataSet, inputs, options);
    int framesRead = 0;
    int framesLabelled = 0;
    InterruptGuard interrupts;
    {
        // The block ends the sink's life before output.finish() and before the scores are read.
        ResultSink sink(dataSet, options);
        // The frames already read are finished and logged, also when a signal
        // stopped the reading.
        framesRead = runInputs(inputs, sink, [&](int frameNo, const FrameOrigin& origin) {
            scorer.seen(frameNo, origin);
            output.seen(frameNo, origin);
        }, jobs);
        framesLabelled = sink.frames();
    }
    output.finish();
    // Scores of a part of the inputs would read as the whole: none are given.
    if (interruptSignal()) return interruptedExit(framesLabelled);

    const EvaluationScores& scores = scorer.result();
    // Reached, for example, when the truth has frame entries but the movie ends before the first
    // of them.
    if (scores.frames() == 0)
        runtimeError("the truth '" + truthPath + "' covers none of the " +
                     std::to_string(framesRead) + " frame(s)");
    if (scorer.framesSkipped() > 0)
        std::fprintf(stderr, "morvane-cli: %d frame(s) not in the truth, not scored\n",
                     scorer.framesSkipped());
    // With 50 truth images of which 47 met a frame, 3 are reported.
    const int unused = static_cast<int>(truth.images.size()) - scorer.entriesUsed();
    if (unused > 0)
        std::fprintf(stderr, "morvane-cli: %d image(s) of the truth matched no frame\n", unused);
    // A single mismatch has already been described in full by the scorer, so a total is given from
    // two on.
    if (scorer.sizeMismatchCount() > 1)
        std::fprintf(stderr, "morvane-cli: %d frame(s) differ in size from their truth\n",
                     scorer.sizeMismatchCount());
    std::fprintf(stderr, "morvane-cli: %d frame(s) scored\n", scores.frames());

    // The scores first: a report the disk does not take loses them not.
    const std::string text = scoresText(scores, classNames);
    std::fputs(text.c_str(), stdout);
    // fputs may only fill the buffer. The flush brings out a write error, such as a full disk,
    // while it can still change the exit code.
    if (std::fflush(stdout) != 0) runtimeError("cannot write the results");
    if (report) {
        try {
            report->write(args.value("--report"), scores, dataSet.name, scorer.framesSkipped(),
                          MRVN::recognitionModeName(dataSet.recognitionMode));
        } catch (const std::runtime_error& e) {
            runtimeError(e.what());
        }
    }
    return kOk;
}

}  // namespace cli
