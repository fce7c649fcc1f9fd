#pragma once

#include <map>
#include <string>
#include <vector>

#include "recog/LookCode.h"
#include "recog/ShapeCode.h"
#include "recog/TLearnProgress.h"
#include "settings/SettingsRecords.h"

// What the refined recognition learns of a class: the shape code of every example
// image (rather than only their sum: its two grids, its size and its holes), the
// range of the examples' sizes, and the lowest score that the class's own examples
// give each other. It is kept beside the class's learned-data file as
// <class name>.mrvx, built and rebuilt with it, and rebuilt from the examples
// whenever it is missing, damaged or of an older version. The file, all numbers
// little-endian: "MRVX", version (u32, now 3), example count (u32); per example its
// width and height (u16 each), the 32 rows of its grid and the 32 rows of its
// silhouette (u32 each, bit c of row r = cell (r, c)), its number of holes and its
// largest hole's share of the silhouette in 1/1000 (u16 each), and its look code
// (TLookCode::kBins bytes, all 0 for an example without a look); last a 64-bit
// FNV-1a hash of all bytes before it. Version 2 was the same without the look codes,
// version 1 also without the two hole numbers.
// The data of the classes (TLearnedData::RefinedClasses) is reached through
// MRVN::TLearnedLock (recog/LearnedState.h); the loading here takes that lock itself.
namespace MRVN {

struct TRefinedClass {
    std::vector<TShapeCode> examples;  // duplicates removed, by silhouetteCount
    // The look of each example, from the colour picture kept beside its mask (empty
    // for a mask-only example). Two examples are duplicates when both are the same.
    std::vector<TLookCode> looks;
    std::vector<double> logAspects;    // LogAspect of each example
    // Each example's best score against the other examples of its class (0.0 for a
    // lone example): how close its nearest neighbour is.
    std::vector<double> neighbourScores;
    int minSide = 0;  // the smallest and largest longer side of the examples, pixels
    int maxSide = 0;
    // The score below which a candidate is not taken for this class: 0.2 below the
    // tenth percentile of the scores the examples give each other (each example's
    // best score against the rest of its class), within 0.3 .. 0.85. The labelling
    // never goes below the data set's own minimum score either.
    double minimumScore = 1.0;
};

// The file of a class: <directory>/<class name>/<class name>.mrvx.
std::string RefinedDataFilePath(const typLearnDataSet& dataSet, const std::string& className);

// Reads the refined data of one class, or builds it from the class's PNG examples
// when rebuild is true or the file is missing, damaged or of an older version (the
// file is then written anew, replaced whole; a debug line says which). A class
// without examples gets empty data (it never wins). An example that cannot be read
// is skipped with a debug line. True when the class has data that was read from or
// written to its file.
bool LoadClassRefinedData(const typLearnDataSet& dataSet, int classNo, const std::string& className,
                          bool rebuild, TLearnProgress* progress = nullptr);

// The same for every class of the data set, in class order. Returns true.
bool ReadRefinedDatas(const typLearnDataSet& dataSet, bool rebuild,
                      TLearnProgress* progress = nullptr);

// Replaces the refined data file of a class with the examples of data in one step.
// False when it cannot be written.
bool WriteRefinedDataFile(const typLearnDataSet& dataSet, const std::string& className,
                          const TRefinedClass& data);

// Adds an example to data unless it holds that example (shape and look) already.
// True when it was added. Call SummarizeRefinedClass after.
bool AddRefinedExample(TRefinedClass& data, const TShapeCode& code, const TLookCode& look);

// Removes that example (shape and look) from data. True when it was there. Call
// SummarizeRefinedClass after.
bool RemoveRefinedExample(TRefinedClass& data, const TShapeCode& code, const TLookCode& look);

// The refined score of a candidate against example k of the class: the shape score,
// taken by the look factor when both the candidate and the example have a look
// (LookFactor). floor as for ShapeSimilarity: a score not above it may be any value
// not above it.
double RefinedSimilarity(const TShapeCode& candidate, double candidateLogAspect,
                         const TLookCode& candidateLook, const TRefinedClass& data,
                         std::size_t k, double floor);

// Sorts the examples and fills in logAspects, minSide, maxSide and minimumScore.
void SummarizeRefinedClass(TRefinedClass& data);

}  // namespace MRVN
