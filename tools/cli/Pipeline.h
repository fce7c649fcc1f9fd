#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/InputFrames.h"
#include "recog/DetectionLog.h"
#include "run/TRunDriver.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class DrawTh;

namespace cli {

using MRVN::expandInputs;
using MRVN::FrameOrigin;
using MRVN::FrameSeen;
using MRVN::Input;
using MRVN::InputFeed;

// Where the detection log goes when no log file is named.
enum class UnnamedLog { StandardOutput, Nowhere };

// Called with each frame once its candidates are labelled (and logged, exported
// and drawn). The frame and the candidates are lent for the call only.
using LabelledFrame = std::function<void(int frameNo, const cv::Mat& frame,
                                         const std::map<int, TContour>& candidates)>;

// Where the results of a command go: the detection log, annotated frames and
// learning images. It drives the command's run: frames from a feed go through the
// run driver, which labels and logs them and hands each result to the sink.
// Command thread only.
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
    ~ResultSink();  // ends the driver's segmentation
    ResultSink(const ResultSink&) = delete;
    ResultSink& operator=(const ResultSink&) = delete;

    // The run driver that feeds this sink; its segmentation is not started yet.
    TRunDriver& driver() { return *run; }
    MRVN::typLearnDataSet& data() { return dataSet; }

    int frames() const { return frameCount; }
    int objects() const { return objectCount; }

private:
    // Writes what was asked for of one labelled and logged frame.
    void process(int frameNo, cv::Mat& frame, std::map<int, TContour>& candidates);
    void annotate(int frameNo, const cv::Mat& frame, std::map<int, TContour>& candidates);

    MRVN::typLearnDataSet& dataSet;
    SinkOptions options;
    MRVN::typLearnSetting exportSetting;
    MRVN::TDetectionLog log;  // not open: no log
    // Never started: its drawing functions run on this thread, frame by frame, so
    // that no annotated frame is dropped.
    std::unique_ptr<DrawTh> drawer;
    std::unique_ptr<TRunDriver> run;
    int frameCount = 0;
    int objectCount = 0;
};

// The inputs the command line names (expandInputs), with a line on standard error
// for each entry of a folder that was passed over.
std::vector<Input> listInputs(const std::vector<std::string>& paths);

// Runs every frame of the inputs through the sink's driver and waits until each
// has come back: also when an interrupt stopped the reading, and when an input
// could not be read (its error is thrown afterwards). A frame that segmentation
// drops never comes back: the frames missing once segmentation is done with all
// of them, or after a minute without any result, are given up with a message.
// Returns the number of frames read.
//
// With jobs above 1, that many inputs are read, cut and labelled at once
// (MRVN::RunInputFramesInParallel), and the sink gets the frames in the same order,
// with the same numbers and results.
int runInputs(const std::vector<Input>& inputs, ResultSink& sink, const FrameSeen& seen = {},
              int jobs = 1);

// The option --jobs N of detect and evaluate: how many inputs are worked on at once;
// the number of processor cores when not given.
int jobsOption(const std::string& value);

}  // namespace cli
