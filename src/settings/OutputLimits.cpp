/*
 * Loads and saves the output limits through a store object opened for the one call. Loading merges
 * stored values with a default-constructed record, and saving compares against such a record to
 * choose between writing a value and removing it.
 */
#include "settings/OutputLimits.h"

#include <algorithm>

#include "settings/MorvaneDef.h"

namespace MRVN {

const QString INI_OUTPUT_LOG_LIMIT_MB = QStringLiteral("OUTPUT_LOG_LIMIT_MB");
const QString INI_OUTPUT_LOG_KEPT_FILES = QStringLiteral("OUTPUT_LOG_KEPT_FILES");
const QString INI_OUTPUT_LEARN_ONCE_PER_OBJECT = QStringLiteral("OUTPUT_LEARN_ONCE_PER_OBJECT");

bool loadOutputLimits(typOutputLimits& limits) {
    const typOutputLimits defaults;
    MRVNRegIni ini;
    // A stored -5 becomes 0; saving does not clamp, so this is where negatives are caught.
    limits.logLimitMegabytes = std::max(
        0, ini.ReadInteger(INI_DEF_OUTPUT, INI_OUTPUT_LOG_LIMIT_MB, defaults.logLimitMegabytes));
    limits.logKeptFiles = std::max(
        0, ini.ReadInteger(INI_DEF_OUTPUT, INI_OUTPUT_LOG_KEPT_FILES, defaults.logKeptFiles));
    limits.learnImagesOncePerObject = ini.ReadBool(INI_DEF_OUTPUT, INI_OUTPUT_LEARN_ONCE_PER_OBJECT,
                                                   defaults.learnImagesOncePerObject);
    return true;
}

bool saveOutputLimits(const typOutputLimits& limits) {
    const typOutputLimits defaults;
    MRVNRegIni ini;
    // Removing matters when going back to the default: after 32 was stored, merely skipping 16
    // would leave 32 for the next load.
    if (limits.logLimitMegabytes == defaults.logLimitMegabytes)
        ini.DeleteKey(INI_DEF_OUTPUT, INI_OUTPUT_LOG_LIMIT_MB);
    else
        ini.WriteInteger(INI_DEF_OUTPUT, INI_OUTPUT_LOG_LIMIT_MB, limits.logLimitMegabytes);
    if (limits.logKeptFiles == defaults.logKeptFiles)
        ini.DeleteKey(INI_DEF_OUTPUT, INI_OUTPUT_LOG_KEPT_FILES);
    else
        ini.WriteInteger(INI_DEF_OUTPUT, INI_OUTPUT_LOG_KEPT_FILES, limits.logKeptFiles);
    if (limits.learnImagesOncePerObject == defaults.learnImagesOncePerObject)
        ini.DeleteKey(INI_DEF_OUTPUT, INI_OUTPUT_LEARN_ONCE_PER_OBJECT);
    else
        ini.WriteBool(INI_DEF_OUTPUT, INI_OUTPUT_LEARN_ONCE_PER_OBJECT,
                      limits.learnImagesOncePerObject);
    // Until here the changes exist only in memory.
    ini.Commit();
    return true;
}

}  // namespace MRVN
