#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "recog/LookCode.h"
#include "recog/ShapeCode.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

// Teaching from the live picture: one object filed into a class becomes an example
// of it at once. A class's learned fingerprint is the sum of its examples'
// fingerprints, so adding (or taking back) one example is one addition, and the
// learned-data file is rewritten whole (atomically) to stay what a rebuild from the
// folder gives. GUI thread only, between labelling calls: it changes the learned
// fingerprints and the refined data that the labelling reads.
namespace MRVN {

// What FileExample did, enough to take it back with UndoExample.
struct TFiledExample {
    int classNo = -1;
    std::string className;
    std::string dataSetDirectory;  // the data set it was filed into
    std::string path;           // the example image written
    int examples = 0;           // PNG examples in the class folder after the filing
    bool refinedAdded = false;  // its shape and look were new to the class's refined data
    TShapeCode code;
    TLookCode look;             // empty when it was filed without a colour picture
    // Whether the class had these files before: taking the filing back removes
    // what it made.
    bool learnedFileExisted = false;
    bool refinedFileExisted = false;
};

// The learning image of a candidate, exactly as the export writes it: an 8-bit image
// of the candidate's box, 255 wherever its mask is set, 0 elsewhere.
cv::Mat LearningImageOf(const TContour& candidate);

// Writes image (an 8-bit learning image) into the class folder under a name of the
// form example_NNNN.png that no file has yet, adds its fingerprint to the class's
// learned fingerprint (TLearnedData::Tessolve) and writes the learned-data file; for a data
// set in the refined mode, or a class that has refined data on disk, the refined
// data too. The class map's score table is rebuilt, so the next labelling uses it.
// False with *why when something cannot be written; nothing is changed then.
bool FileExample(const typLearnDataSet& dataSet, int classNo, const cv::Mat& image,
                 TFiledExample& filed, std::string* why);

// The same, keeping colourCrop (the object's box in the colour picture) as the
// example's look beside it (ExampleLook.h); an empty colourCrop files a mask-only
// example, as above.
bool FileExample(const typLearnDataSet& dataSet, int classNo, const cv::Mat& image,
                 const cv::Mat& colourCrop, TFiledExample& filed, std::string* why);

// Takes a filing back: removes its image and its look, subtracts its fingerprint,
// rewrites the files (which are then byte for byte what they were before the filing).
bool UndoExample(const typLearnDataSet& dataSet, const TFiledExample& filed, std::string* why);

// An example whose fingerprint scores below the data set's minimum score against
// the sum of the other examples of its class: it disagrees with them, and a class
// made of such examples rarely fires.
struct TDisagreement {
    std::string file;  // the example's file name in the class folder
    double score = 0.0;
};
// The disagreeing examples of one class, worst first (empty for a class with fewer
// than two readable examples). Unreadable files are skipped.
std::vector<TDisagreement> FindDisagreeingExamples(const typLearnDataSet& dataSet,
                                                   const std::string& className);

}  // namespace MRVN
