#pragma once
// The SAMPLE data set of the build tree, for the benchmark programs that label with
// real learned data (their target depends on morvane_sample_data and defines
// MORVANE_BUILD_DATA_DIR).
#include <string>

#include "recog/LearnData.h"
#include "sample/SampleShapes.h"
#include "settings/SettingsRecords.h"

namespace bench {

// Loads the SAMPLE data set's learned data and its refined data into the process's
// learned data, in place of whatever was loaded before, and returns the data set in
// the refined mode (its recognitionMode may be set to Classic afterwards: the classic
// data is loaded too).
inline MRVN::typLearnDataSet loadSampleDataSet() {
    MRVN::typLearnDataSet d;
    d.name = sample::kDataSetName;
    d.directory = std::string(MORVANE_BUILD_DATA_DIR) + "/" + sample::kSampleDir;
    for (int c = 0; c < sample::kClassCount; ++c) {
        MRVN::typClassSetting cls;
        cls.name = sample::classInfo(c).name;
        d.classes.push_back(cls);
    }
    d.recognitionMode = MRVN::RecognitionMode::Refined;
    MRVN::LoadLearnedData(d, false);
    return d;
}

}  // namespace bench
