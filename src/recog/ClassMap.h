#pragma once

#include <vector>

#include "recog/MN.h"
#include "settings/SettingsRecords.h"

namespace MRVN {

// Class map of the run: element k points to the learned fingerprint of class k in
// MRVN::Tessolve (not owned). Rebuilt at run start on the GUI thread, before any
// worker of the run exists; read by every labelling call of the run.
extern std::vector<MN*> mh;

// Points mh at the entries 0 .. classes-1 of MRVN::Tessolve, creating missing ones
// empty (they score 0.0), and rebuilds the score table mhScores from them. LoadLearnedData
// calls it once the learned data is loaded. Returns true.
bool MakeSPClassMap(typLearnDataSet& dataSet);

}  // namespace MRVN
