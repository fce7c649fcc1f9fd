#pragma once

#include <vector>

#include "recog/MN.h"
#include "settings/SettingsRecords.h"

namespace MRVN {

// The class map of the run (TLearnedData::mh, recog/LearnedState.h): element k points
// to the learned fingerprint of class k in TLearnedData::Tessolve (not owned); read by
// every labelling call of the run.

// Points mh at the entries 0 .. classes-1 of MRVN::Tessolve, creating missing ones
// empty (they score 0.0), and rebuilds the score table mhScores from them. LoadLearnedData
// calls it once the learned data is loaded. Takes the learned-data lock. Returns true.
bool MakeSPClassMap(typLearnDataSet& dataSet);

}  // namespace MRVN
