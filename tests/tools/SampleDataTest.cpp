/*
 * Checks the sample data in three stages: the drawing functions, the files the build wrote, and
 * the settings that the install step stores. Drawing depends only on its arguments, so the build
 * output tests can draw a movie frame again and compare its boxes with the shipped truth file. The
 * class number ties the stages together: it selects the shape, the entry of classInfo and the
 * place in the installed data set, with 0 for "Unknown". The build output tests need the finished
 * files under sampleDataDir(), while the install tests write to the store of TempStoreTest.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    // Size and type come first because cv::norm throws on pictures that differ in them. A largest
    // difference of 0 means that every pixel is equal.
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

TEST(SampleShapes, ExamplesAreWhiteObjectsOnBlackCutToTheirBox) {
    for (int c = 0; c < sample::kClassCount; ++c) {
        for (int k = 0; k < 8; ++k) {
            const cv::Mat image = sample::exampleImage(static_cast<sample::Shape>(c), k);
            // An assertion that ends the test, because countNonZero below accepts only
            // single-channel pictures.
            ASSERT_EQ(image.type(), CV_8UC1);
            ASSERT_GT(cv::countNonZero(image), 0);
            // Only 0 and 255, and the object touches all four edges.
            EXPECT_EQ(cv::countNonZero(image == 0) + cv::countNonZero(image == 255),
                      image.rows * image.cols);
            // An empty border row or column would mean that the picture was cut wider than its
            // object.
            EXPECT_GT(cv::countNonZero(image.row(0)), 0) << c << "/" << k;
            EXPECT_GT(cv::countNonZero(image.row(image.rows - 1)), 0) << c << "/" << k;
            EXPECT_GT(cv::countNonZero(image.col(0)), 0) << c << "/" << k;
            EXPECT_GT(cv::countNonZero(image.col(image.cols - 1)), 0) << c << "/" << k;
        }
    }
}

TEST(SampleShapes, SameArgumentsGiveTheSamePictures) {
    EXPECT_TRUE(sameImage(sample::exampleImage(sample::Shape::Star, 5),
                          sample::exampleImage(sample::Shape::Star, 5)));
    // The example number has to change the picture, or the examples of a class would be copies of
    // one another.
    EXPECT_FALSE(sameImage(sample::exampleImage(sample::Shape::Star, 5),
                           sample::exampleImage(sample::Shape::Star, 6)));
    std::vector<sample::SceneObject> a, b;
    EXPECT_TRUE(sameImage(sample::movieFrame(2, 17, &a), sample::movieFrame(2, 17, &b)));
    // Ends the test on different lengths, since the loop indexes both lists by the length of a.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].box, b[i].box);
}

TEST(SampleShapes, ClassesHaveDistinctNamesAndColours) {
    // A set drops duplicates, so its size reaches kClassCount only when no two classes share a
    // name or a box colour.
    std::set<std::string> names;
    std::set<std::array<uint8_t, 3>> boxes;
    for (int c = 0; c < sample::kClassCount; ++c) {
        names.insert(sample::classInfo(c).name);
        boxes.insert(sample::classInfo(c).boxRgb);
    }
    EXPECT_EQ(std::string(sample::classInfo(0).name), "Unknown");
    EXPECT_EQ(names.size(), static_cast<std::size_t>(sample::kClassCount));
    EXPECT_EQ(boxes.size(), static_cast<std::size_t>(sample::kClassCount));
    // Class numbers run from 0 to kClassCount - 1, so kClassCount is the first one refused.
    EXPECT_THROW(sample::classInfo(sample::kClassCount), std::out_of_range);
}

TEST(SampleShapes, MovieFramesShowEveryShapeInsideTheFrame) {
    for (int m = 0; m < static_cast<int>(sample::movies().size()); ++m) {
        // Frames count from 0, which makes frames - 1 the last one. The first, an early and the
        // last frame stand for the whole movie.
        for (int f : {0, 33, sample::movies()[static_cast<std::size_t>(m)].frames - 1}) {
            std::vector<sample::SceneObject> objects;
            const cv::Mat frame = sample::movieFrame(m, f, &objects);
            const cv::Rect inside(0, 0, frame.cols, frame.rows);
            std::set<int> shapes;
            for (const auto& o : objects) {
                // The intersection equals the box only when nothing sticks out: in a frame 640
                // wide, a box at x = 630 with width 20 would be cut to width 10 and differ.
                EXPECT_EQ(o.box & inside, o.box);
                shapes.insert(static_cast<int>(o.shape));
            }
            // Several objects may share a shape, so distinct shapes are counted. Together with the
            // next check this means every class but 0 is in the frame.
            EXPECT_EQ(shapes.size(), static_cast<std::size_t>(sample::kClassCount - 1));
            EXPECT_EQ(shapes.count(0), 0u);
        }
    }
}

// What the build wrote: every class folder with its examples and its learned data,
// and movies that the image library reads back frame for frame.
TEST(SampleBuildOutput, DataSetFoldersHoldExamplesAndLearnedData) {
    const fs::path root = fs::path(sampleDataDir()) / sample::kSampleDir;
    for (int c = 0; c < sample::kClassCount; ++c) {
        const std::string name = sample::classInfo(c).name;
        int examples = 0;
        // A missing class folder makes directory_iterator throw, which fails the test as well.
        for (const auto& e : fs::directory_iterator(root / name))
            if (e.path().extension() == ".png") ++examples;
        EXPECT_GE(examples, 24) << name;
        EXPECT_TRUE(fs::exists(root / name / (name + MNExt))) << name;
    }
    // The shipped learned data is what the examples give.
    MRVN::typLearnDataSet dataSet;
    dataSet.directory = root.string();
    // A data set of one class, so "Star" is loaded at index 0 whatever its number among the sample
    // classes. That is why the result is read from Tessolve[0].
    dataSet.classes.resize(1);
    dataSet.classes[0].name = "Star";
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 0, "Star", false));
    const MN loaded = MRVN::TLearnedLock()->Tessolve[0];
    MN built;
    int stars = 0;
    // The directory gives its files in no fixed order, so the comparison holds only if adding up
    // the examples gives the same result in any order.
    for (const auto& e : fs::directory_iterator(root / "Star")) {
        if (e.path().extension() != ".png") continue;
        cv::Mat example = cv::imread(e.path().string(), cv::IMREAD_GRAYSCALE);
        ASSERT_FALSE(example.empty()) << e.path();
        // Values above 1 become 255, while 0 and 1 become 0, so SetFormMat gets a pure two-level
        // picture.
        cv::threshold(example, example, 1.0, 255.0, cv::THRESH_BINARY);
        MN one;
        one.SetFormMat(example);
        built += one;
        ++stars;
    }
    EXPECT_GE(stars, 24);
    EXPECT_TRUE(built == loaded);
}

// The true objects shipped beside each movie: one image entry per frame, numbered
// as the command line numbers frames, holding the boxes the frame was drawn with.
TEST(SampleBuildOutput, MoviesShipWithTheirTrueObjects) {
    for (int m = 0; m < static_cast<int>(sample::movies().size()); ++m) {
        const auto& info = sample::movies()[static_cast<std::size_t>(m)];
        // The suffix follows the whole movie file name, extension included: a movie "a.avi" would
        // have "a.avi.truth.json".
        QFile file(QString::fromStdString(
            (fs::path(sampleDataDir()) / sample::kMoviesDir / (std::string(info.fileName) + ".truth.json"))
                .string()));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << info.fileName;
        const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        const QJsonArray categories = root["categories"].toArray();
        // One less than kClassCount because "Unknown" is not listed.
        ASSERT_EQ(categories.size(), sample::kClassCount - 1);
        for (const auto& c : categories)
            EXPECT_STREQ(c.toObject()["name"].toString().toUtf8().constData(),
                         sample::classInfo(c.toObject()["id"].toInt()).name);
        EXPECT_EQ(root["images"].toArray().size(), info.frames) << info.fileName;
        // Boxes by image_id, kept in the order of the file, since they are compared with the drawn
        // objects one by one below.
        std::map<int, std::vector<cv::Rect>> boxes;
        for (const auto& a : root["annotations"].toArray()) {
            const QJsonArray b = a.toObject()["bbox"].toArray();
            boxes[a.toObject()["image_id"].toInt()].emplace_back(b[0].toInt(), b[1].toInt(),
                                                                 b[2].toInt(), b[3].toInt());
        }
        for (int f : {0, info.frames / 2, info.frames - 1}) {
            std::vector<sample::SceneObject> objects;
            sample::movieFrame(m, f, &objects);
            // movieFrame counts from 0 and image_id from 1: in a movie of 90 frames, frames 0, 45
            // and 89 are images 1, 46 and 90. An id without annotations gives an empty list here,
            // which fails unless the frame has no objects.
            ASSERT_EQ(boxes[f + 1].size(), objects.size()) << info.fileName << " frame " << f + 1;
            for (std::size_t i = 0; i < objects.size(); ++i)
                EXPECT_EQ(boxes[f + 1][i], objects[i].box) << info.fileName << " frame " << f + 1;
        }
    }
}

TEST(SampleBuildOutput, MoviesPlayWithTheirFrameCountAndSize) {
    for (const auto& info : sample::movies()) {
        cv::VideoCapture movie((fs::path(sampleDataDir()) / sample::kMoviesDir / info.fileName).string());
        ASSERT_TRUE(movie.isOpened()) << info.fileName;
        int frames = 0;
        cv::Mat frame;
        // Counts the frames that can really be decoded, not the number the file claims. read()
        // returns false at the end, and also at a frame it cannot decode.
        while (movie.read(frame)) {
            ASSERT_EQ(frame.size(), cv::Size(sample::kMovieWidth, sample::kMovieHeight));
            ++frames;
        }
        EXPECT_EQ(frames, info.frames) << info.fileName;
    }
}

// Adds nothing to TempStoreTest but a suite name of its own.
class SampleInstallTest : public TempStoreTest {};

TEST_F(SampleInstallTest, FreshStoreGetsTheMoviesFolderAndTheSampleDataSet) {
    const std::string data = workDir();
    // The test puts no sample files into workDir(), so the install has to manage with the path
    // alone.
    const auto report = sample::installSampleSettings(data);
    EXPECT_TRUE(report.moviesDirSet);
    EXPECT_TRUE(report.dataSetSaved);

    MRVN::typSystemSetting system;
    // Read back from the store, because the report only says what the install claims to have done.
    MRVN::loadSystemSetting(system);
    EXPECT_EQ(system.sampleMoviesDir.toStdString(), (fs::path(data) / "sample_movies").string());
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    // With no earlier choice in the store, the install also selects its data set; an existing
    // choice is kept, as the "birds" test shows.
    EXPECT_EQ(learn.selectDataSetName, "SAMPLE");
    ASSERT_EQ(learn.dataSets.count("SAMPLE"), 1u);
    const auto& set = learn.dataSets.at("SAMPLE");
    EXPECT_EQ(set.directory, (fs::path(data) / "sample").string());
    EXPECT_DOUBLE_EQ(set.minimumProbability, 0.6);
    EXPECT_EQ(set.recognitionMode, MRVN::RecognitionMode::Refined);  // a new SAMPLE is refined
    ASSERT_EQ(set.classes.size(), static_cast<std::size_t>(sample::kClassCount));
    for (int c = 0; c < sample::kClassCount; ++c) {
        const auto& cls = set.classes[static_cast<std::size_t>(c)];
        const auto& info = sample::classInfo(c);
        EXPECT_EQ(cls.name, info.name);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(cls.color[i], info.boxRgb[static_cast<std::size_t>(i)]);
            EXPECT_EQ(cls.stringColor[i], info.textRgb[static_cast<std::size_t>(i)]);
        }
    }
}

TEST_F(SampleInstallTest, ValuesTheUserHasAreNeverOverwritten) {
    {
        // The block ends the life of ini before the install opens the store, and Commit() has
        // written the value by then.
        MRVN::MRVNRegIni ini;
        ini.WriteString(INI_DEF_STANDARD, INI_SAMPLE_MOVIE_DIR, QStringLiteral("/my/movies"));
        ini.Commit();
    }
    MRVN::typLearnDataSet mine;
    mine.directory = workDir() + "/mine";
    mine.minimumProbability = 0.75;
    // Two classes, one of them "Cat", so a sample class list replacing or joining the user's would
    // show in the checks below.
    mine.classes.resize(2);
    mine.classes[1].name = "Cat";
    ASSERT_TRUE(MRVN::saveLearnDataSetSetting("SAMPLE", mine));

    const auto report = sample::installSampleSettings(workDir());
    EXPECT_FALSE(report.moviesDirSet);
    EXPECT_FALSE(report.dataSetSaved);
    // The report gives the folder in force, here the user's, not the one the install would have
    // set.
    EXPECT_EQ(report.moviesDir, "/my/movies");

    MRVN::typSystemSetting system;
    MRVN::loadSystemSetting(system);
    EXPECT_EQ(system.sampleMoviesDir, QStringLiteral("/my/movies"));
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    const auto& set = learn.dataSets.at("SAMPLE");
    EXPECT_EQ(set.directory, workDir() + "/mine");
    EXPECT_DOUBLE_EQ(set.minimumProbability, 0.75);
    // `mine` never sets a mode, so its default is what was stored. The Refined mode of a new
    // SAMPLE must not replace it.
    EXPECT_EQ(set.recognitionMode, MRVN::RecognitionMode::Classic);  // stored classic stays
    ASSERT_EQ(set.classes.size(), 2u);
    EXPECT_EQ(set.classes[1].name, "Cat");
}

TEST_F(SampleInstallTest, OtherSettingsAndDataSetsStayAsTheyWere) {
    MRVN::typLearnSetting learn;
    // Loaded before the change so that saving writes back the other main settings with the values
    // they had.
    MRVN::loadLearnSetting(learn);
    learn.selectDataSetName = "birds";
    MRVN::saveMainLearnSetting(learn);
    MRVN::typLearnDataSet birds;
    birds.directory = workDir() + "/birds";
    birds.classes.resize(1);
    ASSERT_TRUE(MRVN::saveLearnDataSetSetting("birds", birds));

    sample::installSampleSettings(workDir());
    sample::installSampleSettings(workDir());  // a second run changes nothing

    MRVN::loadLearnSetting(learn);
    EXPECT_EQ(learn.selectDataSetName, "birds");
    // "birds" and the added "SAMPLE"; the second install must not add a third.
    EXPECT_EQ(learn.dataSets.size(), 2u);
    EXPECT_EQ(learn.dataSets.at("birds").directory, workDir() + "/birds");
    EXPECT_EQ(learn.dataSets.at("SAMPLE").classes.size(),
              static_cast<std::size_t>(sample::kClassCount));
}

}  // namespace
