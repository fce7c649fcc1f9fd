#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "settings/SettingsRecords.h"

// Teaching a data set the way a user does: run the program's own segmentation over
// scenes whose objects are known, and file each cut-out (the learning image the
// export would write) into the folder of the object it shows.
namespace sample {

// An object of a scene: its class number in the data set and its box in scene pixels.
struct TruthObject {
    int classNo = 0;
    cv::Rect box;
};

struct HarvestOptions {
    // File names are <prefix>_<scene, from 0, 4 digits>_<ordinal, 3 digits>.png.
    std::string prefix = "harvest";
    // Cut-outs that overlap no object (IoU below rejectIoU with every object) are
    // filed into class 0 as rejects, at most this many per scene (0: none).
    int rejectsPerScene = 4;
    double rejectIoU = 0.2;
    // Cut-outs smaller than this on either side are not filed (specks, text dots).
    int minSide = 6;
    // Each filed cut-out also keeps its look, its box of the scene in colour
    // (recog/ExampleLook.h), as teaching from the live picture does.
    bool keepLooks = false;
};

struct HarvestStats {
    int scenes = 0;
    int candidates = 0;
    int filed = 0;      // into classes 1 and up
    int rejects = 0;    // into class 0
    int objects = 0;    // truth objects of classes 1 and up
    int objectsFound = 0;  // of those, with at least one cut-out filed
};

// Segments the scenes in order with one segmentation thread (the candidate cache and
// smoothing level carry over, as in a run) and writes every valid cut-out whose IoU
// with a truth object of a class other than 0 is at least 0.5 into the folder of the
// object it overlaps most: <dataSet.directory>/<class name>/. Class folders are made
// when missing. The segmentation settings are those of the store. Throws
// std::runtime_error when a file cannot be written.
HarvestStats harvestExamples(const std::vector<cv::Mat>& scenes,
                             const std::vector<std::vector<TruthObject>>& truth,
                             const MRVN::typLearnDataSet& dataSet, const HarvestOptions& options);

}  // namespace sample
