#pragma once

#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/InputFrames.h"
#include "formats/Evaluation.h"
#include "formats/GroundTruth.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

class TLearnProgress;

// Teaching a data set from labelled pictures: the ground truth that labelling tools
// write (the formats evaluation reads) says where each object is and what it is;
// the program's own cut over each picture gives the candidates, and the candidate
// that best covers a labelled object (box overlap of at least kImportMinIoU) becomes
// an example of its class, filed as the learning-image export writes one, with its
// look beside it. Objects that no candidate covers are counted and listed, never
// guessed; objects that reach outside their picture are reported and not filed.
//
//   TruthImport (reads and checks; writes nothing) -> storeDataSet -> learned data
//   loaded (LoadLearnedData) -> run -> learned data rebuilt
//
// importTruth does all of it. The caller's thread only (the GUI thread in the
// window): the run labels on it, as a detection run does.
namespace formats {

// A candidate covers a labelled object as evaluation counts a detection of it.
inline constexpr double kImportMinIoU = kMatchIou;

// Why an import cannot start. Nothing is written when one is thrown.
class ImportRefused : public std::runtime_error {
public:
    // Usage: the arguments cannot go together; Input: the truth or an input cannot
    // be used.
    enum class Kind { Usage, Input };
    ImportRefused(Kind kind_, const std::string& message)
        : std::runtime_error(message), kind(kind_) {}
    Kind kind;
};

// What an import is asked to do.
struct ImportRequest {
    std::string dataSetName;
    std::string truthPath;
    // The folder of a new data set; empty: the folder named as the data set in the
    // working folder. For a data set that exists it may only name its folder.
    std::string directory;
    std::vector<std::string> inputs;  // pictures, folders of pictures, movies
};

// An object that was not filed.
struct ImportMiss {
    std::string className;
    std::string picture;  // the input file (for a movie: with " frame N")
    cv::Rect2d box;       // in the pixels of the frame that was cut
    bool offPicture = false;  // reaches outside the picture; otherwise no candidate covered it
};

struct ImportClassCount {
    std::string name;
    int filed = 0;
    int noCandidate = 0;
    int offPicture = 0;
};

struct ImportSummary {
    bool newDataSet = false;
    std::vector<std::string> classesAdded;  // in the order they were added
    std::vector<ImportClassCount> classes;  // the classes the truth names, in class-number order
    std::vector<ImportMiss> misses;         // in frame order
    std::vector<std::string> filed;         // the example files written
    std::vector<std::string> lookProblems;  // looks that could not be written
    int framesRead = 0;
    int framesNotInTruth = 0;  // read, but no entry of the truth describes them
    int entriesUnused = 0;     // entries of the truth that met no frame
    int noResult = 0;          // frames that segmentation never gave back
    bool stopped = false;      // stopped before the last input
    int filedCount() const { return static_cast<int>(filed.size()); }
};

// done frames of total (total 0 when it is not known, e.g. for movies).
using ImportProgress = std::function<void(int done, int total)>;

class TruthImport {
public:
    // Reads the truth and the data set and checks that the import can be done:
    // throws ImportRefused for an unreadable truth or one of no known format, a
    // class name the store refuses, a data set folder that is the truth's folder or
    // holds the truth, or lies inside a YOLO or VOC truth folder, an input that the
    // import would write over or into
    // (the learned-data files, the class folders; the same file by device and
    // inode), and inputs of which the truth covers none. Writes nothing.
    explicit TruthImport(const ImportRequest& request);

    const GroundTruth& truth() const { return groundTruth; }
    const MRVN::typLearnDataSet& dataSet() const { return data; }
    // The number of labelled objects in the truth.
    int objectCount() const;

    // Stores the data set (a new one with class 0 "Unknown" first) or the classes
    // it lacks, and makes their folders. Throws std::runtime_error with the reason.
    MRVN::typLearnDataSet& storeDataSet();

    // Cuts every frame of the inputs as a detection run does and files the
    // examples. storeDataSet must have been called and the data set's learned data
    // loaded. stop, when given, is asked between frames; pump lets the window's
    // messages in while the run waits. Throws std::runtime_error when an example
    // cannot be written or an input cannot be read (the examples filed before stay).
    ImportSummary run(const ImportProgress& progress = {}, const std::function<bool()>& stop = {},
                      const std::function<void()>& pump = {});

private:
    void frameLabelled(int frameNo, int entry, const MRVN::FrameOrigin& origin, const cv::Mat& frame,
                       const std::map<int, TContour>& candidates);
    std::string fileExample(int classNo, const std::string& stem, const cv::Mat& mask);

    ImportRequest request;
    GroundTruth groundTruth;
    std::vector<MRVN::Input> inputs;
    TruthLookup lookup;
    MRVN::typLearnDataSet data;
    bool isNew = false;
    std::vector<std::string> missingClasses;
    std::vector<std::vector<int>> classNumbers;  // per entry and object, once stored
    std::map<int, MRVN::FrameOrigin> origins;    // frames read and not yet back
    ImportSummary summary;
};

// The whole import: checks, stores, loads the learned data, runs and rebuilds the
// learned data of the data set (learnProgress hears of the builds). Throws
// ImportRefused before anything is written, std::runtime_error after.
ImportSummary importTruth(const ImportRequest& request, const ImportProgress& progress = {},
                          const std::function<bool()>& stop = {},
                          const std::function<void()>& pump = {},
                          TLearnProgress* learnProgress = nullptr);

// The summary as lines of text: per class the examples filed and the objects that
// had no candidate or were off the picture, then every object not filed.
std::string importSummaryText(const ImportSummary& summary);

}  // namespace formats
