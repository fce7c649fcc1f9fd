#include "run/TRunDriver.h"

#include <stdexcept>
#include <string>

#include "capture/FrameFeed.h"
#include "recog/DetectionLog.h"
#include "segment/ThresholdTh.h"

TFrameFeed::~TFrameFeed() = default;

TRunDriver::TRunDriver(MRVN::typLearnDataSet& dataSet_, ResultStep step_, Pump pump_)
    : dataSet(dataSet_), step(std::move(step_)), pump(std::move(pump_)) {}

TRunDriver::~TRunDriver() { stopSegmentation(); }

void TRunDriver::logToStoredSetting() {
    logKind = LogKind::Stored;
    openLog = nullptr;
    // The log switch and path are read anew, as at every start of the window's run.
    labeller.SetInputSetting();
    labeller.SetOutputSetting();
}

void TRunDriver::logTo(MRVN::TDetectionLog& log) {
    logKind = LogKind::Open;
    openLog = &log;
}

void TRunDriver::logNowhere() {
    logKind = LogKind::None;
    openLog = nullptr;
}

void TRunDriver::startSegmentation() {
    segmentation = std::make_unique<ThresholdTh>(true);
    // The refined mode cuts with the object sizes of the learned data as it is now.
    const auto sides = labeller.ObjectSides(dataSet);
    segmentation->setObjectSides({sides.min, sides.max});
    segmentation->Start();
}

void TRunDriver::stopSegmentation() {
    // The pointer is cleared only after end() has returned: its pumps may bring in
    // a handler that looks at the run.
    if (segmentation) {
        segmentation->end();
        segmentation.reset();
    }
    release();
    offered = 0;
    collected = 0;
}

void TRunDriver::release() {
    holding = false;
    held.release();
}

int TRunDriver::outstanding() const { return offered - collected + (holding ? 1 : 0); }

bool TRunDriver::settled() const {
    if (holding) return false;
    return offered == collected || (segmentation && segmentation->waitFrameDone(lastOfferedNo, 0));
}

bool TRunDriver::pass(TFrameFeed& feed) {
    const bool tookFrame = offer(feed);
    if (pump) pump();
    return collect() || tookFrame;
}

bool TRunDriver::offer(TFrameFeed& feed) {
    bool tookFrame = false;
    if (!holding) {
        // Taken into a frame of its own: a feed that fails halfway leaves nothing held.
        int frameNo = 0;
        cv::Mat frame;
        if (!feed.take(frameNo, frame)) return false;
        heldNo = frameNo;
        held = frame;
        holding = true;
        tookFrame = true;
        // The wait for segmentation counts from the first frame still in it.
        if (offered == collected) progress = std::chrono::steady_clock::now();
    }
    bool queued = false;
    try {
        queued = segmentation->addFrame(heldNo, held);
    } catch (...) {
        release();  // never offered a second time
        throw;
    }
    if (queued) {
        ++offered;
        lastOfferedNo = heldNo;
        release();
    } else if (!feed.keepsEveryFrame()) {
        release();  // a newer picture follows
        if (pump) pump();
    }
    return tookFrame;
}

bool TRunDriver::collect() {
    int frameNo = 0;
    cv::Mat image;
    std::unique_ptr<ContourMap> candidates;
    if (!segmentation->getResult(frameNo, image, candidates)) return false;
    ++collected;
    lastResult = frameNo;
    progress = std::chrono::steady_clock::now();
    try {
        if (!candidates) candidates = std::make_unique<ContourMap>();
        labeller.SetDetectionClass(dataSet, *candidates, &image);
        handOn(frameNo, image, candidates);
        segmentation->deleteResult(frameNo);
    } catch (...) {
        segmentation->deleteResult(frameNo);
        throw;
    }
    return true;
}

void TRunDriver::handOn(int frameNo, cv::Mat& image, std::unique_ptr<ContourMap>& candidates) {
    if (!candidates) candidates = std::make_unique<ContourMap>();
    writeLog(frameNo, *candidates);
    if (step) step(frameNo, image, candidates);
    ++resultCount;
}

void TRunDriver::writeLog(int frameNo, ContourMap& candidates) {
    if (logKind == LogKind::Stored) {
        labeller.AppendLog(frameNo, dataSet, candidates);
        return;
    }
    if (logKind != LogKind::Open) return;
    std::string lines;
    int badClass = 0;
    if (!MRVN::FormatLogLines(frameNo, dataSet, candidates, lines, &badClass))
        throw std::runtime_error("class number " + std::to_string(badClass) +
                                 " is not a class of '" + dataSet.name + "'");
    std::string why;
    if (!openLog->Append(lines, &why))
        throw std::runtime_error("cannot write the detection log: " + why);
}
