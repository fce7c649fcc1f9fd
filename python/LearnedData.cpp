#include "LearnedData.h"

#include "cli/CliCommon.h"
#include "settings/MorvaneDef.h"

namespace morvanepy {

namespace {

std::mutex learnedMutex;
// What the loaded learned data was made from: folder, mode and classes of its data
// set; empty when nothing is loaded. Guarded by learnedMutex.
std::string loadedKey;

std::string keyOf(const MRVN::typLearnDataSet& dataSet) {
    std::string key = dataSet.directory;
    key += '\n';
    key += MRVN::recognitionModeName(dataSet.recognitionMode);
    for (const auto& c : dataSet.classes) {
        key += '\n';
        key += c.name;
    }
    return key;
}

}  // namespace

std::unique_lock<std::mutex> LearnedData::lock() { return std::unique_lock(learnedMutex); }

void LearnedData::use(MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes) {
    const std::string key = keyOf(dataSet);
    if (key == loadedKey) return;
    loadedKey.clear();
    cli::loadLearnedData(dataSet, false, false, nullptr, notes);
    loadedKey = key;
}

int LearnedData::learn(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
                       std::vector<std::string>* notes) {
    loadedKey.clear();
    const int failures = cli::loadLearnedData(dataSet, rebuild, false, progress, notes);
    loadedKey = keyOf(dataSet);
    return failures;
}

}  // namespace morvanepy
