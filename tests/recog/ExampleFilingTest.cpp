/*
 * Tests filing an object's mask as a new example of a class, undoing that, and finding examples
 * that disagree with their class. The fixture writes a small data set of discs and triangles into
 * the temporary store, and the filing tests compare its files before and after. FileExample fills
 * a record that UndoExample takes to reverse the filing. Loaded classes land in one learned state
 * behind TLearnedLock, whichever folder they came from.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/TestSupport.h"
#include "recog/ClassMap.h"
#include "recog/ExampleFiling.h"
#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so one missing both before and after a
// filing compares equal.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A radius one short of half the size keeps the filled disc inside the picture: size 40 has centre
// 20 and radius 19, so it spans 1 to 39.
cv::Mat disc(int size, bool filled) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    cv::circle(m, {size / 2, size / 2}, size / 2 - 1, 255, filled ? cv::FILLED : 2);
    return m;
}

cv::Mat triangle(int size) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    std::vector<cv::Point> points = {{size / 2, 0}, {size - 1, size - 1}, {0, size - 1}};
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{points}, 255);
    return m;
}

class ExampleFiling : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        dataSet = makeDataSet(workDir() + "/live");
    }
    // A class's number is its index in classes: 0 is Unknown, 1 Disc, 2 Triangle. The folders come
    // before the pictures because imwrite creates none; Unknown stays without examples.
    static MRVN::typLearnDataSet makeDataSet(const std::string& dir) {
        MRVN::typLearnDataSet d;
        d.name = "live";
        d.directory = dir;
        for (const char* name : {"Unknown", "Disc", "Triangle"}) {
            MRVN::typClassSetting cls;
            cls.name = name;
            d.classes.push_back(cls);
            fs::create_directories(fs::path(dir) / name);
        }
        for (int k = 0; k < 3; ++k) {
            cv::imwrite(dir + "/Disc/d" + std::to_string(k) + ".png", disc(40 + 8 * k, true));
            cv::imwrite(dir + "/Triangle/t" + std::to_string(k) + ".png", triangle(40 + 8 * k));
        }
        // A file of the name the first filing would take: never replaced.
        cv::imwrite(dir + "/Disc/example_0004.png", disc(44, true));
        return d;
    }
    std::string learned(const std::string& cls) const {
        return MRVN::LearnDataFilePath(dataSet, cls);
    }
    MRVN::typLearnDataSet dataSet;
};

TEST_F(ExampleFiling, AFiledObjectIsLearnedAtOnceAndUndoRestoresEveryFile) {
    for (const auto mode : {MRVN::RecognitionMode::Classic, MRVN::RecognitionMode::Refined}) {
        SCOPED_TRACE(mode == MRVN::RecognitionMode::Refined ? "refined" : "classic");
        // Starts each mode from a fresh folder; files written in the classic pass would otherwise
        // still be there for the refined one.
        fs::remove_all(dataSet.directory);
        dataSet = makeDataSet(workDir() + "/live");
        dataSet.recognitionMode = mode;
        MRVN::LoadLearnedData(dataSet, false);
        const std::string before = readAll(learned("Disc"));
        const std::string refinedBefore = readAll(MRVN::RefinedDataFilePath(dataSet, "Disc"));
        const std::string old = readAll(dataSet.directory + "/Disc/example_0004.png");

        MRVN::TFiledExample filed;
        std::string why;
        const cv::Mat object = disc(52, false);  // a rim: a new kind of example
        ASSERT_TRUE(MRVN::FileExample(dataSet, 1, object, filed, &why)) << why;
        // Disc held d0 to d2 and example_0004.png, four masks, so this is the fifth, and the taken
        // name moves it on to example_0005.png.
        EXPECT_EQ(filed.examples, 5);
        EXPECT_EQ(fs::path(filed.path).filename(), "example_0005.png");
        EXPECT_EQ(readAll(dataSet.directory + "/Disc/example_0004.png"), old);
        cv::Mat written = cv::imread(filed.path, cv::IMREAD_UNCHANGED);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(cv::countNonZero(written != object), 0);

        // The learned data is what a whole rebuild from the folder gives.
        const std::string after = readAll(learned("Disc"));
        EXPECT_NE(after, before);
        MRVN::typLearnDataSet copy = dataSet;
        // Rebuilds in a copy, so that the live files keep what the filing wrote and the undo below
        // works on them.
        copy.directory = workDir() + "/copy";
        fs::remove_all(copy.directory);
        fs::copy(dataSet.directory, copy.directory, fs::copy_options::recursive);
        ASSERT_TRUE(MRVN::LoadClassLearnData(copy, 1, "Disc", true));
        EXPECT_EQ(readAll(MRVN::LearnDataFilePath(copy, "Disc")), after);
        ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "Disc", false));
        if (mode == MRVN::RecognitionMode::Refined) {
            EXPECT_TRUE(filed.refinedAdded);
            ASSERT_TRUE(MRVN::LoadClassRefinedData(copy, 1, "Disc", true));
            // Both refined loads fill class 1 of the shared state, so the rebuilt examples are
            // copied out before the live ones replace them.
            const auto rebuilt = MRVN::TLearnedLock()->RefinedClasses[1].examples;
            ASSERT_TRUE(MRVN::LoadClassRefinedData(dataSet, 1, "Disc", false));
            EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[1].examples, rebuilt);
        } else {
            EXPECT_FALSE(fs::exists(MRVN::RefinedDataFilePath(dataSet, "Disc")));
        }

        ASSERT_TRUE(MRVN::UndoExample(dataSet, filed, &why)) << why;
        EXPECT_FALSE(fs::exists(filed.path));
        EXPECT_EQ(readAll(learned("Disc")), before);
        EXPECT_EQ(readAll(MRVN::RefinedDataFilePath(dataSet, "Disc")), refinedBefore);
    }
}

TEST_F(ExampleFiling, RefusesWhatItCannotFileAndChangesNothing) {
    MRVN::LoadLearnedData(dataSet, false);
    const std::string before = readAll(learned("Disc"));
    MRVN::TFiledExample filed;
    std::string why;
    EXPECT_FALSE(MRVN::FileExample(dataSet, 7, disc(40, true), filed, &why));
    EXPECT_NE(why.find("not a class"), std::string::npos);
    EXPECT_FALSE(MRVN::FileExample(dataSet, 1, cv::Mat(), filed, &why));
    // A learned-data file that cannot be replaced: the example is taken back.
    fs::permissions(dataSet.directory + "/Disc", fs::perms::owner_read | fs::perms::owner_exec);
    // Without write permission no file can be created or replaced in the folder, though reading
    // still works. The superuser is not bound by these bits, so access is asked first and the case
    // is left out there.
    if (::access((dataSet.directory + "/Disc").c_str(), W_OK) != 0) {
        EXPECT_FALSE(MRVN::FileExample(dataSet, 1, disc(40, false), filed, &why));
        EXPECT_FALSE(why.empty());
    }
    // Given back before the test ends, since emptying a folder needs write permission on it; the
    // checks above are EXPECT, so a failed one still reaches this line.
    fs::permissions(dataSet.directory + "/Disc", fs::perms::owner_all);
    EXPECT_EQ(readAll(learned("Disc")), before);
    EXPECT_FALSE(fs::exists(dataSet.directory + "/Disc/example_0005.png"));
}

// A look left behind by a mask deleted by hand is another object's: an example filed
// under that name keeps the look it brings, or none.
TEST_F(ExampleFiling, AnExampleNeverTakesALeftOverLook) {
    const cv::Scalar red(0, 0, 255), blue(255, 0, 0);
    const struct {
        const char* what;
        cv::Mat crop;
        bool look;
    } cases[] = {
        {"mask only", cv::Mat(), false},
        {"with its colours", cv::Mat(52, 52, CV_8UC3, blue), true},
    };
    MRVN::LoadLearnedData(dataSet, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name the next filing takes, with a look and no mask.
        const std::string next = dataSet.directory + "/Disc/example_0005.png";
        ASSERT_TRUE(MRVN::SaveExampleLook(next, cv::Mat(40, 40, CV_8UC3, red), nullptr));
        MRVN::TFiledExample filed;
        std::string why;
        ASSERT_TRUE(MRVN::FileExample(dataSet, 1, disc(52, false), c.crop, filed, &why)) << why;
        // Checked before the look: under another name the planted red look would not be in the way
        // and the case would prove nothing.
        ASSERT_EQ(filed.path, next);
        const cv::Mat look = MRVN::LoadExampleLook(filed.path);
        EXPECT_EQ(!look.empty(), c.look);
        if (!look.empty()) {
            // Colours are in BGR order, so this is the blue brought with the mask; the red
            // left-over would differ.
            EXPECT_EQ(cv::norm(look.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 0)), 0.0);
        }
        ASSERT_TRUE(MRVN::UndoExample(dataSet, filed, &why)) << why;
        MRVN::RemoveExampleLook(next);
    }
}

// A class taught with hollow rims and filled discs alike: the examples disagree, and
// the check names the files that do.
TEST_F(ExampleFiling, DisagreeingExamplesOfAClassAreNamed) {
    const std::string dir = dataSet.directory + "/Mixed";
    fs::create_directories(dir);
    for (int k = 0; k < 4; ++k) cv::imwrite(dir + "/filled" + std::to_string(k) + ".png", disc(60, true));
    cv::imwrite(dir + "/rim.png", disc(60, false));
    MRVN::typClassSetting mixed;
    mixed.name = "Mixed";
    dataSet.classes.push_back(mixed);
    // With four filled discs to one rim, the rim is the odd one out and scores below the set's
    // minimum. Disc holds filled discs of 40 to 56 pixels, and the difference in size alone flags
    // none.
    const auto flagged = MRVN::FindDisagreeingExamples(dataSet, "Mixed");
    ASSERT_EQ(flagged.size(), 1u);
    EXPECT_EQ(flagged[0].file, "rim.png");
    EXPECT_LT(flagged[0].score, dataSet.minimumProbability);
    EXPECT_TRUE(MRVN::FindDisagreeingExamples(dataSet, "Disc").empty());
}

}  // namespace
