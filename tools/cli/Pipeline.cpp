/*
 * Runs the frames of the inputs through segmentation and labelling and spreads each result to the
 * outputs asked for. ResultSink opens its outputs first and then makes the run driver, whose
 * callback is process. runInputs feeds that driver, either directly or with results prepared in
 * parallel, so both ways end in process, which exports, draws, calls the labelled callback and
 * counts.
 */
#include "cli/Pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "cli/CliCommon.h"
#include "nslib/nsFiles.h"
#include "output/DrawTh.h"
#include "recog/LearningImage.h"
#include "run/InputRun.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Success is judged by whether the folder is there afterwards, so an existing one is accepted. The
// second error code keeps the reason of a failed creation for the message.
void makeFolder(const std::string& dir, const char* what) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::error_code statusError;
    if (!fs::is_directory(dir, statusError))
        runtimeError(std::string("cannot create the ") + what + " folder '" + dir + "'" +
                     (ec ? ": " + ec.message() : std::string()));
}

}  // namespace

ResultSink::ResultSink(MRVN::typLearnDataSet& dataSet_, const SinkOptions& options_)
    : dataSet(dataSet_), options(options_) {
    if (options.logFile.empty()) {
        if (options.unnamedLog == UnnamedLog::StandardOutput) {
            // Each frame goes out in one write, after anything printed before it.
            std::fflush(stdout);
            log.Attach(STDOUT_FILENO);
        }
    } else {
        // Appended to, like the program's own log, so that runs add up.
        std::string why;
        if (!log.Open(options.logFile, &why))
            runtimeError("cannot open the log file '" + options.logFile + "': " + why);
    }
    if (!options.exportDir.empty()) {
        makeFolder(options.exportDir, "learning image");
        // The stored settings are loaded first and the folder is set after them; the other way
        // round, loading could put the stored folder back.
        MRVN::loadLearnSetting(exportSetting);
        exportSetting.saveLearnDir = options.exportDir;
        std::string why;
        if (!MRVN::CheckIntFormat(exportSetting.saveFileName, 2, &why))
            runtimeError("the stored learning image name '" + exportSetting.saveFileName +
                         "' is not usable: " + why);
    }
    if (!options.annotateDir.empty()) {
        makeFolder(options.annotateDir, "annotation");
        drawer = std::make_unique<DrawTh>(true);
        // The labels show the names and colours of the data set in use.
        drawer->useDataSet(dataSet);
    }
    // The callback holds this and uses the members above. The driver is declared after the log and
    // the drawer, so it is destroyed before them and they stay valid while it ends.
    run = std::make_unique<TRunDriver>(
        dataSet, [this](int frameNo, cv::Mat& frame,
                        std::unique_ptr<TRunDriver::ContourMap>& candidates) {
            process(frameNo, frame, *candidates);
        });
    if (log.IsOpen()) run->logTo(log);
}

ResultSink::~ResultSink() = default;

// A failed export or drawing raises an error before the counters, so only frames whose outputs
// were all made are counted. The object count takes in every candidate, whatever its label.
void ResultSink::process(int frameNo, cv::Mat& frame, std::map<int, TContour>& candidates) {
    std::string why;
    if (!options.exportDir.empty() &&
        !MRVN::SaveLearningImage(exportSetting, frame, frameNo, candidates, &why))
        runtimeError(why);
    if (!options.annotateDir.empty()) annotate(frameNo, frame, candidates);
    if (options.labelled) options.labelled(frameNo, frame, candidates);
    ++frameCount;
    objectCount += static_cast<int>(candidates.size());
}

// The frame as the drawing thread draws it for the display, at the frame's own
// size: boxes, labels, frame number, frame rate and the notice.
void ResultSink::annotate(int frameNo, const cv::Mat& frame, std::map<int, TContour>& candidates) {
    // Drawing changes the picture, and the labelled callback gets the frame afterwards, so the
    // boxes go on a copy.
    cv::Mat image = frame.clone();
    drawer->DrawDetectedImage(0, image, candidates, frame.size(), image.size());
    drawer->DrawFrameNumberAndFPS(frameNo, image);
    char name[32];
    // Six digits are a minimum width: frame 42 gives annotated_000042.png, and 1234567 keeps all
    // seven digits. The longest int still fits the 32 characters.
    std::snprintf(name, sizeof name, "annotated_%06d.png", frameNo);
    const std::string path = (fs::path(options.annotateDir) / name).string();
    if (const int error = nsFiles::WriteImage(path, image, nsFiles::Existing::Replace))
        runtimeError("cannot write the annotated frame '" + path + "': " +
                     nsFiles::ErrorText(error));
}

std::vector<Input> listInputs(const std::vector<std::string>& paths) {
    std::vector<std::string> notes;
    std::vector<Input> inputs = MRVN::expandInputs(paths, &notes);
    for (const std::string& note : notes) std::fprintf(stderr, "morvane-cli: %s\n", note.c_str());
    return inputs;
}

int jobsOption(const std::string& value) {
    // hardware_concurrency may return 0 when the count is unknown, hence the minimum of 1. The
    // limit of 256 applies to a given value only.
    if (value.empty()) return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return parseInt(value, "--jobs", 1, 256);
}

int runInputs(const std::vector<Input>& inputs, ResultSink& sink, const FrameSeen& seen,
              int jobs) {
    // An interrupted command reads no further frame; those already read are
    // finished and logged. What was wrong with a movie is said also when an input
    // could not be read.
    std::vector<std::string> notes;
    // Holds the notes by reference, so it prints what the run has added by the time it is called.
    const auto say = [&] {
        for (const std::string& note : notes)
            std::fprintf(stderr, "morvane-cli: %s\n", note.c_str());
    };
    MRVN::InputRunResult result;
    try {
        const auto stop = [] { return interruptSignal() != 0; };
        // The work is shared out by input, so a single movie takes the plain path even with --jobs
        // 8.
        if (jobs > 1 && inputs.size() > 1)
            result = MRVN::RunInputFramesInParallel(
                inputs, jobs, sink.data(),
                [&](int frameNo, const FrameOrigin& origin, cv::Mat& frame,
                    std::unique_ptr<TRunDriver::ContourMap>& candidates) {
                    // The origin must be announced before the frame is handed on, because
                    // FormatOutput::labelled looks it up by frame number. seen may be empty and is
                    // tested first.
                    if (seen) seen(frameNo, origin);
                    sink.driver().handOn(frameNo, frame, candidates);
                },
                stop, &notes);
        else
            result = MRVN::RunInputFrames(inputs, sink.driver(), seen, stop, &notes);
    } catch (...) {
        say();
        throw;
    }
    if (result.noResult > 0)
        std::fprintf(stderr, "morvane-cli: %d frame(s) gave no result\n", result.noResult);
    say();
    // Frames that gave no result are included, so this can be more than sink.frames().
    return result.framesRead;
}

}  // namespace cli
