// The refined score's hole rule: the holes of a mask are measured at its own scale,
// and a candidate without the hole that a class's examples have does not take the
// class, while an object cut out as a hollow rim still takes its filled class.
#include <gtest/gtest.h>

#include <map>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "HoleFixtures.h"
#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/ShapeCode.h"
#include "recog/TBackGroundImage.h"

namespace {

using sample::Shape;

// A disc with two holes side by side.
cv::Mat twoHoles(int size) {
    cv::Mat m = holefix::Dot(size);
    cv::circle(m, {size / 4 + 2, size / 2}, size / 8, 0, cv::FILLED);
    cv::circle(m, {3 * size / 4 - 2, size / 2}, size / 8, 0, cv::FILLED);
    return m;
}

cv::Mat pinhole(int size) {
    cv::Mat m = holefix::Dot(size);
    m.at<uchar>(size / 2, size / 2) = 0;
    return m;
}

TEST(ShapeCodeHoles, CountedAndSizedAtTheMasksOwnScale) {
    struct Case {
        const char* what;
        cv::Mat mask;
        int holes;
        int shareLow, shareHigh;  // of the largest hole, in 1/1000
    };
    const Case cases[] = {
        {"filled dot", holefix::Dot(24), 0, 0, 0},
        {"large filled dot", holefix::Dot(90), 0, 0, 0},
        {"a one-pixel hole is noise", pinhole(40), 0, 0, 0},
        {"small hole, small disc", holefix::Ring(20, 0.25), 1, 30, 130},
        {"small hole, large disc", holefix::Ring(80, 0.25), 1, 45, 80},
        {"ring", holefix::Ring(40, 0.5), 1, 200, 300},
        {"thin ring", holefix::Ring(60, 0.7), 1, 430, 550},
        {"a dot in the hole leaves a hole", holefix::RingWithDot(48), 1, 200, 330},
        {"two holes", twoHoles(48), 2, 40, 90},
        {"hollow rim", holefix::RimOf(holefix::Dot(60), 2), 1, 800, 950},
    };
    for (const Case& c : cases) {
        const MRVN::TShapeCode code = MRVN::MakeShapeCode(c.mask);
        EXPECT_EQ(code.holes, c.holes) << c.what;
        EXPECT_GE(code.holeShare, c.shareLow) << c.what;
        EXPECT_LE(code.holeShare, c.shareHigh) << c.what;
    }
}

TEST(ShapeCodeHoles, ADotLosesToAHoledExampleButARimKeepsItsFilledOne) {
    const MRVN::TShapeCode dot = MRVN::MakeShapeCode(holefix::Dot(32));
    const MRVN::TShapeCode lens = MRVN::MakeShapeCode(holefix::Ring(32, 0.25));
    const MRVN::TShapeCode rim = MRVN::MakeShapeCode(holefix::RimOf(holefix::Dot(32), 2));
    // The grids barely tell the dot from the lens; the holes do.
    EXPECT_EQ(dot.silhouette, lens.silhouette);
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(dot, lens), 0.5);
    EXPECT_LT(MRVN::ShapeSimilarity(dot, lens), 0.5);
    EXPECT_GT(MRVN::ShapeSimilarity(lens, lens), 0.99);
    // A rim's inside is not seen: it is compared by its silhouette as before, and
    // an example without holes asks for none.
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(rim, dot), 1.0);
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(rim, lens), 1.0);
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(lens, dot), 1.0);
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(dot, dot), 1.0);
    // Holes of very different sizes, and fewer holes than the example.
    const MRVN::TShapeCode ring = MRVN::MakeShapeCode(holefix::Ring(32, 0.65));
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(lens, ring), 0.5);
    EXPECT_DOUBLE_EQ(MRVN::HoleAgreement(MRVN::MakeShapeCode(holefix::Ring(48, 0.25)),
                                         MRVN::MakeShapeCode(twoHoles(48))),
                     0.85);
}

// Two data sets on disk made by the fixture generator: rings (holes of 0.5 to 0.7 of
// the diameter), lenses (a disc with a hole of 0.25) and the sample data set's
// shapes, all at several sizes; the second one also has the sample's filled circles.
class HoleLabellingTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        std::vector<cv::Mat> rings, lenses;
        for (int size : {24, 32, 44, 56}) {
            for (double ratio : {0.5, 0.6, 0.7}) rings.push_back(holefix::Ring(size, ratio));
            for (double ratio : {0.22, 0.25, 0.3}) lenses.push_back(holefix::Ring(size, ratio));
        }
        for (bool withCircle : {false, true}) {
            MRVN::typLearnDataSet& d = withCircle ? withCircles : noCircles;
            d.name = withCircle ? "round" : "holed";
            d.directory = workDir() + "/" + d.name;
            d.recognitionMode = MRVN::RecognitionMode::Refined;
            const auto add = [&](const std::string& name, const std::vector<cv::Mat>& masks) {
                MRVN::typClassSetting cls;
                cls.name = name;
                d.classes.push_back(cls);
                holefix::WriteExamples(d.directory, name, masks);
            };
            const auto sampleExamples = [](Shape shape) {
                std::vector<cv::Mat> masks;
                for (int k = 0; k < sample::kExamplesPerClass; ++k)
                    masks.push_back(holefix::SampleShape(shape, k));
                return masks;
            };
            add("Unknown", sampleExamples(Shape::Unknown));
            add("Ring", rings);
            add("Lens", lenses);
            for (Shape s : {Shape::Square, Shape::Triangle, Shape::Star, Shape::Arrow})
                add(sample::classInfo(static_cast<int>(s)).name, sampleExamples(s));
            if (withCircle) add("Circle", sampleExamples(Shape::Circle));
        }
    }

    // The class a lone candidate of this mask takes, by name ("" for none).
    static std::string nameOf(MRVN::typLearnDataSet& d, const cv::Mat& mask) {
        std::map<int, TContour> candidates;
        TContour& c = candidates[0];
        c.valid = true;
        c.rect = cv::Rect(cv::Point(10, 10), mask.size());
        c.binImage = mask.clone();
        TBackGroundImage labeller;
        EXPECT_TRUE(labeller.SetDetectionClass(d, candidates));
        const int no = candidates[0].classNo;
        return no == 0 ? "" : d.classes[static_cast<std::size_t>(no)].name;
    }

    MRVN::typLearnDataSet noCircles, withCircles;
};

TEST_F(HoleLabellingTest, DotsTakeNoHoledClassRingsAndRimsKeepTheirs) {
    struct Case {
        std::string what;
        cv::Mat mask;
        std::string noCircleClass;  // "" for none
        std::string withCircleClass;
    };
    std::vector<Case> cases;
    // Without the hole rule every dot took Lens, with or without the filled circles.
    // The small ones match the sample's round clutter (Unknown) as well as a circle.
    for (int size : {20, 30, 44, 60})
        cases.push_back({"filled dot " + std::to_string(size), holefix::Dot(size), "",
                         size < 40 ? "" : "Circle"});
    cases.push_back({"ring 30 (0.5)", holefix::Ring(30, 0.5), "Ring", "Ring"});
    cases.push_back({"ring 48 (0.6)", holefix::Ring(48, 0.6), "Ring", "Ring"});
    cases.push_back({"ring 64 (0.55)", holefix::Ring(64, 0.55), "Ring", "Ring"});
    cases.push_back({"lens 36", holefix::Ring(36, 0.25), "Lens", "Lens"});
    cases.push_back({"lens 52", holefix::Ring(52, 0.27), "Lens", "Lens"});
    int k = sample::kExamplesPerClass;  // held out of the examples
    for (Shape s : {Shape::Square, Shape::Triangle, Shape::Star, Shape::Arrow}) {
        const std::string name = sample::classInfo(static_cast<int>(s)).name;
        const cv::Mat filled = holefix::SampleShape(s, k++);
        cases.push_back({name + " filled", filled, name, name});
        // A rim scores well below these near-alike filled examples, which are each
        // other's close neighbours: the class does not take it (as it takes no ring
        // or hollow square that merely has a filled class's outline).
        cases.push_back({name + " cut out as a rim", holefix::RimOf(filled, 2), "", ""});
    }
    MRVN::LoadLearnedData(noCircles, false);
    for (const Case& c : cases) EXPECT_EQ(nameOf(noCircles, c.mask), c.noCircleClass) << c.what;
    MRVN::LoadLearnedData(withCircles, false);
    for (const Case& c : cases)
        EXPECT_EQ(nameOf(withCircles, c.mask), c.withCircleClass) << c.what << ", with circles";
}

}  // namespace
