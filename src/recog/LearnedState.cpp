/*
 * Makes every TLearnedLock lock one shared instance.
 */
#include "recog/LearnedState.h"

namespace MRVN {

TMutexDataPair<TLearnedData>& LearnedData() {
    // Initialized once, on first call, even when threads race.
    static TMutexDataPair<TLearnedData> data;
    return data;
}

TLearnedLock::TLearnedLock() : Lock(LearnedData()) {}

}  // namespace MRVN
