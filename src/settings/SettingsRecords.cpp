/*
 * Turns recognition modes to and from their text form and gives the learning records their default
 * values and copying. Parsing accepts exactly the two words the naming function returns, so a mode
 * written as text reads back unchanged.
 */
#include "settings/SettingsRecords.h"

#include <cstring>

namespace MRVN {

typOutputSetting::~typOutputSetting() = default;

const char* recognitionModeName(RecognitionMode mode) {
    return mode == RecognitionMode::Refined ? "refined" : "classic";
}

bool parseRecognitionMode(const std::string& text, RecognitionMode& mode) {
    // The comparison is exact and case-sensitive: "Refined" returns false and leaves mode as the
    // caller set it.
    if (text == "classic") mode = RecognitionMode::Classic;
    else if (text == "refined") mode = RecognitionMode::Refined;
    else return false;
    return true;
}

typLearnDataSet::typLearnDataSet()
    : name("sample"), directory("sample"), minimumProbability(0.6) {}

typLearnDataSet::~typLearnDataSet() = default;

void typLearnDataSet::_copy(const typLearnDataSet& src) {
    if (&src != this) {
        name = src.name;
        directory = src.directory;
    }
    minimumProbability = src.minimumProbability;
    recognitionMode = src.recognitionMode;
    // Shrinking drops the tail and growing adds default entries; the loop then overwrites every
    // one.
    classes.resize(src.classes.size());
    for (std::size_t i = 0; i < src.classes.size(); ++i) {
        classes[i].name = src.classes[i].name;
        std::memcpy(classes[i].color, src.classes[i].color, sizeof classes[i].color);
        std::memcpy(classes[i].stringColor, src.classes[i].stringColor,
                    sizeof classes[i].stringColor);
    }
}

typLearnSetting::typLearnSetting()
    : isRebuildLeanData(false), saveLearnDir(), saveFileName(), selectDataSetName("SAMPLE") {}

typLearnSetting::~typLearnSetting() = default;

}  // namespace MRVN
