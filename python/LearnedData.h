#pragma once

#include <string>
#include <vector>

#include "recog/LearnedState.h"
#include "settings/SettingsRecords.h"

class TLearnProgress;

// The learned data of the process (the learned fingerprints, the class map and the
// refined data) belongs to one data set at a time, and the labelling reads it. Every
// detector and every learn() of the module goes through here: the learned data's own
// lock (MRVN::TLearnedLock), held around loading and labelling, serialises them, and
// the data is loaded anew only when another data set than the loaded one wants it.
// Any thread, without the Python interpreter's lock (they may wait here).
namespace morvanepy {

class LearnedData {
public:
    // Held while the learned data is loaded or read.
    static MRVN::TLearnedLock lock();

    // With the lock held: makes the data set's learned data the loaded one, building
    // what is missing from the examples (as a detect run does). Throws Error when a
    // class cannot be learned; classes without examples only add notes.
    static void use(MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes);

    // With the lock held: loads or (all of it with rebuild) builds the learned data of
    // the data set, which becomes the loaded one. Returns the number of classes left
    // without usable learned data for another reason than having no examples.
    static int learn(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
                     std::vector<std::string>* notes);
    // With the lock held: the loaded learned data is of no data set (a learning was
    // cut short), so that the next use() loads anew.
    static void forget();
};

}  // namespace morvanepy
