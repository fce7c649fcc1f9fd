// morvane-sample-gen: writes the SAMPLE learning data set and the sample movies.
//
//   morvane-sample-gen OUTDIR
//
// OUTDIR/sample/<class>/train_SSSS_OOO.png  example images: the program's own cut-outs
//                                          of training scenes, white object on black
// OUTDIR/sample/<class>/<class>.mrvn        the learned data built from them
// OUTDIR/sample_movies/*.avi, *.mp4         short movies of the shapes on a desktop
// OUTDIR/sample_movies/<movie>.truth.json   their true objects (COCO instances)
//
// The build runs it once; the output is the same on every run.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "recog/LearnData.h"
#include "recog/RefinedData.h"
#include "sample/Harvest.h"
#include "sample/SampleShapes.h"
#include "settings/SettingsRecords.h"

namespace fs = std::filesystem;

namespace {

// The AVI movies are stored losslessly (FFV1), pixel for pixel as a desktop shows
// them: the compression of a low-rate codec smears the shapes' outlines, and the
// segmentation then misses a third of them, which no naming can make up for. The
// MP4 movie keeps MPEG-4 video ("mp4v", the tag the MP4 container takes for it), so
// that the effect of compression can be seen side by side.
int fourccFor(const std::string& fileName) {
    if (fs::path(fileName).extension() == ".mp4") return cv::VideoWriter::fourcc('m', 'p', '4', 'v');
    return cv::VideoWriter::fourcc('F', 'F', 'V', '1');
}

bool writeDataSet(const fs::path& root) {
    MRVN::typLearnDataSet dataSet;
    dataSet.name = sample::kDataSetName;
    dataSet.directory = (root / sample::kSampleDir).string();
    for (int c = 0; c < sample::kClassCount; ++c) {
        MRVN::typClassSetting cls;
        cls.name = sample::classInfo(c).name;
        dataSet.classes.push_back(cls);
    }
    // The examples are made as a user makes them: the program's own cut-outs of
    // scenes whose shapes are known, each filed into the class of the shape it shows;
    // cut-outs of the clutter become the examples of Unknown.
    std::vector<cv::Mat> scenes;
    std::vector<std::vector<sample::TruthObject>> truth;
    for (int k = 0; k < sample::kTrainingScenes; ++k) {
        std::vector<sample::SceneObject> objects;
        scenes.push_back(sample::trainingScene(k, &objects));
        truth.emplace_back();
        for (const auto& o : objects) truth.back().push_back({static_cast<int>(o.shape), o.box});
    }
    sample::HarvestOptions options;
    options.prefix = "train";
    const sample::HarvestStats stats = sample::harvestExamples(scenes, truth, dataSet, options);
    std::printf("morvane-sample-gen: %d training scenes, %d of %d shapes cut out, %d examples, "
                "%d rejects\n",
                stats.scenes, stats.objectsFound, stats.objects, stats.filed, stats.rejects);

    // Ship the learned data with the examples, so a first run need not build it
    // (and an installation in a read-only folder works as it is).
    for (int c = 0; c < sample::kClassCount; ++c) {
        if (!MRVN::LoadClassLearnData(dataSet, c, dataSet.classes[static_cast<size_t>(c)].name,
                                      true)) {
            std::fprintf(stderr, "morvane-sample-gen: cannot build the learned data of %s\n",
                         dataSet.classes[static_cast<size_t>(c)].name.c_str());
            return false;
        }
        // And the refined data, for a data set switched to the refined mode.
        MRVN::LoadClassRefinedData(dataSet, c, dataSet.classes[static_cast<size_t>(c)].name, true);
    }
    return true;
}

// The true objects of a movie as a COCO instances file: one image entry per frame,
// numbered from 1 as the command line numbers frames, with the frame in "frame".
bool writeMovieTruth(const fs::path& path, int movie) {
    const auto& info = sample::movies()[static_cast<size_t>(movie)];
    QJsonArray images, annotations, categories;
    for (int c = 1; c < sample::kClassCount; ++c)
        categories.append(QJsonObject{{"id", c}, {"name", sample::classInfo(c).name}});
    const cv::Rect frameRect(0, 0, sample::kMovieWidth, sample::kMovieHeight);
    const std::string stem = fs::path(info.fileName).stem().string();
    int annotationId = 0;
    for (int f = 0; f < info.frames; ++f) {
        std::vector<sample::SceneObject> objects;
        sample::movieFrame(movie, f, &objects);
        char name[64];
        std::snprintf(name, sizeof name, "%s_%06d.png", stem.c_str(), f + 1);
        images.append(QJsonObject{{"id", f + 1},
                                  {"file_name", name},
                                  {"width", sample::kMovieWidth},
                                  {"height", sample::kMovieHeight},
                                  {"frame", f + 1}});
        for (const auto& o : objects) {
            const cv::Rect box = o.box & frameRect;
            annotations.append(QJsonObject{
                {"id", ++annotationId},
                {"image_id", f + 1},
                {"category_id", static_cast<int>(o.shape)},
                {"bbox", QJsonArray{box.x, box.y, box.width, box.height}},
                {"area", box.area()},
                {"iscrowd", 0}});
        }
    }
    const QJsonObject root{{"images", images}, {"annotations", annotations},
                           {"categories", categories}};
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(QJsonDocument(root).toJson(QJsonDocument::Indented)) < 0) {
        std::fprintf(stderr, "morvane-sample-gen: cannot write %s\n", path.c_str());
        return false;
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
        if (!writeMovieTruth(folder / (info.fileName + std::string(".truth.json")), m)) return false;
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
