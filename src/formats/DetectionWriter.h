#pragma once

#include <set>
#include <string>
#include <vector>

#include "capture/InputFrames.h"
#include "formats/DetectionFormats.h"
#include "recog/DetectionLog.h"

namespace formats {

// Writes labelled frames in one of the detection formats, as morvane-cli detect
// writes them:
//   csv, jsonl   appended to a log file, else to standard output when asked
//   coco         one document, written to the out file by finish()
//   yolo, voc    one file per frame, and classes.txt for yolo, into the out folder
// Failures throw std::runtime_error with the message the command line prints. One
// thread.
class DetectionWriter {
public:
    struct Options {
        DetectionFormat format = DetectionFormat::Csv;
        std::string logFile;  // csv, jsonl; empty: standard output when toStandardOutput
        bool toStandardOutput = false;
        std::string outPath;  // coco: the file; yolo, voc: the folder
    };
    DetectionWriter(const Options& options, std::vector<std::string> classNames,
                    std::string dataSetName);

    // Opens the log, checks the COCO file's folder, or makes the output folder (with
    // classes.txt for yolo when it has none).
    void open();
    // A labelled frame of the input it came from (origin.size and scale: as read,
    // before the width limit; COCO and VOC give the boxes back in those pixels).
    void write(DetectedFrame frame, const MRVN::Input& input, const MRVN::FrameOrigin& origin);
    // Writes what waits for the end (the COCO document).
    void finish();

private:
    void writeFile(const std::string& name, const std::string& text);

    Options options;
    std::vector<std::string> names;
    std::string dataSetName;
    MRVN::TDetectionLog stream;  // csv, jsonl; not open: no lines
    CocoDocument coco;
    std::set<std::string> written;  // yolo, voc: the files of this run
};

}  // namespace formats
