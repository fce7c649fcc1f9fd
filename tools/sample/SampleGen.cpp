// morvane-sample-gen: writes the SAMPLE learning data set and the sample movies.
//
//   morvane-sample-gen OUTDIR
//
// OUTDIR/sample/<class>/<class>_NN.png    example images, white object on black
// OUTDIR/sample/<class>/<class>.mrvn      the learned data built from them
// OUTDIR/sample_movies/*.avi, *.mp4       short movies of the shapes on a desktop
//
// The build runs it once; the output is the same on every run.

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "recog/LearnData.h"
#include "sample/SampleShapes.h"
#include "settings/SettingsRecords.h"

namespace fs = std::filesystem;

namespace {

// The codecs the result writer picks for these extensions ("mp4v" is the tag the
// MP4 container takes for MPEG-4 video).
int fourccFor(const std::string& fileName) {
    if (fs::path(fileName).extension() == ".mp4") return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    return cv::VideoWriter::fourcc('D', 'I', 'V', 'X');
}

bool writeDataSet(const fs::path& root) {
    MRVN::typLearnDataSet dataSet;
    dataSet.name = sample::kDataSetName;
    dataSet.directory = (root / sample::kSampleDir).string();
    for (int c = 0; c < sample::kClassCount; ++c) {
        MRVN::typClassSetting cls;
        cls.name = sample::classInfo(c).name;
        dataSet.classes.push_back(cls);
        const fs::path folder = root / sample::kSampleDir / cls.name;
        fs::create_directories(folder);
        std::string lower = cls.name;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        for (int k = 0; k < sample::kExamplesPerClass; ++k) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%02d.png", lower.c_str(), k);
            if (!cv::imwrite((folder / name).string(),
                             sample::exampleImage(static_cast<sample::Shape>(c), k))) {
                std::fprintf(stderr, "morvane-sample-gen: cannot write %s\n",
                             (folder / name).c_str());
                return false;
            }
        }
    }
    // Ship the learned data with the examples, so a first run need not build it
    // (and an installation in a read-only folder works as it is).
    for (int c = 0; c < sample::kClassCount; ++c) {
        if (!MRVN::LoadClassLearnData(dataSet, c, dataSet.classes[static_cast<size_t>(c)].name,
                                      true)) {
            std::fprintf(stderr, "morvane-sample-gen: cannot build the learned data of %s\n",
                         dataSet.classes[static_cast<size_t>(c)].name.c_str());
            return false;
        }
    }
    return true;
}

bool writeMovies(const fs::path& root) {
    const fs::path folder = root / sample::kMoviesDir;
    fs::create_directories(folder);
    const auto& list = sample::movies();
    for (int m = 0; m < static_cast<int>(list.size()); ++m) {
        const auto& info = list[static_cast<size_t>(m)];
        const fs::path path = folder / info.fileName;
        cv::VideoWriter writer(path.string(), fourccFor(info.fileName), info.fps,
                               cv::Size(sample::kMovieWidth, sample::kMovieHeight));
        if (!writer.isOpened()) {
            std::fprintf(stderr, "morvane-sample-gen: cannot write the movie %s\n", path.c_str());
            return false;
        }
        for (int f = 0; f < info.frames; ++f) writer.write(sample::movieFrame(m, f));
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 2 || std::string(argv[1]).empty() || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: morvane-sample-gen OUTDIR\n");
        return 2;
    }
    try {
        const fs::path root(argv[1]);
        if (!writeDataSet(root) || !writeMovies(root)) return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-sample-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
