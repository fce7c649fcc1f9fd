#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"
#include "recog/RefinedLabeller.h"
#include "recog/ShapeCode.h"
#include "recog/TBackGroundImage.h"

namespace fs = std::filesystem;

namespace {

// A filled disc, or its outer rim of the given thickness (the same outline).
cv::Mat disc(int size, int thickness) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    cv::circle(m, {size / 2, size / 2}, size / 2 - 1, 255, cv::FILLED);
    if (thickness != cv::FILLED) {
        cv::Mat inner;
        cv::erode(m, inner, cv::Mat(), {-1, -1}, thickness);
        m.setTo(0, inner);
    }
    return m;
}

cv::Mat square(int w, int h, int thickness) {
    cv::Mat m = cv::Mat::zeros(h, w, CV_8UC1);
    cv::rectangle(m, cv::Rect(0, 0, w, h), 255, thickness);
    return m;
}

cv::Mat cross(int size) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    cv::rectangle(m, cv::Rect(size / 3, 0, size / 3, size), 255, cv::FILLED);
    cv::rectangle(m, cv::Rect(0, size / 3, size, size / 3), 255, cv::FILLED);
    return m;
}

TEST(ShapeCode, RimsAndFilledShapesShareTheirSilhouette) {
    struct Case {
        const char* what;
        cv::Mat rim;
        cv::Mat filled;
    };
    const Case cases[] = {
        {"thin ring, large disc", disc(120, 2), disc(120, cv::FILLED)},
        {"ring near the grid size", disc(36, 2), disc(36, cv::FILLED)},
        {"frame, wide", square(300, 90, 3), square(300, 90, cv::FILLED)},
    };
    for (const Case& c : cases) {
        const MRVN::TShapeCode rim = MRVN::MakeShapeCode(c.rim);
        const MRVN::TShapeCode filled = MRVN::MakeShapeCode(c.filled);
        EXPECT_EQ(rim.silhouette, filled.silhouette) << c.what;
        EXPECT_NE(rim.raw, filled.raw) << c.what;
        EXPECT_LT(rim.rawCount, filled.rawCount) << c.what;
        EXPECT_GT(MRVN::ShapeSimilarity(rim, filled), 0.65) << c.what;
    }
    // Different shapes stay apart.
    EXPECT_LT(MRVN::ShapeSimilarity(MRVN::MakeShapeCode(disc(60, cv::FILLED)),
                                    MRVN::MakeShapeCode(cross(60))),
              0.8);
}

TEST(ShapeCode, SmallAndEmptyMasks) {
    const MRVN::TShapeCode one = MRVN::MakeShapeCode(cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)));
    EXPECT_EQ(one.rawCount, 32 * 32);
    EXPECT_EQ(one.silhouetteCount, 32 * 32);
    // A 3 x 2 mask with one set pixel fills the cells of that pixel only.
    cv::Mat tiny = cv::Mat::zeros(2, 3, CV_8UC1);
    tiny.at<uchar>(0, 2) = 255;
    const MRVN::TShapeCode t = MRVN::MakeShapeCode(tiny);
    EXPECT_GT(t.rawCount, 0);
    EXPECT_LT(t.rawCount, 32 * 32 / 4);
    EXPECT_EQ(t.raw[0] & 1u, 0u);
    EXPECT_NE(t.raw[0] & (1u << 31), 0u);
    const MRVN::TShapeCode empty = MRVN::MakeShapeCode(cv::Mat());
    EXPECT_EQ(empty.width, 0);
    EXPECT_EQ(empty.rawCount, 0);
    EXPECT_DOUBLE_EQ(MRVN::ShapeSimilarity(one, one), 1.0);
}

class RefinedDataTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        dataSet.name = "shapes";
        dataSet.directory = workDir() + "/shapes";
        dataSet.recognitionMode = MRVN::RecognitionMode::Refined;
        for (const char* name : {"Unknown", "Ring", "Cross"}) {
            MRVN::typClassSetting cls;
            cls.name = name;
            dataSet.classes.push_back(cls);
            fs::create_directories(fs::path(dataSet.directory) / name);
        }
        // Rings and discs of 40 to 70 pixels; crosses of the same sizes; rejects are
        // thin bars.
        for (int k = 0; k < 4; ++k) {
            const int size = 40 + 10 * k;
            put("Ring", "rim" + std::to_string(k), disc(size, 3));
            put("Ring", "disc" + std::to_string(k), disc(size, cv::FILLED));
            put("Cross", "cross" + std::to_string(k), cross(size));
            put("Unknown", "bar" + std::to_string(k), square(size + 40, 6, cv::FILLED));
        }
    }
    void put(const std::string& cls, const std::string& name, const cv::Mat& image) {
        cv::imwrite((fs::path(dataSet.directory) / cls / (name + ".png")).string(), image);
    }
    std::string file(const std::string& cls) const {
        return MRVN::RefinedDataFilePath(dataSet, cls);
    }
    MRVN::typLearnDataSet dataSet;
};

TEST_F(RefinedDataTest, BuiltWithTheLearnedDataAndReadBackUnchanged) {
    MRVN::LoadLearnedData(dataSet, false);
    ASSERT_TRUE(fs::exists(file("Ring")));
    const MRVN::TRefinedClass built = MRVN::TLearnedLock()->RefinedClasses[1];
    EXPECT_EQ(built.examples.size(), 8u);
    EXPECT_EQ(built.minSide, 40);
    EXPECT_EQ(built.maxSide, 70);
    ASSERT_TRUE(MRVN::LoadClassRefinedData(dataSet, 1, "Ring", false));
    EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[1].examples, built.examples);
    EXPECT_DOUBLE_EQ(MRVN::TLearnedLock()->RefinedClasses[1].minimumScore, built.minimumScore);

    // The learned-data file of the classic mode is the same as without the refined
    // mode, and a classic data set gets no refined file.
    const fs::path classic = MRVN::LearnDataFilePath(dataSet, "Cross");
    ASSERT_TRUE(fs::exists(classic));
    MRVN::typLearnDataSet plain = dataSet;
    plain.directory = workDir() + "/plain";
    plain.recognitionMode = MRVN::RecognitionMode::Classic;
    fs::create_directories(plain.directory);
    fs::copy(fs::path(dataSet.directory) / "Cross", fs::path(plain.directory) / "Cross",
             fs::copy_options::recursive);
    fs::remove(fs::path(plain.directory) / "Cross" / "Cross.mrvn");
    fs::remove(fs::path(plain.directory) / "Cross" / "Cross.mrvx");
    ASSERT_TRUE(MRVN::LoadClassLearnData(plain, 2, "Cross", false));
    MRVN::LoadLearnedData(plain, false);
    EXPECT_FALSE(fs::exists(MRVN::RefinedDataFilePath(plain, "Cross")));
    std::ifstream a(classic, std::ios::binary), b(MRVN::LearnDataFilePath(plain, "Cross"),
                                                   std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}),
              std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_F(RefinedDataTest, MissingOrDamagedFilesAreRebuiltNeverFatal) {
    MRVN::LoadLearnedData(dataSet, false);
    const std::vector<MRVN::TShapeCode> good = MRVN::TLearnedLock()->RefinedClasses[2].examples;
    std::ifstream in(file("Cross"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    in.close();

    struct Damage {
        const char* what;
        std::string content;  // empty: the file is removed
    };
    std::string flipped = bytes;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x10);
    const Damage damages[] = {
        {"missing", ""},
        {"cut short", bytes.substr(0, bytes.size() / 2)},
        {"one bit flipped", flipped},
        {"not ours", "16384 lines of something else"},
    };
    for (const Damage& d : damages) {
        fs::remove(file("Cross"));
        if (!d.content.empty()) std::ofstream(file("Cross"), std::ios::binary) << d.content;
        MRVN::TLearnedLock()->RefinedClasses.clear();
        EXPECT_TRUE(MRVN::LoadClassRefinedData(dataSet, 2, "Cross", false)) << d.what;
        EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[2].examples, good) << d.what;
        std::ifstream again(file("Cross"), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes) << d.what;
    }
    // An unreadable example is skipped; a class without examples has no data.
    std::ofstream(fs::path(dataSet.directory) / "Cross" / "broken.png") << "not a picture";
    EXPECT_TRUE(MRVN::LoadClassRefinedData(dataSet, 2, "Cross", true));
    EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[2].examples, good);
    MRVN::typClassSetting empty;
    empty.name = "Empty";
    dataSet.classes.push_back(empty);
    EXPECT_FALSE(MRVN::LoadClassRefinedData(dataSet, 3, "Empty", false));
    EXPECT_TRUE(MRVN::TLearnedLock()->RefinedClasses[3].examples.empty());
}

TEST_F(RefinedDataTest, LabelsByShapeSizeRejectsAndOneLabelPerObject) {
    MRVN::LoadLearnedData(dataSet, false);
    const auto candidate = [](const cv::Mat& mask, cv::Point at) {
        TContour c;
        c.valid = true;
        c.rect = cv::Rect(at, mask.size());
        c.binImage = mask.clone();
        return c;
    };
    std::map<int, TContour> candidates;
    candidates[0] = candidate(disc(55, 2), {0, 0});           // a rim of a size between examples
    candidates[1] = candidate(cross(45), {100, 0});           // a cross
    candidates[2] = candidate(disc(12, cv::FILLED), {200, 0});  // text-sized: no class fits
    candidates[3] = candidate(square(90, 7, cv::FILLED), {300, 0});  // like a reject
    candidates[4] = candidate(disc(50, cv::FILLED), {2, 2});  // the rim's filling, same object
    candidates[5] = candidate(cross(45), {400, 0});
    candidates[5].valid = false;
    candidates[6] = candidate(cross(45), {500, 0});
    candidates[6].classNo = 2;
    candidates[6].score = 0.25;

    TBackGroundImage labeller;
    ASSERT_TRUE(labeller.SetDetectionClass(dataSet, candidates));
    const double margin = TRefinedLabeller().tuning.margin;
    const bool rimKept = candidates[0].classNo == 1;
    EXPECT_NE(rimKept, candidates[4].classNo == 1) << "exactly one label for the ring";
    EXPECT_EQ(candidates[rimKept ? 4 : 0].classNo, 0);
    EXPECT_GE(candidates[rimKept ? 0 : 4].score, candidates[rimKept ? 4 : 0].score);
    EXPECT_EQ(candidates[1].classNo, 2);
    EXPECT_GT(candidates[1].score, 0.8);
    EXPECT_NE(candidates[1].runnerUpClass, 2);
    EXPECT_GE(candidates[1].runnerUpClass, 0);
    EXPECT_LE(candidates[1].runnerUpScore, candidates[1].score - margin);
    // The ring's second label was taken back: its runner-up is the class it lost.
    EXPECT_EQ(candidates[rimKept ? 4 : 0].runnerUpClass, 1);
    EXPECT_EQ(candidates[2].classNo, 0);
    EXPECT_DOUBLE_EQ(candidates[2].score, 0.0);
    EXPECT_EQ(candidates[2].runnerUpClass, -1);  // no class took part
    EXPECT_EQ(candidates[3].classNo, 0);
    EXPECT_EQ(candidates[5].classNo, 0);   // not valid: untouched
    EXPECT_EQ(candidates[6].classNo, 2);   // already labelled: untouched
    EXPECT_DOUBLE_EQ(candidates[6].score, 0.25);
}

// A file of the first version (the same without the holes and the looks) is not
// damaged: it is rebuilt from the examples with a line that says so, and written in
// the new one.
TEST_F(RefinedDataTest, AFileOfTheOlderVersionIsRebuilt) {
    MRVN::LoadLearnedData(dataSet, false);
    const std::vector<MRVN::TShapeCode> good = MRVN::TLearnedLock()->RefinedClasses[1].examples;
    std::ifstream in(file("Ring"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    in.close();
    ASSERT_EQ(bytes.substr(4, 4), std::string("\x03\0\0\0", 4));

    std::string older;
    const auto put = [&older](std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) older.push_back(static_cast<char>(value >> (8 * i)));
    };
    older = "MRVX";
    put(1, 4);
    put(good.size(), 4);
    for (const MRVN::TShapeCode& code : good) {
        put(code.width, 2);
        put(code.height, 2);
        for (std::uint32_t row : code.raw) put(row, 4);
        for (std::uint32_t row : code.silhouette) put(row, 4);
    }
    std::uint64_t hash = 1469598103934665603ULL;
    for (char ch : older) hash = (hash ^ static_cast<unsigned char>(ch)) * 1099511628211ULL;
    put(hash, 8);
    std::ofstream(file("Ring"), std::ios::binary | std::ios::trunc) << older;

    DebugCapture debug;
    ASSERT_TRUE(MRVN::LoadClassRefinedData(dataSet, 1, "Ring", false));
    EXPECT_TRUE(debug.contains("is of an older version; rebuilt from the examples"));
    EXPECT_FALSE(debug.contains("damaged"));
    EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[1].examples, good);
    std::ifstream again(file("Ring"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), bytes);
}

// Data sets the labelling must survive: no classes at all, and a class without
// examples that would win a tie of zero scores.
TEST_F(RefinedDataTest, DegenerateDataSetsLabelNothingAndNeverCrash) {
    std::map<int, TContour> candidates;
    candidates[0].valid = true;
    candidates[0].rect = cv::Rect(0, 0, 45, 45);
    candidates[0].binImage = cross(45);
    TBackGroundImage labeller;

    MRVN::typLearnDataSet none = dataSet;
    none.classes.clear();
    MRVN::TLearnedLock()->RefinedClasses.clear();
    ASSERT_TRUE(labeller.SetDetectionClass(none, candidates));
    EXPECT_EQ(candidates[0].classNo, 0);
    EXPECT_DOUBLE_EQ(candidates[0].score, 0.0);

    // A candidate unlike any example (all scores 0) with an empty last class, which
    // takes part in nothing and so can win nothing.
    MRVN::LoadLearnedData(dataSet, false);
    MRVN::typLearnDataSet withEmpty = dataSet;
    MRVN::typClassSetting empty;
    empty.name = "Empty";
    withEmpty.classes.push_back(empty);
    MRVN::TLearnedLock()->RefinedClasses[3] = MRVN::TRefinedClass{};
    MRVN::TLearnedLock()->RefinedClasses[0] = MRVN::TRefinedClass{};  // no rejects either
    cv::Mat corner = cv::Mat::zeros(45, 45, CV_8UC1);
    corner(cv::Rect(0, 40, 5, 5)).setTo(255);
    candidates[0].binImage = corner;
    ASSERT_TRUE(labeller.SetDetectionClass(withEmpty, candidates));
    EXPECT_EQ(candidates[0].classNo, 0);
}

// Only a regular file is read as refined data: a FIFO in its place would block the
// run start; it is treated as damaged and the data built from the examples.
TEST_F(RefinedDataTest, AFifoInPlaceOfTheFileIsNotOpened) {
    fs::create_directories(fs::path(dataSet.directory) / "Ring");
    ASSERT_EQ(mkfifo(file("Ring").c_str(), 0600), 0);
    EXPECT_TRUE(MRVN::LoadClassRefinedData(dataSet, 1, "Ring", false));
    EXPECT_EQ(MRVN::TLearnedLock()->RefinedClasses[1].examples.size(), 8u);
    EXPECT_TRUE(fs::is_regular_file(file("Ring")));
    // A name read from the store that leads elsewhere is refused.
    EXPECT_FALSE(MRVN::LoadClassRefinedData(dataSet, 1, "../Ring", true));
}

}  // namespace
