/*
 * Picks one data set out of the loaded learn settings by name, and finds the folder with the
 * sample data by looking on disk. The two functions share no state; failure is an exception in the
 * first and an empty string in the second.
 */
#include "settings/DataSetLookup.h"

#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace MRVN {

typLearnDataSet FindDataSet(const typLearnSetting& learn, const std::string& name) {
    const std::string wanted = name.empty() ? learn.selectDataSetName : name;
    const auto it = learn.dataSets.find(wanted);
    if (it == learn.dataSets.end()) {
        std::string known;
        for (const auto& [n, unused] : learn.dataSets) known += (known.empty() ? "" : ", ") + n;
        throw UnknownDataSet("unknown data set '" + wanted + "' (known: " +
                             (known.empty()
                                  ? "none; run 'morvane-cli setup' or 'morvane-cli data-set add'"
                                  : known) +
                             ")");
    }
    typLearnDataSet dataSet;
    dataSet._copy(it->second);
    dataSet.name = it->first;
    return dataSet;
}

std::string FindDataDir() {
    std::vector<fs::path> candidates;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // Two levels up from the program file: /usr/bin/program gives /usr/share/morvane. It is tried
    // first, so an installed copy wins over the build tree.
    if (!ec) candidates.push_back(exe.parent_path().parent_path() / "share" / "morvane");
#ifdef MORVANE_BUILD_DATA_DIR
    candidates.emplace_back(MORVANE_BUILD_DATA_DIR);
#endif
    for (const fs::path& dir : candidates) {
        if (fs::is_directory(dir / "sample", ec)) return fs::weakly_canonical(dir, ec).string();
    }
    return {};
}

}  // namespace MRVN
