// The commands that read and write the settings store: learn, data-set, setup.

#include <cstdio>
#include <filesystem>

#include "cli/CliCommon.h"
#include "cli/Commands.h"
#include "recog/ExampleFiling.h"
#include "sample/SampleInstall.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"
#include "settings/NewClass.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

std::string joinClasses(const MRVN::typLearnDataSet& dataSet) {
    std::string out;
    for (const auto& cls : dataSet.classes) out += (out.empty() ? "" : ",") + cls.name;
    return out;
}

}  // namespace

int learnCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"--data-set"}, {"--rebuild"});
    if (!args.positional.empty()) usageError("learn takes no INPUT, only options");
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    MRVN::typLearnDataSet dataSet = MRVN::FindDataSet(learn, args.value("--data-set"));
    if (dataSet.classes.empty()) runtimeError("data set '" + dataSet.name + "' has no classes");
    std::error_code ec;
    if (!fs::is_directory(dataSet.directory, ec))
        runtimeError("the folder '" + dataSet.directory + "' of data set '" + dataSet.name +
                     "' does not exist");
    // Learning is about the files: one that cannot be written is a failure here.
    int notWritten = 0;
    const int failures =
        loadLearnedData(dataSet, args.has("--rebuild"), true, &notWritten) + notWritten;
    // Examples that disagree with the rest of their class are why a class never
    // fires: name them (the worst ten). Class 0 holds whatever is not an object and
    // is not expected to agree with itself.
    for (std::size_t c = 1; c < dataSet.classes.size(); ++c) {
        const std::string& name = dataSet.classes[c].name;
        const auto disagreeing = MRVN::FindDisagreeingExamples(dataSet, name);
        if (disagreeing.empty()) continue;
        std::printf("%s: %zu example(s) disagree with the rest of the class (score below the "
                    "minimum %.3f):",
                    name.c_str(), disagreeing.size(), dataSet.minimumProbability);
        for (std::size_t k = 0; k < disagreeing.size() && k < 10; ++k)
            std::printf(" %s (%.3f)", disagreeing[k].file.c_str(), disagreeing[k].score);
        if (disagreeing.size() > 10) std::printf(" and %zu more", disagreeing.size() - 10);
        std::printf("\n");
    }
    if (failures > 0)
        runtimeError(std::to_string(failures) + " class(es) of '" + dataSet.name +
                     "' have no usable learned data");
    return kOk;
}

int dataSetCommand(const std::vector<std::string>& argv) {
    if (argv.empty()) usageError("data-set needs 'list' or 'add', 'mode' or 'import'");
    const std::string action = argv[0];
    const std::vector<std::string> rest(argv.begin() + 1, argv.end());
    if (action == "import") return importCommand(rest);
    const Args args = parseArgs(rest, {}, {});

    if (action == "list") {
        if (!args.positional.empty()) usageError("data-set list takes no arguments");
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        // One data set per line, tab-separated: name, folder, minimum score,
        // classes in class-number order, "selected" for the stored selection, and
        // "refined" for a data set in the refined recognition mode.
        for (const auto& [name, dataSet] : learn.dataSets) {
            std::printf("%s\t%s\t%f\t%s\t%s", name.c_str(), dataSet.directory.c_str(),
                        dataSet.minimumProbability, joinClasses(dataSet).c_str(),
                        name == learn.selectDataSetName ? "selected" : "");
            if (dataSet.recognitionMode != MRVN::RecognitionMode::Classic)
                std::printf("\t%s", MRVN::recognitionModeName(dataSet.recognitionMode));
            std::printf("\n");
        }
        return kOk;
    }
    if (action == "mode") {
        if (args.positional.size() != 2) usageError("data-set mode needs NAME and classic|refined");
        MRVN::RecognitionMode mode = MRVN::RecognitionMode::Classic;
        if (!MRVN::parseRecognitionMode(args.positional[1], mode))
            usageError("'" + args.positional[1] + "' is no recognition mode (classic or refined)");
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        const auto found = learn.dataSets.find(args.positional[0]);
        if (found == learn.dataSets.end())
            runtimeError("data set '" + args.positional[0] + "' does not exist");
        const std::string& name = found->first;
        try {
            // Only the mode is written, and only when it changes.
            if (found->second.recognitionMode != mode && !MRVN::saveRecognitionMode(name, mode))
                runtimeError("the store refused the data set '" + name + "'");
        } catch (const MRVN::StoreError& e) {
            runtimeError(e.what());
        }
        std::printf("%s\t%s\n", name.c_str(), MRVN::recognitionModeName(mode));
        return kOk;
    }
    if (action == "add") {
        if (args.positional.size() < 3)
            usageError("data-set add needs NAME DIR CLASS... (class 0 first)");
        const std::string name = args.positional[0];
        if (!MRVN::isValidStoreName(name))
            usageError("'" + name + "' cannot name a data set (no \"/\", \"\\\", tab, line end "
                       "or other control character; not \".\" or \"..\"; UTF-8)");
        MRVN::typLearnDataSet dataSet;
        dataSet.name = name;
        if (args.positional[1].empty())
            usageError("the folder is empty: name the data set's folder");
        dataSet.recognitionMode = MRVN::kNewDataSetMode;
        // The program resolves the folder against its own working folder later,
        // so the data set keeps it absolute.
        dataSet.directory = fs::absolute(args.positional[1]).lexically_normal().string();
        if (!MRVN::isStorableText(dataSet.directory))
            runtimeError("the folder name '" + dataSet.directory +
                         "' is not valid UTF-8: the settings can only hold UTF-8 names, so the "
                         "data set would point at another folder; rename the folder");
        for (std::size_t i = 2; i < args.positional.size(); ++i) {
            const std::string& cls = args.positional[i];
            if (!MRVN::isValidStoreName(cls))
                usageError("'" + cls + "' cannot name a class (no \"/\", \"\\\", tab, line end "
                           "or other control character; not \".\" or \"..\"; UTF-8)");
            // The detection log separates its fields with commas.
            if (cls.find(',') != std::string::npos)
                usageError("'" + cls + "' cannot name a class: the detection log separates its "
                           "fields with commas");
            for (const auto& other : dataSet.classes)
                if (other.name == cls) usageError("class '" + cls + "' is given twice");
            dataSet.classes.push_back(MRVN::NewClassSetting(cls, static_cast<int>(i - 2)));
        }
        // The store checks that the name is new under the same lock as it writes,
        // so of two programs adding one name at once only one succeeds. The folders
        // are made after the data set is stored (a refused save leaves none behind);
        // a data set whose folders cannot be made is taken back out of the store.
        try {
            if (!MRVN::addLearnDataSetSetting(name, dataSet))
                usageError("the store refused the data set '" + name + "'");
        } catch (const MRVN::StoreConflict&) {
            runtimeError("data set '" + name + "' already exists");
        } catch (const MRVN::StoreError& e) {
            runtimeError(e.what());
        }
        if (const std::string problem = MRVN::makeDataSetFolders(dataSet); !problem.empty()) {
            try {
                MRVN::deleteLearnDataSetSetting(name);
            } catch (const MRVN::StoreError& e) {
                runtimeError("cannot create the folders of data set '" + name + "': " + problem +
                             "; it stays stored: " + e.what());
            }
            runtimeError("cannot create the folders of data set '" + name + "': " + problem);
        }
        std::printf("%s\t%s\t%f\t%s\n", name.c_str(), dataSet.directory.c_str(),
                    dataSet.minimumProbability, joinClasses(dataSet).c_str());
        return kOk;
    }
    usageError("unknown data-set action '" + action + "' (use 'list', 'add', 'mode' or 'import')");
}

int setupCommand(const std::vector<std::string>& argv) {
    const Args args = parseArgs(argv, {"--data"}, {});
    if (!args.positional.empty()) usageError("setup takes no arguments besides --data DIR");
    std::string dataDir = args.value("--data");
    if (dataDir.empty()) dataDir = MRVN::FindDataDir();
    if (dataDir.empty())
        runtimeError("cannot find the sample data (share/morvane next to the program)");
    if (!fs::is_directory(fs::path(dataDir) / "sample"))
        runtimeError("'" + dataDir + "' holds no sample data set");
    const std::string absolute = fs::absolute(dataDir).lexically_normal().string();
    if (!MRVN::isStorableText(absolute))
        runtimeError("the folder name '" + absolute +
                     "' is not valid UTF-8: the settings can only hold UTF-8 names; rename it");
    sample::InstallReport report;
    try {
        report = sample::installSampleSettings(absolute);
    } catch (const MRVN::StoreError& e) {
        runtimeError(e.what());
    }
    std::printf("sample movies: %s (%s)\n", report.moviesDir.c_str(),
                report.moviesDirSet ? "set" : "kept");
    std::printf("data set SAMPLE: %s (%s)\n", report.dataSetDir.c_str(),
                report.dataSetSaved ? "saved" : "kept");
    return kOk;
}

}  // namespace cli
