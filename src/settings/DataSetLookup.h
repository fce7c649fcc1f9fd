#pragma once

#include <stdexcept>
#include <string>

#include "settings/SettingsRecords.h"

// Finding the data set a command or a program works on, and the sample data that
// comes with the program.
namespace MRVN {

// A data set name the store does not know; the message lists the known ones.
class UnknownDataSet : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The data set to use: the one named, or the stored selection, as a copy that
// carries its name. A name the store does not know throws UnknownDataSet.
typLearnDataSet FindDataSet(const typLearnSetting& learn, const std::string& name);

// The mode of a data set made now: by the install step (SAMPLE), the command line
// or the window. A data set read from the store keeps the mode stored for it, and
// one stored without a mode is classic, as every data set was before the refined
// mode existed; so typLearnDataSet's own default stays classic.
inline constexpr RecognitionMode kNewDataSetMode = RecognitionMode::Refined;

// The folder with the sample data set and movies: <prefix>/share/morvane next to
// an installed program, or the build tree's copy. Empty when neither exists.
std::string FindDataDir();

}  // namespace MRVN
