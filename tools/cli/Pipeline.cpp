#include "cli/Pipeline.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "cli/CliCommon.h"
#include "cli/DetectionFormats.h"
#include "nslib/nsFiles.h"
#include "output/DrawTh.h"
#include "platform/MessagePump.h"
#include "recog/LearningImage.h"
#include "segment/ThresholdTh.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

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
}

ResultSink::~ResultSink() = default;

void ResultSink::process(int frameNo, cv::Mat& frame, std::map<int, TContour>& candidates) {
    labeller.SetDetectionClass(dataSet, candidates);
    if (log.IsOpen()) writeLog(frameNo, frame, candidates);
    std::string why;
    if (!options.exportDir.empty() &&
        !MRVN::SaveLearningImage(exportSetting, frame, frameNo, candidates, &why))
        runtimeError(why);
    if (!options.annotateDir.empty()) annotate(frameNo, frame, candidates);
    if (options.labelled) options.labelled(frameNo, frame, candidates);
    ++frameCount;
    objectCount += static_cast<int>(candidates.size());
}

// The lines of the detection log, every candidate of the frame in slot order, in one
// write; the format is the log's writer in DetectionFormats.
void ResultSink::writeLog(int frameNo, const cv::Mat& frame,
                          const std::map<int, TContour>& candidates) {
    const std::vector<std::string> names = logClassNames(dataSet);
    const std::string lines =
        csvLines(detectedFrame(frameNo, frame.size(), candidates, names, dataSet.name), names,
                 true);
    std::string why;
    if (!log.Append(lines, &why)) runtimeError("cannot write the detection log: " + why);
}

// The frame as the drawing thread draws it for the display, at the frame's own
// size: boxes, labels, frame number, frame rate and the notice.
void ResultSink::annotate(int frameNo, const cv::Mat& frame, std::map<int, TContour>& candidates) {
    cv::Mat image = frame.clone();
    drawer->DrawDetectedImage(0, image, candidates, frame.size(), image.size());
    drawer->DrawFrameNumberAndFPS(frameNo, image);
    char name[32];
    std::snprintf(name, sizeof name, "annotated_%06d.png", frameNo);
    const std::string path = (fs::path(options.annotateDir) / name).string();
    if (const int error = nsFiles::WriteImage(path, image, nsFiles::Existing::Replace))
        runtimeError("cannot write the annotated frame '" + path + "': " +
                     nsFiles::ErrorText(error));
}

SegmentationRun::SegmentationRun(ResultSink& sink_, int resultLimit_)
    : sink(sink_), resultLimit(resultLimit_) {
    thread = std::make_unique<ThresholdTh>(true);
    thread->Start();
}

SegmentationRun::~SegmentationRun() {
    thread->end();
}

bool SegmentationRun::offer(int frameNo, cv::Mat& frame, bool wait) {
    while (!thread->addFrame(frameNo, frame)) {
        if (!wait) return false;
        if (drain() == 0) nsPlatform::SleepMs(1);
    }
    ++queued;
    drain();
    return true;
}

int SegmentationRun::drain() {
    int handed = 0;
    int frameNo = 0;
    cv::Mat frame;
    std::unique_ptr<ThresholdTh::ContourMap> contours;
    while ((resultLimit <= 0 || collected < resultLimit) &&
           thread->getResult(frameNo, frame, contours)) {
        if (contours) sink.process(frameNo, frame, *contours);
        thread->deleteResult(frameNo);
        contours.reset();
        ++collected;
        ++handed;
    }
    return handed;
}

void SegmentationRun::finish() {
    using Clock = std::chrono::steady_clock;
    // A frame takes milliseconds; a minute without any result means the frames
    // still missing were dropped by segmentation.
    constexpr auto kQuiet = std::chrono::seconds(60);
    auto lastProgress = Clock::now();
    while (collected < queued && Clock::now() - lastProgress < kQuiet) {
        if (drain() > 0) lastProgress = Clock::now();
        else nsPlatform::SleepMs(1);
    }
    if (collected < queued)
        std::fprintf(stderr, "morvane-cli: %d frame(s) gave no result\n", queued - collected);
}

}  // namespace cli
