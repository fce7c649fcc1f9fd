#include "LearnedData.h"

#include "cli/CliCommon.h"
#include "recog/TLearnProgress.h"
#include "settings/MorvaneDef.h"

namespace morvanepy {

namespace {

std::mutex learnedMutex;
// What the loaded learned data was made from: folder, mode and classes of its data
// set; empty when nothing is loaded. Guarded by learnedMutex.
std::string loadedKey;

// Detectors build what is missing without a word (the command line would show a
// progress bar on its terminal); learn() is where progress is shown.
class Silent : public TLearnProgress {
public:
    void BeginBuild() override {}
    void ShowClass(const std::string&, const std::string&, const std::string&) override {}
    void SetCount(const std::string&) override {}
    void EndBuild() override {}
};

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
    Silent silent;
    cli::loadLearnedData(dataSet, false, false, &silent, notes);
    loadedKey = key;
}

int LearnedData::learn(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
                       std::vector<std::string>* notes) {
    loadedKey.clear();
    Silent silent;
    if (!progress) progress = &silent;
    const int failures = cli::loadLearnedData(dataSet, rebuild, false, progress, notes);
    loadedKey = keyOf(dataSet);
    return failures;
}

void LearnedData::forget() { loadedKey.clear(); }

}  // namespace morvanepy
