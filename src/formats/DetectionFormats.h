#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

// The formats that detections are written in: the detection log (csv, Morvane's own),
// JSON lines, and the formats labelling tools read as pre-labels: COCO, YOLO and Pascal
// VOC. Each format has one writer here, used by morvane-cli's commands and by the
// Python module alike. Pure functions of their arguments; any thread.
namespace formats {

enum class DetectionFormat { Csv, Jsonl, Coco, Yolo, Voc };

// "csv", "jsonl", "coco", "yolo", "voc".
const char* detectionFormatName(DetectionFormat format);
// The format of a name above; false for any other text.
bool parseDetectionFormat(const std::string& name, DetectionFormat& format);

// One candidate of a labelled frame, as the log shows it and more.
struct DetectedObject {
    int ordinal = 0;         // its number within the frame, as in the log
    int classNo = 0;         // 0: not named (Unknown)
    double score = 0.0;      // the best score of any class
    int runnerUpClass = -1;  // the best class other than classNo; -1 when none took part
    double runnerUpScore = 0.0;
    cv::Rect box;  // frame pixels, right and bottom exclusive
    bool valid = false;
};

// A labelled frame.
struct DetectedFrame {
    int frameNo = 0;
    std::string source;                   // the input it came from; empty when none is known
    std::string imageName;                // the file name of its image (see frameImageName)
    cv::Size size;                        // the frame's size, which the boxes are measured in
    std::string time;                     // when it was labelled, as the log writes time stamps
    std::vector<DetectedObject> objects;  // in slot order, as in the log
};

// The class names by class number as the log writes them: class 0 is "Unknown"
// whatever the data set calls it.
std::vector<std::string> logClassNames(const MRVN::typLearnDataSet& dataSet);

// The candidates of a labelled frame, stamped with the log's time stamp of now
// (MRVN::LogTimeStamp). A class number
// (or runner-up) outside the names throws std::runtime_error naming the data set.
DetectedFrame detectedFrame(int frameNo, cv::Size size, const std::map<int, TContour>& candidates,
                            const std::vector<std::string>& classNames,
                            const std::string& dataSetName);

// The name of a frame's image for the formats that name one: an image input keeps
// its file name; a movie frame (or a frame of no file) is "<stem>_<frame, 6 digits>.png".
std::string frameImageName(const std::string& source, bool movie, int frameNo);

// Text as the formats write names: valid UTF-8 is kept, and each byte that is no
// part of it becomes U+FFFD; withoutControls also turns control characters (which
// XML cannot hold) into U+FFFD. Readers match file names through it, so that a
// file whose name is no valid text is still found by what was written for it.
std::string validUtf8(const std::string& text, bool withoutControls = false);

// csv: the lines of the detection log, "time,frame,object,class number,class name,
// left,top,right,bottom" with CR LF, every object in slot order, every line with the
// frame's time. (The run's own log is written by the run driver.)
std::string csvLines(const DetectedFrame& frame, const std::vector<std::string>& classNames);

// jsonl: one JSON object (without a line end): frame, source, width, height and the
// objects, each with object, class, class_no, score, runner_up, runner_up_no,
// runner_up_score (null when no other class took part), box [left, top, right, bottom]
// (right and bottom exclusive) and valid.
std::string jsonLine(const DetectedFrame& frame, const std::vector<std::string>& classNames);

// The pre-label formats hold the named objects only (class 1 and up): what a labelling
// tool should show for correction, without the unnamed candidates of every text piece.

// yolo: the label file of a frame, one line "class cx cy w h score" per named object,
// normalised by the frame size, LF line ends.
std::string yoloText(const DetectedFrame& frame);
// The label file of an image: its stem and ".txt". An image whose stem is
// "classes" (any case) would meet classes.txt: its file is its whole name and ".txt"
// ("classes.png.txt"), which the YOLO reader gives back to that image.
std::string yoloLabelName(const std::string& imageName);
// classes.txt: one name per line in class-number order.
std::string yoloClassesText(const std::vector<std::string>& classNames);

// voc: the annotation XML of a frame; corners 1-based and inclusive as VOC counts
// them, and each object's score in <score>.
std::string vocXml(const DetectedFrame& frame, const std::vector<std::string>& classNames);

// coco: one document of the frames added: "images" (id, file_name, width, height, and
// frame for the frames of a movie), "annotations" (the named objects as a COCO results
// file lists them: image_id, category_id, bbox [x, y, width, height], score, with id,
// area and iscrowd so that it also reads as an instances file) and "categories" (every
// class, its class number as id).
//
// The same document holds ground truth too (addImage with boxes without a score): an
// instances file, as the icon scenes' truth.json.
struct CocoBox {
    int classNo = 0;
    cv::Rect box;
    std::optional<double> score;  // none: a true box, written without "score"
};

class CocoDocument {
public:
    // movieFrame: the frame comes from a movie (its number goes into "frame").
    void add(const DetectedFrame& frame, bool movieFrame);
    // An image and its boxes; `frame` goes into "frame" when given, `extra` adds text
    // fields to the image after the others (name, value).
    void addImage(const std::string& fileName, cv::Size size, std::optional<int> frame,
                  const std::vector<std::pair<std::string, std::string>>& extra,
                  const std::vector<CocoBox>& boxes);
    // Categories from class number firstClass on (a truth file leaves out Unknown).
    std::string text(const std::vector<std::string>& classNames, std::size_t firstClass = 0) const;

private:
    std::string images;
    std::string annotations;
    int imageCount = 0;
    int annotationCount = 0;
};

}  // namespace formats
