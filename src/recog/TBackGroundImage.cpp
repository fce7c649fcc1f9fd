/*
 * Runs the labeller that fits a data set's recognition mode over a frame's candidates, under the
 * learned-data lock, and turns the outcome into log text. AppendLog works from the records that
 * SetOutputSetting loads, so that call comes first. Labelling precedes logging, since the lines
 * are formatted from the same candidate map.
 */
#include "recog/TBackGroundImage.h"

#include <string>

#include "recog/DetectionLog.h"
#include "settings/FileNaming.h"
#include "settings/MorvaneDef.h"

TBackGroundImage::TBackGroundImage() = default;

TBackGroundImage::~TBackGroundImage() = default;

bool TBackGroundImage::SetInputSetting() {
    MRVN::loadInputSetting(inputSetting);
    return true;
}

bool TBackGroundImage::SetOutputSetting() {
    MRVN::loadOutputSetting(outputSetting);
    MRVN::loadOutputLimits(outputLimits);
    return true;
}

TLabeller& TBackGroundImage::labellerFor(const MRVN::typLearnDataSet& dataSet) {
    if (dataSet.recognitionMode == MRVN::RecognitionMode::Refined) return refined;
    return classic;
}

bool TBackGroundImage::SetDetectionClass(MRVN::typLearnDataSet& dataSet,
                                         std::map<int, TContour>& candidates,
                                         const cv::Mat* frame) {
    // Once per frame: the labeller's worker shares read the data under this lock.
    MRVN::TLearnedLock learned;
    // The refined labeller holds the caller's picture for this call only: both ways out below
    // reset it to null, so no pointer outlives the frame.
    refined.SetLookFrame(frame);
    try {
        labellerFor(dataSet).Label(dataSet, candidates, *learned);
    } catch (...) {
        refined.SetLookFrame(nullptr);
        throw;
    }
    refined.SetLookFrame(nullptr);
    return true;
}

TRefinedLabeller::Sides TBackGroundImage::ObjectSides(const MRVN::typLearnDataSet& dataSet) {
    if (dataSet.recognitionMode != MRVN::RecognitionMode::Refined) return {};
    MRVN::TLearnedLock learned;
    return refined.ObjectSides(dataSet, *learned);
}

bool TBackGroundImage::AppendLog(int frameNo, MRVN::typLearnDataSet& dataSet,
                                 std::map<int, TContour>& candidates) {
    if (!outputSetting.useLogFile) return true;
    std::string text;
    // An incomplete text is still written: AppendToLog stands left of the &&, so complete only
    // affects the return value.
    const bool complete = MRVN::FormatLogLines(frameNo, dataSet, candidates, text);
    MRVN::LogRotation rotation;
    // Widened before multiplying: 2048 megabytes are 2147483648 bytes, one more than a 32-bit int
    // holds.
    rotation.limitBytes = static_cast<long long>(outputLimits.logLimitMegabytes) * 1024 * 1024;
    rotation.keptFiles = outputLimits.logKeptFiles;
    return MRVN::AppendToLog(outputSetting.logFileName, text, rotation) && complete;
}

// The codec table lives with the other file-naming rules (settings/FileNaming).
int TBackGroundImage::GetFourcc(const std::string& path) { return fourccForPath(path); }
