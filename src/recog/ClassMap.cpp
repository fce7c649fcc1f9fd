#include "recog/ClassMap.h"

#include "recog/LearnedState.h"

namespace MRVN {

bool MakeSPClassMap(typLearnDataSet& dataSet) {
    TLearnedLock learned;
    std::vector<MN*>& mh = learned->mh;
    mh.clear();
    const int count = static_cast<int>(dataSet.classes.size());
    for (int k = 0; k < count; ++k) {
        auto [it, created] = learned->Tessolve.try_emplace(k);
        // A class that was never loaded still names itself k when it wins.
        if (created) it->second.SetClass(k);
        mh.push_back(&it->second);
    }
    learned->mhScores.Build(mh);
    return true;
}

}  // namespace MRVN
