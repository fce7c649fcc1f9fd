#pragma once

#include <map>
#include <string>

#include "recog/MN.h"
#include "recog/TLearnProgress.h"
#include "settings/SettingsRecords.h"

// The learned fingerprints and their files. A class's learned fingerprint is the sum
// of the fingerprints of the example images in the folder <directory>/<class name>,
// normalized, and is cached there in <class name>.mrvn (16,384 lines "set,clear",
// row-major, CR LF). Everything here runs on the GUI thread at run start, before any
// worker of the run exists.
namespace MRVN {

// Class number -> learned fingerprint. Entries are created on first use and live for
// the whole process; the class map of the labelling points into it, so entries are
// never erased.
extern std::map<int, MN> Tessolve;

// LoadClassLearnData for every class of the data set in class-number order. An
// OpenCV error of a class ends the loading and passes on. Returns true.
bool ReadLearnDatas(typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress = nullptr);

// Reads the learned-data file of class classNo, or builds it from the example images
// when the file is missing or rebuild is true (BMP examples are first written as PNG
// next to themselves). True when the class now has a complete fingerprint that was
// read from or written to its file. False, with the entry left unnormalized (every
// score 0.0), for a short or malformed file or a class without PNG examples; false,
// but with the entry complete, when the built file cannot be written. A good file is
// only ever replaced whole. An unreadable example image throws cv::Exception.
bool LoadClassLearnData(typLearnDataSet& dataSet, int classNo, const std::string& className,
                        bool rebuild, TLearnProgress* progress = nullptr);

// Replaces the learned-data file at path with the counts of entry in one step (a
// failed write leaves the old file). False when it cannot be written.
bool WriteLearnDataFile(const std::string& path, MN& entry);

// The file of a class: <directory>/<class name>/<class name>.mrvn.
std::string LearnDataFilePath(const typLearnDataSet& dataSet, const std::string& className);

}  // namespace MRVN
