#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "segment/TContour.h"
#include "settings/FileNaming.h"
#include "settings/SettingsRecords.h"

namespace MRVN {

// Writes every valid candidate of a frame as a learning image: an 8-bit image of the
// candidate's box, 255 wherever its binImage is set, 0 elsewhere, whatever the
// object's colour. The file is <saveLearnDir>/<saveFileName formatted with the frame
// number and the candidate's ordinal>, the folder taken as it is (a "%" in it stays a
// "%"), the ordinal counting every candidate of the map from 0 (as in the detection
// log). Candidates that are not valid or have an empty box are skipped. An existing
// file of the same name is replaced whole; a file that cannot be written leaves
// nothing behind. Beside each image goes its look, the candidate's box of the colour
// frame (ExampleLook.h: look/<same name>, at most kMaxLookSide pixels on its longer
// side): moved into a class folder together with its image, as look/<same name>
// there, it lets the refined recognition tell the object's colours apart.
// True when every image was written. False, with *why saying what happened, when the
// pattern is refused by CheckIntFormat (settings/FileNaming.h) (nothing is written) or an image
// cannot be written (the frame's later candidates are not tried). An unknown extension or a box
// outside the frame throws cv::Exception. GUI thread (run loop).
bool SaveLearningImage(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                       std::map<int, TContour>& candidates, std::string* why = nullptr);

// The learning image export of one run, remembering the objects of the frame it
// exported last. With oncePerObject, an object that stays put is written once: a
// valid candidate with the same box and the same mask as a valid candidate of the
// frame before is left out. Ordinals and names are those of SaveLearningImage, so a
// file that is written is byte for byte the one SaveLearningImage writes; without
// oncePerObject, Save is SaveLearningImage. A frame that fails (false or an
// exception) is not remembered, so its objects are tried again on the next frame.
// GUI thread (run loop).
class TLearningExport {
public:
    explicit TLearningExport(bool oncePerObject = true) : oncePerObject(oncePerObject) {}

    bool Save(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
              std::map<int, TContour>& candidates, std::string* why = nullptr);
    // Forgets the objects seen, so that the next frame's are all written.
    void Reset() { seen.clear(); }

private:
    bool oncePerObject;
    // The valid candidates of the last exported frame: box and mask (shared; a
    // candidate's mask is never written in place).
    std::vector<std::pair<cv::Rect, cv::Mat>> seen;
};

}  // namespace MRVN
