#include "LearnedData.h"

#include "cli/CliCommon.h"
#include "recog/TLearnProgress.h"
#include "settings/MorvaneDef.h"

namespace morvanepy {

namespace {

// Detectors build what is missing without a word (the command line would show a
// progress bar on its terminal); learn() is where progress is shown.
class Silent : public TLearnProgress {
public:
    void BeginBuild() override {}
    void ShowClass(const std::string&, const std::string&, const std::string&) override {}
    void SetCount(const std::string&) override {}
    void EndBuild() override {}
};

// What the loaded learned data was made from (TLearnedData::loadedKey): folder, mode
// and classes of its data set.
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

MRVN::TLearnedLock LearnedData::lock() { return MRVN::TLearnedLock(); }

void LearnedData::use(MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes) {
    MRVN::TLearnedLock learned;
    const std::string key = keyOf(dataSet);
    if (key == learned->loadedKey) return;
    learned->loadedKey.clear();
    Silent silent;
    cli::loadLearnedData(dataSet, false, false, &silent, notes);
    learned->loadedKey = key;
}

int LearnedData::learn(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
                       std::vector<std::string>* notes) {
    MRVN::TLearnedLock learned;
    learned->loadedKey.clear();
    Silent silent;
    if (!progress) progress = &silent;
    const int failures = cli::loadLearnedData(dataSet, rebuild, false, progress, notes);
    learned->loadedKey = keyOf(dataSet);
    return failures;
}

void LearnedData::forget() { MRVN::TLearnedLock()->loadedKey.clear(); }

}  // namespace morvanepy
