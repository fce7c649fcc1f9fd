#include "Detector.h"

#include <chrono>
#include <stdexcept>

#include "Error.h"
#include "LearnedData.h"
#include "capture/FrameFeed.h"
#include "platform/MessagePump.h"
#include "run/TRunDriver.h"

namespace morvanepy {

namespace {

// A frame takes milliseconds; after a minute the thread is taken to be stuck.
constexpr auto kFrameTimeout = std::chrono::seconds(60);

// The one frame of a detect() call as a run's feed: like a file's frame, it waits
// for room rather than being dropped.
class HandedFrame : public TFrameFeed {
public:
    HandedFrame(int frameNo_, const cv::Mat& image_) : frameNo(frameNo_), image(image_) {}

    bool take(int& number, cv::Mat& frame) override {
        if (taken) return false;
        taken = true;
        number = frameNo;
        frame = image;  // the driver hands segmentation a copy
        return true;
    }
    bool keepsEveryFrame() const override { return true; }

private:
    int frameNo;
    cv::Mat image;
    bool taken = false;
};

}  // namespace

Detector::Detector(const MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes)
    : names(formats::logClassNames(dataSet)) {
    data._copy(dataSet);
    if (data.classes.empty()) throw Error("data set '" + data.name + "' has no classes");
    {
        auto learned = LearnedData::lock();
        LearnedData::use(data, notes);
    }
    driver = std::make_unique<TRunDriver>(
        data, [this](int, cv::Mat&, std::unique_ptr<TRunDriver::ContourMap>& candidates) {
            result = std::move(candidates);
        });
    driver->startSegmentation();
}

Detector::~Detector() {
    if (driver) driver->stopSegmentation();
}

void Detector::reset() {
    std::lock_guard lock(callMutex);
    driver->stopSegmentation();
    driver->startSegmentation();
    frameNo = 0;
}

int Detector::frames() const {
    std::lock_guard lock(callMutex);
    return frameNo;
}

formats::DetectedFrame Detector::detect(const cv::Mat& image, const std::string& source,
                                        std::vector<std::string>* notes) {
    std::lock_guard lock(callMutex);
    const int number = frameNo + 1;
    HandedFrame feed(number, image);
    result.reset();
    bool offered = false;
    while (!result) {
        // Read before the pass: a pass that then finds no result leaves only a frame
        // that segmentation dropped.
        const bool settled = offered && driver->settled();
        {
            // The labelling of the pass reads the learned data.
            auto learned = LearnedData::lock();
            LearnedData::use(data, notes);
            driver->pass(feed);
        }
        if (!offered) {
            offered = true;
            frameNo = number;
        }
        if (result) break;
        if (settled)
            throw Error("frame " + std::to_string(number) +
                        " gave no result: its segmentation failed (the reason is on standard "
                        "error)");
        if (std::chrono::steady_clock::now() - driver->lastProgress() > kFrameTimeout) {
            driver->stopSegmentation();
            driver->startSegmentation();
            frameNo = 0;
            throw Error("segmentation of frame " + std::to_string(number) +
                        " did not end within a minute; the detector was reset");
        }
        nsPlatform::SleepMs(1);
    }
    std::unique_ptr<std::map<int, TContour>> candidates = std::move(result);
    formats::DetectedFrame frame;
    try {
        frame = formats::detectedFrame(number, image.size(), *candidates, names, data.name);
    } catch (const std::runtime_error& e) {
        throw Error(e.what());
    }
    frame.source = source;
    return frame;
}

}  // namespace morvanepy
