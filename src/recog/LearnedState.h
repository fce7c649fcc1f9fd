#pragma once

#include <map>
#include <string>
#include <vector>

#include "recog/MN.h"
#include "recog/MutexDataPair.h"
#include "recog/RefinedData.h"
#include "recog/ScoreTable.h"

// The learned data of the process, reached only through a TLearnedLock, which holds
// its lock while it lives:
//
//     MRVN::TLearnedLock learned;
//     learned->Tessolve[k] ...
//
// Who takes it: the loading (LoadLearnedData, LoadClassLearnData, the refined data's
// loading, MakeSPClassMap), the filing of examples, and the labelling once per frame
// (TBackGroundImage::SetDetectionClass hands the locked data to the labeller, whose
// worker shares read it while the calling thread waits). Each takes it itself; a
// caller that needs one data set to stay loaded across calls (the Python module:
// load, then label) holds a lock around them, which the calls then take again on the
// same thread.
//
// Threads: in the window and the command line only the run's driver thread (the GUI
// thread, the main thread) uses it, so it is never contended there. In the Python
// module any thread may. Lock order: a Detector's call mutex, then this lock, then
// Python's interpreter lock (a learning's progress callback); this lock is never
// taken while the interpreter lock is held. Otherwise only leaf locks are taken while
// it is held (the debug output's, OpenCV's own). The loading pumps the window's
// messages while it builds; a handler run from there is on the same thread and may
// take the lock again.
namespace MRVN {

struct TLearnedData {
    // Class number -> learned fingerprint. Entries are created on first use and live
    // for the whole process; the class map points into it, so entries are never erased.
    std::map<int, MN> Tessolve;
    // Class map of the run: element k points to the learned fingerprint of class k in
    // Tessolve (not owned). Rebuilt by MakeSPClassMap at run start.
    std::vector<MN*> mh;
    // Score table of the class map; MakeSPClassMap and the filing of examples rebuild it.
    TScoreTable mhScores;
    // Class number -> refined data; filled for the classes of a refined data set.
    std::map<int, TRefinedClass> RefinedClasses;
    // What the loaded data was made from, as a loader that reuses it across calls
    // names it (the Python module); empty when that is not known.
    std::string loadedKey;
};

// The process's learned data with its lock.
TMutexDataPair<TLearnedData>& LearnedData();

// Access to the learned data while the object lives. Any thread; waits for the lock.
class TLearnedLock : public TMutexDataPair<TLearnedData>::Lock {
public:
    TLearnedLock();
};

}  // namespace MRVN
