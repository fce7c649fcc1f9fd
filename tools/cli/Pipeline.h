#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>

#include "recog/DetectionLog.h"
#include "recog/TBackGroundImage.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class ThresholdTh;
class DrawTh;

namespace cli {

// Where the detection log goes when no log file is named.
enum class UnnamedLog { StandardOutput, Nowhere };

// Called with each frame once its candidates are labelled (and logged, exported
// and drawn). The frame and the candidates are lent for the call only.
using LabelledFrame = std::function<void(int frameNo, const cv::Mat& frame,
                                         const std::map<int, TContour>& candidates)>;

// Where the results of a command go: labelling, the detection log, annotated
// frames and learning images. Command thread only.
struct SinkOptions {
    std::string logFile;  // empty: see unnamedLog
    UnnamedLog unnamedLog = UnnamedLog::StandardOutput;
    std::string annotateDir;  // empty: no annotated frames
    std::string exportDir;    // empty: no learning images
    LabelledFrame labelled;   // empty: nobody else looks at the frames
};

class ResultSink {
public:
    // The data set's learned data must be loaded and the class map built.
    ResultSink(MRVN::typLearnDataSet& dataSet, const SinkOptions& options);
    ~ResultSink();
    ResultSink(const ResultSink&) = delete;
    ResultSink& operator=(const ResultSink&) = delete;

    // Labels the candidates of one finished frame and writes what was asked for.
    void process(int frameNo, cv::Mat& frame, std::map<int, TContour>& candidates);

    int frames() const { return frameCount; }
    int objects() const { return objectCount; }

private:
    void writeLog(int frameNo, const cv::Mat& frame, const std::map<int, TContour>& candidates);
    void annotate(int frameNo, const cv::Mat& frame, std::map<int, TContour>& candidates);

    MRVN::typLearnDataSet& dataSet;
    SinkOptions options;
    TBackGroundImage labeller;
    MRVN::typLearnSetting exportSetting;
    MRVN::TDetectionLog log;  // not open: no log
    // Never started: its drawing functions run on this thread, frame by frame, so
    // that no annotated frame is dropped.
    std::unique_ptr<DrawTh> drawer;
    int frameCount = 0;
    int objectCount = 0;
};

// One segmentation thread for the whole command, so that the candidate cache and
// the smoothing level carry from frame to frame as in a run of the program.
class SegmentationRun {
public:
    // With a limit, results after the limit-th are not handed to the sink.
    explicit SegmentationRun(ResultSink& sink, int resultLimit = 0);
    ~SegmentationRun();  // ends the thread
    SegmentationRun(const SegmentationRun&) = delete;
    SegmentationRun& operator=(const SegmentationRun&) = delete;

    // Offers a frame. With wait, finished results are handed to the sink while the
    // queue is full, until the frame is taken; without, a full queue drops it (as
    // the live run does). Returns whether the frame was queued.
    bool offer(int frameNo, cv::Mat& frame, bool wait);
    // Hands every finished result to the sink (up to the limit); returns how many.
    int drain();
    // Waits until every queued frame has come back (a frame that segmentation
    // failed on never does: the wait gives up after a long quiet spell).
    void finish();

private:
    ResultSink& sink;
    std::unique_ptr<ThresholdTh> thread;
    int resultLimit;
    int queued = 0;
    int collected = 0;
};

}  // namespace cli
