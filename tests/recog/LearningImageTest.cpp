/*
 * Checks how SaveLearningImage turns detected candidates into training pictures on disk, and how
 * CheckIntFormat vets the file name pattern those pictures are named by. The fixture paints
 * objects into a shared white frame, passes frame and candidates to the saver, then lists the
 * folder and reads the images back. Each candidate's place in map order, not its key, becomes the
 * second number of the name, after the frame number. Refused patterns and system errors come back
 * as false with a reason, while OpenCV errors arrive as exceptions. The parameterised suite at the
 * end covers the pattern rules without touching the disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/TestSupport.h"
#include "recog/LearningImage.h"

namespace fs = std::filesystem;

namespace {

class LearningImageTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        dir = fs::path(workDir()) / "save_learning";
        fs::create_directory(dir);
        setting.saveLearnDir = dir.string();
        setting.saveFileName = "learn_%04d_%02d.png";
        // The cv::Mat constructor takes rows before columns, so the frame is 100 wide and 80 high.
        // Boxes in the tests have to fit those limits unless a failure is wanted.
        frame = cv::Mat(80, 100, CV_8UC3, cv::Scalar(255, 255, 255));
    }

    // Draws a filled disc of the given colour into the frame and returns a valid
    // candidate whose mask is that disc.
    TContour object(cv::Rect box, cv::Scalar colour) {
        // The box must lie inside the frame and be non-empty, because both the mask and the frame
        // region are made from it. For a 20 x 20 box the centre is (10, 10) and the half axes are
        // 9, which keeps the disc within the mask. The same mask steers setTo, so the painted
        // pixels and the mask agree exactly.
        TContour c;
        c.valid = true;
        c.rect = box;
        c.binImage = cv::Mat::zeros(box.size(), CV_8UC1);
        cv::ellipse(c.binImage, {box.width / 2, box.height / 2},
                    {box.width / 2 - 1, box.height / 2 - 1}, 0, 0, 360, 255, cv::FILLED);
        frame(box).setTo(colour, c.binImage);
        return c;
    }

    // The learning images written (the looks are in the folder look/ beside them).
    std::vector<std::string> written(const fs::path& folder = {}) const {
        std::vector<std::string> names;
        // With an error code, a folder that does not exist yields an empty list instead of an
        // exception. Directory order is unspecified, hence the sort before names are compared.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder.empty() ? dir : folder, ec))
            if (e.is_regular_file()) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    MRVN::typLearnSetting setting;
    cv::Mat frame;
};

}  // namespace

TEST_F(LearningImageTest, OrdinalsCountEveryCandidate) {
    std::map<int, TContour> candidates;
    // The keys 2, 17 and 40 get the ordinals 0, 1 and 2. The first candidate is not valid, so it
    // uses up ordinal 0 without leaving a file, and the names start at 01.
    candidates[2] = object({5, 5, 20, 20}, {0, 0, 0});
    candidates[2].valid = false;
    candidates[17] = object({30, 5, 20, 10}, {0, 0, 0});
    candidates[40] = object({60, 40, 30, 30}, {0, 0, 0});
    ASSERT_TRUE(MRVN::SaveLearningImage(setting, frame, 12, candidates));
    EXPECT_EQ(written(), (std::vector<std::string>{"learn_0012_01.png", "learn_0012_02.png"}));
    // Every image has its look, the colours of its box, under the same name.
    EXPECT_EQ(written(dir / "look"), written());

    cv::Mat second = cv::imread((dir / "learn_0012_02.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(second.size(), cv::Size(30, 30));
    EXPECT_EQ(second.type(), CV_8UC1);
    const cv::Mat look = cv::imread((dir / "look/learn_0012_02.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(look.size(), cv::Size(30, 30));
    // PNG is lossless, so the largest difference over all pixels and channels has to be exactly
    // zero.
    EXPECT_EQ(cv::norm(look, frame(cv::Rect(60, 40, 30, 30)), cv::NORM_INF), 0.0);
}

TEST_F(LearningImageTest, EmptyBoxIsSkippedButCounted) {
    std::map<int, TContour> candidates;
    candidates[0] = object({5, 5, 20, 20}, {0, 0, 0});
    // The side is zeroed only after object() has drawn, since drawing needs a real box. Zero width
    // and zero height are tried separately, and they use up ordinals 0 and 1, which leaves 02 as
    // the only file.
    candidates[0].rect.width = 0;
    candidates[1] = object({5, 30, 20, 20}, {0, 0, 0});
    candidates[1].rect.height = 0;
    candidates[2] = object({40, 30, 20, 20}, {0, 0, 0});
    ASSERT_TRUE(MRVN::SaveLearningImage(setting, frame, 3, candidates));
    EXPECT_EQ(written(), std::vector<std::string>{"learn_0003_02.png"});
}

class ObjectColourTest : public LearningImageTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override { LearningImageTest::SetUp(); }
};

// The saved image has to follow the mask and not the frame's brightness. Grey 255 is the hard
// case: the object then cannot be told from the white background, yet the same picture is
// expected.
TEST_P(ObjectColourTest, ObjectIsWhiteOnBlackWhateverItsColour) {
    const int grey = GetParam();
    std::map<int, TContour> candidates{{0, object({10, 10, 40, 30}, cv::Scalar::all(grey))}};
    ASSERT_TRUE(MRVN::SaveLearningImage(setting, frame, 1, candidates));
    cv::Mat image = cv::imread((dir / "learn_0001_00.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(cv::countNonZero(image != candidates[0].binImage), 0);
    // The half axes are 19 and 14, an area of about 835 pixels, so 600 leaves room for rounding.
    // Without this check two all-black images would also pass the comparison above.
    EXPECT_GT(cv::countNonZero(image), 600);
}

INSTANTIATE_TEST_SUITE_P(Greys, ObjectColourTest, ::testing::Values(0, 1, 2, 128, 255));

TEST_F(LearningImageTest, SameFrameAgainOverwrites) {
    std::map<int, TContour> candidates{{0, object({10, 10, 20, 20}, {0, 0, 0})}};
    MRVN::SaveLearningImage(setting, frame, 5, candidates);
    // Clearing the mask makes the second save differ from the first under the same name, so a
    // black result proves that the old file was replaced.
    candidates[0].binImage.setTo(0);
    MRVN::SaveLearningImage(setting, frame, 5, candidates);
    cv::Mat image = cv::imread((dir / "learn_0005_00.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(cv::countNonZero(image), 0);
}

TEST_F(LearningImageTest, RefusedPatternsExportNothingAndSayWhy) {
    std::map<int, TContour> candidates{{0, object({10, 10, 20, 20}, {0, 0, 0})}};
    // These fail for a conversion that is not an integer, for more conversions than the two
    // numbers supplied, or for a width above 999.
    for (const char* pattern : {"learn_%s.png", "learn_%n%d.png", "%d_%d_%d.png", "%1000d.png",
                                "%2147483647d_%02d.png"}) {
        SCOPED_TRACE(pattern);
        setting.saveFileName = pattern;
        std::string why;
        EXPECT_FALSE(MRVN::SaveLearningImage(setting, frame, 1, candidates, &why));
        EXPECT_NE(why.find(pattern), std::string::npos) << why;
        EXPECT_TRUE(written().empty());
    }
}

TEST_F(LearningImageTest, NamesAreLimitedByTheSystemNotBy255Characters) {
    std::map<int, TContour> candidates{{0, object({10, 10, 20, 20}, {0, 0, 0})}};
    // A folder path of 300 characters holds the images as any other.
    dir = fs::path(workDir()) / std::string(200, 'd') / std::string(300 - workDir().size() - 202, 'e');
    fs::create_directories(dir);
    // The 202 stands for the 200 letters d and two separators: a working folder of 20 characters
    // gets 78 letters e, and 20 + 1 + 200 + 1 + 78 = 300. The working folder's own path must stay
    // below 98 characters for the sum to work.
    ASSERT_EQ(dir.string().size(), 300u);
    setting.saveLearnDir = dir.string();
    std::string why;
    EXPECT_TRUE(MRVN::SaveLearningImage(setting, frame, 4, candidates, &why)) << why;
    EXPECT_EQ(written(), std::vector<std::string>{"learn_0004_00.png"});

    // A file name of more than 255 bytes is refused by the system, and said so.
    setting.saveFileName = "%0300d_%d.png";
    // A width of 300 passes the pattern check, so the refusal comes from the file system: 300
    // digits, an underscore, one digit and ".png" make 306 bytes.
    EXPECT_FALSE(MRVN::SaveLearningImage(setting, frame, 4, candidates, &why));
    EXPECT_NE(why.find("File name too long"), std::string::npos) << why;
    EXPECT_EQ(written(), std::vector<std::string>{"learn_0004_00.png"});
}

TEST_F(LearningImageTest, DirectoryIsTakenLiterally) {
    // If the folder were formatted together with the file name, its %d would swallow the frame
    // number and the image would land elsewhere.
    dir = fs::path(workDir()) / "100%d";
    fs::create_directory(dir);
    setting.saveLearnDir = dir.string();
    std::map<int, TContour> candidates{{0, object({10, 10, 20, 20}, {0, 0, 0})}};
    MRVN::SaveLearningImage(setting, frame, 9, candidates);
    EXPECT_EQ(written(), std::vector<std::string>{"learn_0009_00.png"});
}

TEST_F(LearningImageTest, MissingFolderAndBadBoxes) {
    std::map<int, TContour> candidates{{0, object({10, 10, 20, 20}, {0, 0, 0})}};
    setting.saveLearnDir = (dir / "missing").string();
    std::string why;
    EXPECT_FALSE(MRVN::SaveLearningImage(setting, frame, 1, candidates, &why));
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(dir / "missing"));

    setting.saveLearnDir = dir.string();
    setting.saveFileName = "learn_%d_%d.nosuchtype";
    // The pattern check looks at conversions and not at the extension, so an unknown image type
    // surfaces as an OpenCV exception even though no reason string was asked for.
    EXPECT_THROW(MRVN::SaveLearningImage(setting, frame, 1, candidates), cv::Exception);

    setting.saveFileName = "learn_%d_%d.png";
    candidates[0].binImage.release();  // no mask: an all-black image
    MRVN::SaveLearningImage(setting, frame, 1, candidates);
    cv::Mat image = cv::imread((dir / "learn_1_0.png").string(), cv::IMREAD_UNCHANGED);
    EXPECT_EQ(image.size(), cv::Size(20, 20));
    EXPECT_EQ(cv::countNonZero(image), 0);
    // Removed so that the final check for an empty folder speaks only about the box that reaches
    // past the frame.
    fs::remove(dir / "learn_1_0.png");

    // The right edge would be 110 against a width of 100, and the lower edge 90 against a height
    // of 80.
    candidates[0].rect = cv::Rect(90, 70, 20, 20);  // reaches past the frame
    EXPECT_THROW(MRVN::SaveLearningImage(setting, frame, 1, candidates), cv::Exception);
    EXPECT_TRUE(written().empty());
}

struct PatternCase {
    const char* pattern;
    bool accepted;
};

class IntFormatTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(IntFormatTest, OnlyIntegerConversions) {
    const PatternCase c = GetParam();
    std::string why;
    EXPECT_EQ(MRVN::CheckIntFormat(c.pattern, 2, &why), c.accepted);
    // A reason is given exactly when the pattern is refused; an accepted one leaves the string
    // empty.
    EXPECT_EQ(why.empty(), c.accepted);
}

// A doubled percent sign is literal text and does not count towards the limit of two. Leading
// zeros are flags and not part of the width, so %0999d passes with width 999 while %01000d fails
// with width 1000. Length modifiers, precision, star widths and positional arguments are refused
// even on integer conversions.
INSTANTIATE_TEST_SUITE_P(
    Patterns, IntFormatTest,
    ::testing::Values(PatternCase{"learn_%04d_%02d.png", true}, PatternCase{"fixed.png", true},
                      PatternCase{"100%%_%-3i_%x.png", true}, PatternCase{"%+05u%X.png", true},
                      PatternCase{"%o", true}, PatternCase{"%s.png", false},
                      PatternCase{"%n", false}, PatternCase{"%d%d%d", false},
                      PatternCase{"%ld.png", false}, PatternCase{"%*d.png", false},
                      PatternCase{"%1$d.png", false}, PatternCase{"%.3d.png", false},
                      PatternCase{"%f.png", false}, PatternCase{"%c.png", false},
                      PatternCase{"%p.png", false}, PatternCase{"trailing%", false},
                      PatternCase{"%04", false}, PatternCase{"%999d_%-100d.png", true},
                      PatternCase{"%1000d.png", false}, PatternCase{"%01000d.png", false}, PatternCase{"%0999d.png", true},
                      PatternCase{"%2147483647d_%02d.png", false}));

TEST(IntFormat, CountLimitFollowsTheCaller) {
    // The limit is an upper bound, so fewer conversions are fine, but a second one with a limit of
    // 1 would have no number to print.
    EXPECT_TRUE(MRVN::CheckIntFormat("sample_%04d.png", 1));
    EXPECT_FALSE(MRVN::CheckIntFormat("sample_%04d_%d.png", 1));
    EXPECT_TRUE(MRVN::CheckIntFormat("no conversion", 0));
}
