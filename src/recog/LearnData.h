#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "recog/MN.h"
#include "recog/TLearnProgress.h"
#include "settings/SettingsRecords.h"

// The learned fingerprints and their files. A class's learned fingerprint is the sum
// of the fingerprints of the example images in the folder <directory>/<class name>,
// normalized, and is cached there in <class name>.mrvn (16,384 lines "set,clear",
// row-major, CR LF). The fingerprints themselves (TLearnedData::Tessolve) are reached
// through MRVN::TLearnedLock (recog/LearnedState.h); the functions here take that
// lock themselves.
namespace MRVN {

// What became of the learned data of one class.
enum class LearnDataState {
    Loaded,      // read from its file
    Built,       // built from the examples and written to its file
    NoExamples,  // nothing to build from: no PNG example that could be read
    NoFolder,    // the class folder (or the data set folder) does not exist
    BadName,     // the class name cannot name a folder (it would address another)
    Unreadable,  // the file exists but cannot be read: not a regular file, no permission...
    Damaged,     // the file was read but is short or holds a line that is not two integers
    NotWritten,  // built, but the file cannot be written (the fingerprint is usable this run)
};

// An example file of a class that the build did not use as it is.
struct TExampleNote {
    std::string file;  // the example's file name, inside the class folder
    std::string note;  // what happened to it
};

struct TLearnDataReport {
    LearnDataState state = LearnDataState::NoExamples;
    std::string detail;               // why, for Unreadable, Damaged and NotWritten
    std::vector<TExampleNote> notes;  // examples skipped, BMPs written under another name
};

// What became of one class when a data set's learned data was loaded.
struct TClassLearnedData {
    TLearnDataReport report;     // its learned fingerprint
    bool refinedLoaded = false;  // refined mode: its refined data was read from or
                                 // written to its file
};

// Learning a class failed in OpenCV (the learned data of the classes before it is
// loaded). what() is OpenCV's message; className names the class.
class LearnDataError : public std::runtime_error {
public:
    LearnDataError(std::string className_, const std::string& message)
        : std::runtime_error(message), className(std::move(className_)) {}
    std::string className;
};

// Hears of each class once its learned data (and refined data) is loaded.
using ClassLoaded = std::function<void(int classNo, const TClassLearnedData& loaded)>;

// Makes the data set's learned data the loaded one, for a run, a command or a
// detector: forgets the refined data of an earlier data set, then for every class in
// class-number order LoadClassLearnData and, in the refined mode, LoadClassRefinedData
// (rebuilt whenever the learned-data file is), and makes the class map anew. Returns
// what became of each class, which loaded also hears as it goes. An OpenCV failure
// while learning a class throws LearnDataError; other errors pass on as they are.
std::vector<TClassLearnedData> LoadLearnedData(typLearnDataSet& dataSet, bool rebuild,
                                               TLearnProgress* progress = nullptr,
                                               const ClassLoaded& loaded = {});

// The same for one class that was just added to the loaded data set (teaching): its
// learned data is read or (rebuild) built, its refined data forgotten, to be made
// from its examples when next needed, and the class map made anew.
TLearnDataReport LoadAddedClassLearnedData(typLearnDataSet& dataSet, int classNo, bool rebuild);

// True for a state that leaves the class without usable learned data for another
// reason than having no examples: a damaged or unreadable file, a missing folder, a
// name that cannot name a folder. (A class built but not written is usable for
// the run.)
bool LearnDataUnusable(LearnDataState state);

// Reads the learned-data file of class classNo, or builds it from the example images
// when the file is missing or rebuild is true (BMP examples are first written as PNG
// next to themselves, never over another picture). Only a regular file is read; a
// FIFO or a folder in its place is unreadable, never waited on. True when the class
// now has a complete fingerprint that was read from or written to its file. False,
// with the entry left unnormalized (every score 0.0), for a file that is unreadable,
// short or malformed, for a class without readable PNG examples or with a name that
// is not a valid store name (nothing on disk is touched then); false, but with the
// entry complete, when the built file cannot be written. A good file is only ever
// replaced whole. An example image that cannot be read is skipped and noted in the
// report; the build goes on with the others. report, when given, says which case.
bool LoadClassLearnData(typLearnDataSet& dataSet, int classNo, const std::string& className,
                        bool rebuild, TLearnProgress* progress = nullptr,
                        TLearnDataReport* report = nullptr);

// One line for the user: "its learned-data file <path> is damaged (...)" and so on;
// empty for Loaded and Built.
std::string DescribeLearnData(const typLearnDataSet& dataSet, const std::string& className,
                              const TLearnDataReport& report);

// What a user reads of one class's load, one line each, as the command line and the
// Python module tell it: first each example that was skipped or written under
// another name ("class 'name': example file note"), then why the class has no
// usable learned data, when it has none. A class without examples is mentioned when
// mentionNoExamples, or when it is not class 0 (class 0 often has none).
std::vector<std::string> LearnedDataNotes(const typLearnDataSet& dataSet, int classNo,
                                          const TLearnDataReport& report, bool mentionNoExamples);

// Replaces the learned-data file at path with the counts of entry in one step (a
// failed write leaves the old file and no other). False, with the reason in *why
// when given, when it cannot be written.
bool WriteLearnDataFile(const std::string& path, MN& entry, std::string* why = nullptr);

// The file of a class: <directory>/<class name>/<class name>.mrvn.
std::string LearnDataFilePath(const typLearnDataSet& dataSet, const std::string& className);

}  // namespace MRVN
