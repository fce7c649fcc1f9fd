#include "Detector.h"

#include "LearnedData.h"
#include "cli/CliCommon.h"
#include "segment/ThresholdTh.h"

namespace morvanepy {

namespace {

// A frame takes milliseconds; after a minute the thread is taken to be stuck.
constexpr int kFrameTimeoutMs = 60000;

}  // namespace

Detector::Detector(const MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes)
    : names(cli::logClassNames(dataSet)) {
    data._copy(dataSet);
    if (data.classes.empty()) cli::runtimeError("data set '" + data.name + "' has no classes");
    {
        auto learned = LearnedData::lock();
        LearnedData::use(data, notes);
    }
    startThread();
}

Detector::~Detector() {
    if (thread) thread->end();
}

void Detector::startThread() {
    thread = std::make_unique<ThresholdTh>(true);
    thread->Start();
}

void Detector::reset() {
    std::lock_guard lock(callMutex);
    thread->end();
    thread.reset();
    startThread();
    frameNo = 0;
}

int Detector::frames() const {
    std::lock_guard lock(callMutex);
    return frameNo;
}

cli::DetectedFrame Detector::detect(const cv::Mat& image, const std::string& source,
                                    std::vector<std::string>* notes) {
    std::lock_guard lock(callMutex);
    const int number = frameNo + 1;
    cv::Mat lent = image;
    // The queue is empty between calls, so the frame is always taken.
    if (!thread->addFrame(number, lent, ThresholdTh::FrameHandover::Lend))
        cli::runtimeError("frame " + std::to_string(number) + " was not taken by segmentation");
    frameNo = number;
    if (!thread->waitFrameDone(number, kFrameTimeoutMs)) {
        // The pixels are only lent: the thread must be gone before the caller gets
        // them back.
        thread->end();
        thread.reset();
        startThread();
        frameNo = 0;
        cli::runtimeError("segmentation of frame " + std::to_string(number) +
                          " did not end within a minute; the detector was reset");
    }
    int resultNo = 0;
    cv::Mat resultFrame;
    std::unique_ptr<ThresholdTh::ContourMap> contours;
    const bool found = thread->getResult(resultNo, resultFrame, contours);
    if (found) thread->deleteResult(resultNo);
    resultFrame.release();
    if (!found || resultNo != number || !contours)
        cli::runtimeError("frame " + std::to_string(number) +
                          " gave no result: its segmentation failed (the reason is on standard "
                          "error)");
    {
        auto learned = LearnedData::lock();
        LearnedData::use(data, notes);
        labeller.SetDetectionClass(data, *contours);
    }
    cli::DetectedFrame frame =
        cli::detectedFrame(number, image.size(), *contours, names, data.name);
    frame.source = source;
    return frame;
}

}  // namespace morvanepy
