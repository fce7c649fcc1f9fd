/*
 * Fills in the sample movies folder and the SAMPLE data set where the user's settings lack them.
 * Both parts go the same way: load what is stored, write a value if there is none, and report the
 * value now in force with a flag that tells whether this call wrote it. The movies folder comes
 * first, so a failure while saving the data set leaves that folder already committed.
 */
#include "sample/SampleInstall.h"

#include <filesystem>

#include "sample/SampleShapes.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace sample {

InstallReport installSampleSettings(const std::string& dataDir, MRVN::RecognitionMode mode) {
    InstallReport report;

    MRVN::typSystemSetting system;
    MRVN::loadSystemSetting(system);
    if (system.sampleMoviesDir.isEmpty()) {
        const QString movies = QString::fromStdString((fs::path(dataDir) / kMoviesDir).string());
        MRVN::MRVNRegIni ini;
        ini.WriteString(INI_DEF_STANDARD, INI_SAMPLE_MOVIE_DIR, movies);
        ini.Commit();
        report.moviesDir = movies.toStdString();
        report.moviesDirSet = true;
    } else {
        report.moviesDir = system.sampleMoviesDir.toStdString();
    }

    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    const auto existing = learn.dataSets.find(kDataSetName);
    if (existing == learn.dataSets.end()) {
        MRVN::typLearnDataSet dataSet;
        dataSet.name = kDataSetName;
        dataSet.directory = (fs::path(dataDir) / kSampleDir).string();
        dataSet.recognitionMode = mode;
        // The position in dataSet.classes is the class number, so classes are appended in
        // classInfo order, with Unknown at 0.
        for (int c = 0; c < kClassCount; ++c) {
            const ClassInfo& info = classInfo(c);
            MRVN::typClassSetting cls;
            cls.name = info.name;
            for (int i = 0; i < 3; ++i) {
                cls.color[i] = info.boxRgb[static_cast<std::size_t>(i)];
                cls.stringColor[i] = info.textRgb[static_cast<std::size_t>(i)];
            }
            dataSet.classes.push_back(cls);
        }
        MRVN::saveLearnDataSetSetting(kDataSetName, dataSet);
        report.dataSetDir = dataSet.directory;
        report.dataSetSaved = true;
    } else {
        report.dataSetDir = existing->second.directory;
    }
    return report;
}

}  // namespace sample
