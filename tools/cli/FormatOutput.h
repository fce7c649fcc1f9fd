#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/InputFrames.h"
#include "cli/CliCommon.h"
#include "cli/Pipeline.h"
#include "formats/DetectionFormats.h"
#include "formats/DetectionWriter.h"

namespace cli {

// Refuses (a runtime error, before any work) a folder a command writes files into
// that holds an input or a truth file under a name the command may write (mayWrite
// says which names it may). Files are compared by device and inode, not by name.
void refuseFolderOverInputs(const std::string& dir, const std::string& what,
                            const std::vector<Input>& inputs, const std::string& truthPath,
                            const std::function<bool(const std::string& name)>& mayWrite);

// The options --format, --log and --out of detect and evaluate, and the writer of the
// format they choose. csv is the detection log of the result sink; the other formats
// are written here, frame by frame as the sink hands the labelled frames on:
//   csv, jsonl   appended to --log FILE, else as unnamedLog says
//   coco         one document, written to --out FILE once the last frame is in
//   yolo, voc    one file per frame, and classes.txt for yolo, into --out DIR
// Command thread only.
class FormatOutput {
public:
    // The option names to add to the command's value options.
    static const std::set<std::string>& optionNames();

    // Checks the options (usage errors); nothing is opened yet.
    FormatOutput(const Args& args, UnnamedLog unnamedLog);
    ~FormatOutput();
    FormatOutput(const FormatOutput&) = delete;
    FormatOutput& operator=(const FormatOutput&) = delete;

    // Refuses (a runtime error, before any work) an output that would overwrite an
    // input or the truth: a log or COCO file that is one of them, an output folder
    // that is the truth's, and a YOLO folder whose labels would change meaning or be
    // replaced (see refuseYoloFolder). Files are compared by device and inode, not by
    // name.
    void refuseOverwriting(const MRVN::typLearnDataSet& dataSet, const std::vector<Input>& inputs,
                           const std::string& truthPath = {}) const;

    // Opens the output for a data set (whose learned data is loaded) and the inputs
    // the frames are read from, and sets the sink's log options. Folders and files
    // that cannot be made are runtime errors.
    void open(const MRVN::typLearnDataSet& dataSet, const std::vector<Input>& inputs,
              SinkOptions& options);
    // Called for each frame as it is read, before it is offered.
    void seen(int frameNo, const FrameOrigin& origin);
    // Called for each labelled frame (through SinkOptions::labelled).
    void labelled(int frameNo, const cv::Mat& frame, const std::map<int, TContour>& candidates);
    // Writes what waits for the end (the COCO document).
    void finish();

private:
    // Refuses a YOLO output folder that holds a class list a reader takes (a
    // classes.txt of other classes, an unreadable one, obj.names or data.yaml) or a
    // label file this run would replace.
    void refuseYoloFolder(const MRVN::typLearnDataSet& dataSet,
                          const std::vector<Input>& inputs) const;

    formats::DetectionFormat format = formats::DetectionFormat::Csv;
    std::string logFile;
    std::string outPath;
    UnnamedLog unnamed;
    std::string dataSetName;
    std::vector<std::string> names;
    const std::vector<Input>* inputs = nullptr;
    std::map<int, FrameOrigin> origins;  // frame number -> where it came from, for frames read and not yet back
    std::unique_ptr<formats::DetectionWriter> writer;  // all formats but csv (the sink's log)
};

}  // namespace cli
