#include "recog/ClassMap.h"

#include "recog/LearnData.h"
#include "recog/ScoreTable.h"

namespace MRVN {

std::vector<MN*> mh;

bool MakeSPClassMap(typLearnDataSet& dataSet) {
    mh.clear();
    const int count = static_cast<int>(dataSet.classes.size());
    for (int k = 0; k < count; ++k) {
        auto [it, created] = Tessolve.try_emplace(k);
        // A class that was never loaded still names itself k when it wins.
        if (created) it->second.SetClass(k);
        mh.push_back(&it->second);
    }
    mhScores.Build(mh);
    return true;
}

}  // namespace MRVN
