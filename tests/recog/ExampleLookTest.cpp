#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "common/TestSupport.h"
#include "recog/ExampleFiling.h"
#include "recog/ExampleLook.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/LookCode.h"
#include "recog/RefinedData.h"
#include "recog/TBackGroundImage.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

cv::Mat discMask(int size) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    cv::circle(m, {size / 2, size / 2}, size / 2 - 1, 255, cv::FILLED, cv::LINE_AA);
    cv::threshold(m, m, 127, 255, cv::THRESH_BINARY);
    return m;
}

cv::Mat starMask(int size) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    std::vector<cv::Point> points;
    for (int k = 0; k < 10; ++k) {
        const double r = (k % 2 ? 0.22 : 0.48) * size;
        const double a = CV_PI * (0.5 + k / 5.0);
        points.emplace_back(static_cast<int>(size / 2 + r * std::cos(a)),
                            static_cast<int>(size / 2 - r * std::sin(a)));
    }
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{points}, 255);
    return m;
}

// The object's box of a colour picture: the mask's pixels in `colour` on `ground`.
cv::Mat painted(const cv::Mat& mask, cv::Scalar colour, cv::Scalar ground) {
    cv::Mat picture(mask.size(), CV_8UC3, ground);
    picture.setTo(colour, mask);
    return picture;
}

const cv::Scalar kRed(40, 40, 210), kGreen(60, 170, 40), kGrey(128, 128, 128);
const cv::Scalar kWhite(245, 245, 245), kDark(40, 36, 36);

class ExampleLook : public TempStoreTest {
protected:
    MRVN::typLearnDataSet makeDataSet(const std::string& name,
                                      const std::vector<std::string>& classes) {
        MRVN::typLearnDataSet d;
        d.name = name;
        d.directory = workDir() + "/" + name;
        d.recognitionMode = MRVN::RecognitionMode::Refined;
        for (const std::string& cls : classes) {
            MRVN::typClassSetting setting;
            setting.name = cls;
            d.classes.push_back(setting);
            fs::create_directories(fs::path(d.directory) / cls);
        }
        return d;
    }
};

}  // namespace

// The look's name follows from the mask's, and the look is small.
TEST_F(ExampleLook, TheLookIsNamedAfterItsMaskAndKeptSmall) {
    struct Case {
        const char* mask;
        const char* look;
    };
    for (const Case& c : {Case{"/a/b/Disc/example_0001.png", "/a/b/Disc/look/example_0001.png"},
                          Case{"Disc/learn_0012_03.png", "Disc/look/learn_0012_03.png"},
                          Case{"x.png", "look/x.png"}})
        EXPECT_EQ(MRVN::ExampleLookPath(c.mask), c.look) << c.mask;

    struct Size {
        cv::Size crop;
        cv::Size look;
    };
    const std::string mask = workDir() + "/Disc/m.png";
    for (const Size& s : {Size{{30, 20}, {30, 20}}, Size{{200, 100}, {64, 32}},
                          Size{{90, 300}, {19, 64}}, Size{{64, 64}, {64, 64}}}) {
        std::string why;
        ASSERT_TRUE(MRVN::SaveExampleLook(mask, cv::Mat(s.crop, CV_8UC3, kRed), &why)) << why;
        const cv::Mat look = MRVN::LoadExampleLook(mask);
        ASSERT_EQ(look.size(), s.look) << s.crop;
        EXPECT_EQ(look.type(), CV_8UC3);
        EXPECT_EQ(cv::norm(look, cv::Mat(s.look, CV_8UC3, kRed), cv::NORM_INF), 0.0);
    }
    std::string why;
    EXPECT_FALSE(MRVN::SaveExampleLook(mask, cv::Mat(), &why));
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(MRVN::RemoveExampleLook(mask));
    EXPECT_TRUE(MRVN::LoadExampleLook(mask).empty());
    EXPECT_FALSE(fs::exists(workDir() + "/Disc/look"));  // an empty look folder goes too
}

// Looks in a class folder change nothing that reads the folder's examples: the
// classic learned data, the refined data's shapes, the example count of a filing and
// the check of disagreeing examples are those of the masks alone.
TEST_F(ExampleLook, NoReaderTakesALookForAnExample) {
    MRVN::typLearnDataSet plain = makeDataSet("plain", {"Unknown", "Disc", "Star"});
    MRVN::typLearnDataSet looked = makeDataSet("looked", {"Unknown", "Disc", "Star"});
    for (int k = 0; k < 3; ++k) {
        const std::string name = "e" + std::to_string(k) + ".png";
        for (const auto* d : {&plain, &looked}) {
            cv::imwrite(d->directory + "/Disc/" + name, discMask(40 + 6 * k));
            cv::imwrite(d->directory + "/Star/" + name, starMask(40 + 6 * k));
        }
        std::string why;
        ASSERT_TRUE(MRVN::SaveExampleLook(looked.directory + "/Disc/" + name,
                                          painted(discMask(40 + 6 * k), kRed, kWhite), &why));
        ASSERT_TRUE(MRVN::SaveExampleLook(looked.directory + "/Star/" + name,
                                          painted(starMask(40 + 6 * k), kGreen, kDark), &why));
    }
    // What else a look folder could hold: a look without its mask, one of a
    // picture type the classic build converts, and a star among the discs' looks.
    cv::imwrite(looked.directory + "/Disc/look/orphan.png", starMask(50));
    cv::imwrite(looked.directory + "/Disc/look/old.bmp", starMask(50));
    cv::imwrite(looked.directory + "/Disc/look/star.png", starMask(44));

    std::map<std::string, std::string> learnedFiles;
    std::map<std::string, std::vector<MRVN::TShapeCode>> shapes;
    std::map<std::string, std::size_t> disagreeing;
    for (auto* d : {&plain, &looked}) {
        MRVN::LoadLearnedData(*d, true);
        for (int c = 1; c <= 2; ++c) {
            const std::string cls = d->classes[static_cast<std::size_t>(c)].name;
            learnedFiles[d->name + cls] = readAll(MRVN::LearnDataFilePath(*d, cls));
            shapes[d->name + cls] = MRVN::TLearnedLock()->RefinedClasses[c].examples;
            disagreeing[d->name + cls] = MRVN::FindDisagreeingExamples(*d, cls).size();
        }
    }
    for (const char* cls : {"Disc", "Star"}) {
        SCOPED_TRACE(cls);
        EXPECT_FALSE(learnedFiles[std::string("plain") + cls].empty());
        EXPECT_EQ(learnedFiles[std::string("looked") + cls], learnedFiles[std::string("plain") + cls]);
        EXPECT_EQ(shapes[std::string("looked") + cls], shapes[std::string("plain") + cls]);
        EXPECT_EQ(shapes[std::string("plain") + cls].size(), 3u);
        EXPECT_EQ(disagreeing[std::string("looked") + cls], disagreeing[std::string("plain") + cls]);
    }
    // The classic build converted no picture of the look folder.
    EXPECT_FALSE(fs::exists(looked.directory + "/Disc/look/old.png"));
    // A filing counts the masks only.
    MRVN::TFiledExample filed;
    std::string why;
    const cv::Mat mask = discMask(46);
    ASSERT_TRUE(MRVN::FileExample(looked, 1, mask, painted(mask, kRed, kWhite), filed, &why)) << why;
    EXPECT_EQ(filed.examples, 4);
    EXPECT_FALSE(MRVN::LoadExampleLook(filed.path).empty());
}

// The refined score of a candidate against an example is the shape score where
// either has no look (a mask-only example, or a frame not given), and the shape score
// taken by how alike the looks are where both have one: a red and a green disc of one
// outline are told apart, a mask-only data set names as it always did.
TEST_F(ExampleLook, TheLookTellsApartWhatTheOutlineCannot) {
    struct Case {
        const char* what;
        bool looks;           // the examples keep their looks
        bool frame;           // the labeller is given the colour frame
        cv::Scalar colour;    // of the candidate
        cv::Scalar ground;    // under the candidate
        int classNo;          // what it is named
        bool shapeScore;      // its score is the outline's alone
    };
    const Case cases[] = {
        {"red disc, looks", true, true, kRed, kWhite, 1, true},
        {"green disc, looks", true, true, kGreen, kWhite, 2, true},
        {"red disc on dark ground", true, true, kRed, kDark, 1, true},
        {"grey disc: neither colour", true, true, kGrey, kWhite, 0, false},
        {"red disc, no frame", true, false, kRed, kWhite, 0, true},
        {"red disc, mask-only examples", false, true, kRed, kWhite, 0, true},
        {"green disc, mask-only examples", false, false, kGreen, kWhite, 0, true},
    };
    // The shape score the candidate gets from the one example of each class.
    const cv::Mat mask = discMask(48);
    const MRVN::TShapeCode code = MRVN::MakeShapeCode(discMask(44));
    const double shape = MRVN::ShapeSimilarity(code, MRVN::MakeShapeCode(mask));
    ASSERT_GT(shape, 0.9);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MRVN::typLearnDataSet d =
            makeDataSet(c.looks ? "looked" : "plain", {"Unknown", "RedLight", "GreenLight"});
        const cv::Mat example = discMask(48);
        cv::imwrite(d.directory + "/RedLight/red.png", example);
        cv::imwrite(d.directory + "/GreenLight/green.png", example);
        if (c.looks) {
            ASSERT_TRUE(MRVN::SaveExampleLook(d.directory + "/RedLight/red.png",
                                              painted(example, kRed, kWhite), nullptr));
            ASSERT_TRUE(MRVN::SaveExampleLook(d.directory + "/GreenLight/green.png",
                                              painted(example, kGreen, kDark), nullptr));
        }
        MRVN::LoadLearnedData(d, true);

        cv::Mat frame(120, 160, CV_8UC3, c.ground);
        const cv::Rect box(50, 30, 44, 44);
        const cv::Mat candidateMask = discMask(44);
        frame(box).setTo(c.colour, candidateMask);
        std::map<int, TContour> candidates;
        candidates[0].valid = true;
        candidates[0].rect = box;
        candidates[0].binImage = candidateMask;
        TBackGroundImage labeller;
        labeller.SetDetectionClass(d, candidates, c.frame ? &frame : nullptr);
        EXPECT_EQ(candidates[0].classNo, c.classNo);
        if (c.shapeScore)
            EXPECT_DOUBLE_EQ(candidates[0].score, shape);
        else
            EXPECT_LT(candidates[0].score, shape - 0.3);
        fs::remove_all(d.directory);
    }

    // The similarity and its factor, one object against the other colours.
    const cv::Mat star = starMask(60);
    const auto look = [&](cv::Scalar colour, cv::Scalar ground) {
        return MRVN::MakeLookCode(painted(star, colour, ground), star);
    };
    EXPECT_DOUBLE_EQ(MRVN::LookFactor(MRVN::LookSimilarity(look(kRed, kWhite), look(kRed, kDark))), 1.0);
    EXPECT_DOUBLE_EQ(MRVN::LookFactor(MRVN::LookSimilarity(look(kRed, kWhite), look(kGreen, kWhite))), 0.0);
    EXPECT_DOUBLE_EQ(MRVN::LookFactor(MRVN::LookSimilarity(look(kGrey, kWhite), look(kGreen, kWhite))), 0.0);
    EXPECT_DOUBLE_EQ(MRVN::LookSimilarity(MRVN::TLookCode{}, look(kRed, kWhite)), 1.0);
}

// A filing keeps the look; the refined data holds it as a rebuild from the folder
// would; taking the filing back removes the look with the mask, and every file is
// what it was before.
TEST_F(ExampleLook, UndoRemovesTheLookWithItsExample) {
    MRVN::typLearnDataSet d = makeDataSet("live", {"Unknown", "RedLight", "GreenLight"});
    cv::imwrite(d.directory + "/RedLight/red.png", discMask(48));
    MRVN::LoadLearnedData(d, true);
    const std::string learnedBefore = readAll(MRVN::LearnDataFilePath(d, "RedLight"));
    const std::string refinedBefore = readAll(MRVN::RefinedDataFilePath(d, "RedLight"));

    const cv::Mat mask = discMask(48);  // the same outline: only the look is new
    MRVN::TFiledExample filed;
    std::string why;
    ASSERT_TRUE(MRVN::FileExample(d, 1, mask, painted(mask, kRed, kWhite), filed, &why)) << why;
    EXPECT_TRUE(filed.refinedAdded);
    EXPECT_FALSE(filed.look.empty());
    const std::string look = MRVN::ExampleLookPath(filed.path);
    ASSERT_TRUE(fs::exists(look));
    const MRVN::TRefinedClass filedData = MRVN::TLearnedLock()->RefinedClasses[1];
    ASSERT_EQ(filedData.examples.size(), 2u);
    ASSERT_EQ(filedData.looks.size(), 2u);
    // A rebuild from the folder gives the same examples, each with its look (in an
    // order of its own where two outlines are of one size).
    ASSERT_TRUE(MRVN::LoadClassRefinedData(d, 1, "RedLight", true));
    const MRVN::TRefinedClass rebuilt = MRVN::TLearnedLock()->RefinedClasses[1];
    ASSERT_EQ(rebuilt.examples.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        MRVN::TRefinedClass probe = rebuilt;
        EXPECT_TRUE(MRVN::RemoveRefinedExample(probe, filedData.examples[k], filedData.looks[k]));
    }

    ASSERT_TRUE(MRVN::UndoExample(d, filed, &why)) << why;
    EXPECT_FALSE(fs::exists(filed.path));
    EXPECT_FALSE(fs::exists(look));
    EXPECT_FALSE(fs::exists(fs::path(look).parent_path()));
    EXPECT_EQ(readAll(MRVN::LearnDataFilePath(d, "RedLight")), learnedBefore);
    EXPECT_EQ(readAll(MRVN::RefinedDataFilePath(d, "RedLight")), refinedBefore);
}
