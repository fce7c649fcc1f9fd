#pragma once

#include <string>

#include "settings/DataSetLookup.h"

// The store values that the application itself never writes: where the sample
// movies are, and the SAMPLE data set. Put in place once per user after the
// program is installed or built; a value the user already has is never touched.
namespace sample {

struct InstallReport {
    std::string moviesDir;   // the stored sample movies folder, after the call
    bool moviesDirSet = false;
    std::string dataSetDir;  // the SAMPLE data set's folder, after the call
    bool dataSetSaved = false;
};

// dataDir holds "sample" and "sample_movies". Sets SAMPLE_MOVIES_DIR to
// dataDir/sample_movies when it is missing or empty, and saves the data set
// SAMPLE (folder dataDir/sample, its classes and colours, the given recognition
// mode) when the store has no data set of that name; a stored SAMPLE keeps its mode. Throws MRVN::StoreError when the store cannot be
// written. GUI thread (or the one thread of a window-less program).
InstallReport installSampleSettings(const std::string& dataDir,
                                    MRVN::RecognitionMode mode = MRVN::kNewDataSetMode);

}  // namespace sample
