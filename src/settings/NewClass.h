#pragma once

#include <string>

#include "settings/SettingsRecords.h"

namespace MRVN {

// A class as a new data set or a new class gets it: its box colour from a palette of
// ten by class number (class 0 grey), the label text black or white, whichever
// reads better on the box.
typClassSetting NewClassSetting(const std::string& name, int classNo);

}  // namespace MRVN
