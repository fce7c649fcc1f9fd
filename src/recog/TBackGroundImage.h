#pragma once

#include <map>
#include <string>

#include "recog/ClassicLabeller.h"
#include "recog/RefinedLabeller.h"
#include "segment/TContour.h"
#include "settings/OutputLimits.h"
#include "settings/SettingsRecords.h"

// The labelling object of a run: gives the candidates of each finished frame their
// class and score, and appends them to the detection log. The run driver holds one
// for the run. The driver's thread only (the GUI thread in the window); it works on
// candidate maps that no other thread touches any more.
class TBackGroundImage {
public:
    TBackGroundImage();
    ~TBackGroundImage();

    // Reload the settings records from the store; called at every run start.
    bool SetInputSetting();
    bool SetOutputSetting();

    // Labels every valid candidate without a class (classNo 0) with the labeller of
    // the data set's recognition mode (TLabeller): its best score and, when that
    // reaches the data set's minimum, the best class (ties go to the higher class
    // number), else class 0. In the classic mode an empty binImage of such a
    // candidate throws cv::Exception. frame, when given, is the colour picture the
    // candidates were cut from: the refined mode compares their looks with those of
    // the examples that keep one. Returns true.
    bool SetDetectionClass(MRVN::typLearnDataSet& dataSet, std::map<int, TContour>& candidates,
                           const cv::Mat* frame = nullptr);

    // The sizes of objects that the refined cut takes for this data set (the refined
    // labeller's ObjectSides); both 0 in the classic mode, whose cut knows no sizes.
    TRefinedLabeller::Sides ObjectSides(const MRVN::typLearnDataSet& dataSet);

    // Appends one line per candidate to the log file when the log is on:
    // "time,frame,ordinal,class,name,left,top,right,bottom" with CR LF. True when the
    // log is off or the lines were written; false when the file cannot be opened or a
    // class number has no class (lines written before it stay).
    bool AppendLog(int frameNo, MRVN::typLearnDataSet& dataSet,
                   std::map<int, TContour>& candidates);

    // Codec code of a result movie from its file's extension (".avi", ".mp4",
    // ".mpeg", ".wmv", any case); 0 when the extension has no codec. Any thread.
    static int GetFourcc(const std::string& path);

private:
    TLabeller& labellerFor(const MRVN::typLearnDataSet& dataSet);

    // One per mode, each keeping its buffers from frame to frame.
    TClassicLabeller classic;
    TRefinedLabeller refined;
    MRVN::typOutputSetting outputSetting;  // log switch and path are read by AppendLog
    MRVN::typOutputLimits outputLimits;    // and the log's size limit
    MRVN::typInputSetting inputSetting;    // loaded for the run, not read here
};
