#include "LearnedData.h"

#include "Error.h"
#include "recog/LearnData.h"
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

// Loads the learned data as the command line does, its notes into notes; returns
// the number of classes without usable learned data for another reason than having
// no examples.
int load(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
         std::vector<std::string>* notes) {
    int failures = 0;
    const auto told = [&](int c, const MRVN::TClassLearnedData& loaded) {
        if (notes)
            for (std::string& line : MRVN::LearnedDataNotes(dataSet, c, loaded.report, false))
                notes->push_back(std::move(line));
        if (MRVN::LearnDataUnusable(loaded.report.state)) ++failures;
    };
    try {
        MRVN::LoadLearnedData(dataSet, rebuild, progress, told);
    } catch (const MRVN::LearnDataError& e) {
        throw Error("cannot learn class '" + e.className + "' of data set '" + dataSet.name +
                    "': " + e.what());
    }
    return failures;
}

}  // namespace

MRVN::TLearnedLock LearnedData::lock() { return MRVN::TLearnedLock(); }

void LearnedData::use(MRVN::typLearnDataSet& dataSet, std::vector<std::string>* notes) {
    MRVN::TLearnedLock learned;
    const std::string key = keyOf(dataSet);
    if (key == learned->loadedKey) return;
    learned->loadedKey.clear();
    Silent silent;
    load(dataSet, false, &silent, notes);
    learned->loadedKey = key;
}

int LearnedData::learn(MRVN::typLearnDataSet& dataSet, bool rebuild, TLearnProgress* progress,
                       std::vector<std::string>* notes) {
    MRVN::TLearnedLock learned;
    learned->loadedKey.clear();
    Silent silent;
    if (!progress) progress = &silent;
    const int failures = load(dataSet, rebuild, progress, notes);
    learned->loadedKey = keyOf(dataSet);
    return failures;
}

void LearnedData::forget() { MRVN::TLearnedLock()->loadedKey.clear(); }

}  // namespace morvanepy
