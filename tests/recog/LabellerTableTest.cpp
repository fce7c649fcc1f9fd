// The rules that the classic and the refined labeller share, one table run through
// both: ties, the minimum score as a floor, class 0 ("Unknown"), and which candidates
// are labelled at all. Where a mode's result differs by design (a tie in the refined
// mode fails its margin), the row says so per mode.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "common/LearnSupport.h"
#include "recog/ClassMap.h"
#include "recog/ClassicLabeller.h"
#include "recog/LearnedState.h"
#include "recog/RefinedData.h"
#include "recog/RefinedLabeller.h"
#include "recog/ShapeCode.h"

namespace {

constexpr int kSide = 45;

// Three shapes of one size, unlike each other.
enum class Shape { Cross, Disc, Frame };

cv::Mat draw(Shape shape) {
    cv::Mat m = cv::Mat::zeros(kSide, kSide, CV_8UC1);
    switch (shape) {
        case Shape::Cross:
            cv::rectangle(m, cv::Rect(kSide / 3, 0, kSide / 3, kSide), 255, cv::FILLED);
            cv::rectangle(m, cv::Rect(0, kSide / 3, kSide, kSide / 3), 255, cv::FILLED);
            break;
        case Shape::Disc:
            cv::circle(m, {kSide / 2, kSide / 2}, kSide / 2 - 1, 255, cv::FILLED);
            break;
        case Shape::Frame:
            cv::rectangle(m, cv::Rect(0, 0, kSide, kSide), 255, 4);
            break;
    }
    return m;
}

enum class Mode { Classic, Refined };

std::string modeName(Mode mode) { return mode == Mode::Classic ? "Classic" : "Refined"; }

// Where the minimum score of the data set lies, against the candidate's best score s
// (read in a first labelling with minimum 0).
enum class Floor { Zero, AtBest, JustAboveBest };

// A runner-up class that the row does not fix: any class other than the one given.
constexpr int kAnyOther = -2;

struct Row {
    const char* name;
    std::vector<Shape> classes;  // class k is taught from one example of classes[k]
    Shape candidate;
    Floor floor;
    int expectedClass[2];     // classic, refined
    int expectedRunnerUp[2];  // classic, refined
};

// Each class taught from one example, for the mode's labeller; class 0 included.
void teach(Mode mode, const std::vector<Shape>& classes, MRVN::typLearnDataSet& dataSet) {
    dataSet.classes.clear();
    for (std::size_t k = 0; k < classes.size(); ++k) {
        MRVN::typClassSetting c;
        c.name = "c" + std::to_string(k);
        dataSet.classes.push_back(c);
    }
    dataSet.recognitionMode =
        mode == Mode::Classic ? MRVN::RecognitionMode::Classic : MRVN::RecognitionMode::Refined;
    MRVN::TLearnedLock learned;
    learned->RefinedClasses.clear();
    for (std::size_t k = 0; k < classes.size(); ++k) {
        const int no = static_cast<int>(k);
        const cv::Mat example = draw(classes[k]);
        testsupport::TeachClass(no, {example});
        MRVN::TRefinedClass& refined = learned->RefinedClasses[no];
        refined.examples = {MRVN::MakeShapeCode(example)};
        MRVN::SummarizeRefinedClass(refined);
        // The data set's minimum is the floor under test, not the class's own.
        refined.minimumScore = 0.0;
    }
    MRVN::MakeSPClassMap(dataSet);
}

TContour candidateOf(Shape shape, int x) {
    TContour c;
    c.valid = true;
    c.rect = cv::Rect(x, 0, kSide, kSide);
    c.binImage = draw(shape);
    return c;
}

// Slot 0 is the candidate under test; slots 1 and 2 are never labelled: one not valid,
// one with a class already.
std::map<int, TContour> frameOf(Shape shape) {
    std::map<int, TContour> candidates;
    candidates[0] = candidateOf(shape, 0);
    candidates[1] = candidateOf(shape, 100);
    candidates[1].valid = false;
    candidates[1].score = -1.0;
    candidates[2] = candidateOf(shape, 200);
    candidates[2].classNo = 2;
    candidates[2].score = 0.25;
    candidates[2].runnerUpClass = 1;
    candidates[2].runnerUpScore = 0.125;
    return candidates;
}

class LabellerTable : public ::testing::TestWithParam<std::tuple<Row, Mode>> {
protected:
    std::unique_ptr<TLabeller> labellerOf(Mode mode) {
        if (mode == Mode::Classic) return std::make_unique<TClassicLabeller>();
        return std::make_unique<TRefinedLabeller>();
    }
    void label(TLabeller& labeller, const MRVN::typLearnDataSet& dataSet,
               std::map<int, TContour>& candidates) {
        MRVN::TLearnedLock learned;
        labeller.Label(dataSet, candidates, *learned);
    }
};

TEST_P(LabellerTable, SharedRules) {
    const auto& [row, mode] = GetParam();
    const int m = mode == Mode::Classic ? 0 : 1;
    MRVN::typLearnDataSet dataSet;
    teach(mode, row.classes, dataSet);
    const std::unique_ptr<TLabeller> labeller = labellerOf(mode);

    dataSet.minimumProbability = 0.0;
    std::map<int, TContour> probe = frameOf(row.candidate);
    label(*labeller, dataSet, probe);
    const double best = probe[0].score;
    if (row.floor == Floor::AtBest) dataSet.minimumProbability = best;
    if (row.floor == Floor::JustAboveBest) dataSet.minimumProbability = std::nextafter(best, 2.0);

    std::map<int, TContour> candidates = frameOf(row.candidate);
    label(*labeller, dataSet, candidates);
    const TContour& c = candidates[0];
    EXPECT_EQ(c.classNo, row.expectedClass[m]);
    EXPECT_EQ(c.score, best) << "the minimum changes the class, never the score";
    if (row.expectedRunnerUp[m] == kAnyOther) {
        EXPECT_GE(c.runnerUpClass, 0);
        EXPECT_NE(c.runnerUpClass, c.classNo);
    } else {
        EXPECT_EQ(c.runnerUpClass, row.expectedRunnerUp[m]);
    }
    if (c.runnerUpClass >= 0) {
        EXPECT_LE(c.runnerUpScore, c.score);
    } else {
        EXPECT_EQ(c.runnerUpScore, 0.0);
    }

    // The candidates that are not to be labelled keep what they had.
    EXPECT_EQ(candidates[1].classNo, 0);
    EXPECT_EQ(candidates[1].score, -1.0);
    EXPECT_EQ(candidates[1].runnerUpClass, -1);
    EXPECT_EQ(candidates[2].classNo, 2);
    EXPECT_EQ(candidates[2].score, 0.25);
    EXPECT_EQ(candidates[2].runnerUpClass, 1);
    EXPECT_EQ(candidates[2].runnerUpScore, 0.125);
}

// clang-format off
const Row kRows[] = {
    // The best class from the minimum on: a score equal to the minimum reaches it.
    {"BestScoreAtTheMinimum", {Shape::Frame, Shape::Cross, Shape::Disc}, Shape::Cross,
     Floor::AtBest, {1, 1}, {kAnyOther, kAnyOther}},
    {"NoMinimum", {Shape::Frame, Shape::Cross, Shape::Disc}, Shape::Cross, Floor::Zero,
     {1, 1}, {kAnyOther, kAnyOther}},
    // Below the minimum: class 0, and the class it missed becomes the runner-up.
    {"BestScoreJustBelowTheMinimum", {Shape::Frame, Shape::Cross, Shape::Disc},
     Shape::Cross, Floor::JustAboveBest, {0, 0}, {1, 1}},
    // Equal scores go to the higher class number. The classic labeller gives it and
    // names the lower one runner-up; in the refined one the tie misses the margin over
    // the best other class, so the candidate stays class 0 with the higher class as
    // its runner-up.
    {"TieGoesToTheHigherClass", {Shape::Frame, Shape::Cross, Shape::Cross}, Shape::Cross,
     Floor::Zero, {2, 0}, {1, 2}},
    // Class 0 takes part like any other class, and its winning gives class 0 whatever
    // the score.
    {"ClassZeroWins", {Shape::Cross, Shape::Disc, Shape::Frame}, Shape::Cross, Floor::Zero,
     {0, 0}, {kAnyOther, kAnyOther}},
    {"ClassZeroWinsAboveTheMinimum", {Shape::Cross, Shape::Disc, Shape::Frame}, Shape::Cross,
     Floor::AtBest, {0, 0}, {kAnyOther, kAnyOther}},
    // A data set without classes names nothing: class 0, score 0, no runner-up.
    {"NoClasses", {}, Shape::Cross, Floor::Zero, {0, 0}, {-1, -1}},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BothLabellers, LabellerTable,
                         ::testing::Combine(::testing::ValuesIn(kRows),
                                            ::testing::Values(Mode::Classic, Mode::Refined)),
                         [](const ::testing::TestParamInfo<LabellerTable::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    modeName(std::get<1>(info.param));
                         });

}  // namespace
