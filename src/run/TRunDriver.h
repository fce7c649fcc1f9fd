#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>

#include "recog/TBackGroundImage.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class TFrameFeed;
class ThresholdTh;

namespace MRVN {
class TDetectionLog;
}

// The run loop's work, shared by the window's run and the command line's capture,
// detect and evaluate: each pass takes the oldest frame of a feed, offers it to
// the segmentation thread, and labels, logs and hands on the finished result with
// the lowest number.
//
//   constructed --log choice--> startSegmentation --pass ... pass--> stopSegmentation
//   (--> startSegmentation again after a failure) --> destroyed (ends segmentation)
//
// Owns the segmentation thread; the feed, the frame source behind it and what
// is done with a result stay the caller's. One thread only: the window's GUI
// thread (the pump lets its messages in) or the command's thread.
class TRunDriver {
public:
    using ContourMap = std::map<int, TContour>;
    // What happens to a result once it is labelled and logged: the image is lent
    // for the call, the candidates may be taken over. An exception passes on from
    // pass(), the result deleted.
    using ResultStep =
        std::function<void(int frameNo, cv::Mat& image, std::unique_ptr<ContourMap>& candidates)>;
    // Lets the window's messages in while a pass waits; empty for none.
    using Pump = std::function<void()>;

    TRunDriver(MRVN::typLearnDataSet& dataSet, ResultStep step, Pump pump = {});
    // The sides an object of the data set's classes may have (both 0 when no size is
    // known, as in the classic mode). Thread of the run loop.
    TRefinedLabeller::Sides ObjectSides() { return labeller.ObjectSides(dataSet); }
    ~TRunDriver();
    TRunDriver(const TRunDriver&) = delete;
    TRunDriver& operator=(const TRunDriver&) = delete;

    // Where the detection log goes. None (the default): no log. Stored: the file of the stored
    // output setting when its log is switched on, opened for each frame, a write
    // that fails passing silently, as the window's run does. Open: a log the
    // caller keeps open (a file or standard output); a write that fails, or a
    // class number that is no class of the data set, throws std::runtime_error.
    void logToStoredSetting();
    void logTo(MRVN::TDetectionLog& log);
    void logNowhere();

    void startSegmentation();
    // Ends the segmentation thread; what it still holds is dropped.
    void stopSegmentation();

    // One pass: the oldest frame of the feed is offered (dropped when the queue is
    // full, unless the feed keeps every frame: then it waits for a later pass) and
    // the finished result with the lowest number, if any, is labelled, logged and
    // handed to the step. False when the pass found neither a frame nor a result.
    bool pass(TFrameFeed& feed);

    // A result that another driver labelled (with logNowhere): logged and handed to
    // the step as pass() does with its own. An exception passes on.
    void handOn(int frameNo, cv::Mat& image, std::unique_ptr<ContourMap>& candidates);

    // Results handed to the step since the driver was made.
    int results() const { return resultCount; }
    // The number of the last result (1 before the first).
    int lastResultNo() const { return lastResult; }
    // Frames offered since segmentation started, and a held one, that have not
    // come back: a frame that segmentation fails on never does.
    int outstanding() const;
    // Every frame offered is done (its result stored or the frame dropped) and none
    // is held: when a pass after this call finds no result, the frames still
    // outstanding will never come back.
    bool settled() const;
    // When the last result came back, or the oldest outstanding frame was offered,
    // whichever is later: how long the run has been waiting for segmentation.
    std::chrono::steady_clock::time_point lastProgress() const { return progress; }

private:
    enum class LogKind { Stored, Open, None };

    bool offer(TFrameFeed& feed);
    void release();
    bool collect();
    void writeLog(int frameNo, ContourMap& candidates);

    MRVN::typLearnDataSet& dataSet;
    ResultStep step;
    Pump pump;
    TBackGroundImage labeller;
    LogKind logKind = LogKind::None;
    MRVN::TDetectionLog* openLog = nullptr;
    std::unique_ptr<ThresholdTh> segmentation;
    bool holding = false;  // a frame of a feed that keeps every frame waits for room
    cv::Mat held;
    int heldNo = 0;
    int lastOfferedNo = 0;
    int offered = 0;
    int collected = 0;
    int resultCount = 0;
    int lastResult = 1;
    std::chrono::steady_clock::time_point progress = std::chrono::steady_clock::now();
};
