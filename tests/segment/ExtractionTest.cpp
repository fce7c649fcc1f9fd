#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "segment/SegmentFixtures.h"
#include "segment/ThresholdTh.h"

namespace {

using ContourMap = ThresholdTh::ContourMap;

// Light frame with dark squares.
cv::Mat squares(const std::vector<cv::Rect>& boxes, uchar object = 40) {
    cv::Mat grey(80, 120, CV_8U, cv::Scalar(200));
    for (const cv::Rect& b : boxes) grey(b).setTo(object);
    return grey;
}

// A segmented object drawn directly: done and valid, with box and pixels.
TContour object(const cv::Rect& rect, const cv::Mat& pixels, const cv::Rect& labelRect) {
    TContour c;
    c.labelRect = labelRect;
    c.done = true;
    c.valid = true;
    c.rect = rect;
    c.binImage = pixels.clone();
    return c;
}

TContour filled(const cv::Rect& rect, int labelX) {
    return object(rect, cv::Mat(rect.size(), CV_8U, cv::Scalar(255)), cv::Rect(labelX, 0, 1, 1));
}

}  // namespace

class Extraction : public SegmentTest {
protected:
    // Runs both steps of one frame; the edge image is made from grey.
    ContourMap segment(ThresholdTh& th, const cv::Mat& grey) {
        ContourMap contours;
        cv::Mat edges = cannyEdges(grey);
        int level = 0;
        EXPECT_TRUE(th.nsThreshold(grey, cv::Mat(), edges, contours, level));
        return contours;
    }
    // Merging alone: the map holds objects that are already done.
    void merge(ThresholdTh& th, ContourMap& contours) {
        const cv::Mat grey(60, 80, CV_8U, cv::Scalar(0));
        const cv::Mat edges = cv::Mat::zeros(60, 80, CV_8U);
        cv::Mat unused;
        EXPECT_TRUE(th.calcThreshold2(contours, edges, unused, grey));
    }
};

TEST_F(Extraction, NoEdgesGiveAnEmptyMap) {
    auto th = makeThread();
    cv::Mat edges = cv::Mat::zeros(40, 60, CV_8U);
    cv::Mat grey(40, 60, CV_8U, cv::Scalar(100));
    cv::Mat labels;
    ContourMap contours;
    contours[3] = TContour();  // cleared first
    int level = 0;
    EXPECT_TRUE(th->make_contour_list(cv::Mat(), edges, grey, labels, contours, level));
    EXPECT_TRUE(contours.empty());
    EXPECT_EQ(level, 0);
}

TEST_F(Extraction, SlotsFollowTheBoxOrderAndLaterBoxesOverwriteTheEdgeImage) {
    auto th = makeThread();
    cv::Mat edges = cv::Mat::zeros(60, 40, CV_8U);
    auto put = [&](int x, int y) { edges.at<uchar>(y, x) = 255; };
    put(20, 0);                                      // (20, 0, 1, 1), labelled first
    put(5, 10), put(5, 11), put(6, 10);              // (5, 10, 2, 2)
    edges.row(10).colRange(8, 15).setTo(255);        // with the next two:
    edges.col(14).rowRange(10, 20).setTo(255);       //   (5, 10, 10, 10)
    edges.row(19).colRange(5, 15).setTo(255);
    edges.row(30).colRange(5, 9).setTo(255);         // (5, 30, 4, 1)
    edges.row(40).colRange(2, 5).setTo(255);         // (2, 40, 3, 1)
    const cv::Mat grey(60, 40, CV_8U, cv::Scalar(100));
    cv::Mat labels;
    ContourMap contours;
    int level = 0;
    ASSERT_TRUE(th->make_contour_list(cv::Mat(), edges, grey, labels, contours, level));

    const std::vector<cv::Rect> expected = {cv::Rect(2, 40, 3, 1), cv::Rect(5, 10, 2, 2),
                                            cv::Rect(5, 10, 10, 10), cv::Rect(5, 30, 4, 1),
                                            cv::Rect(20, 0, 1, 1)};
    ASSERT_EQ(contours.size(), expected.size());
    for (int slot = 0; slot < static_cast<int>(expected.size()); ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(contours.at(slot).labelRect, expected[slot]);
        EXPECT_FALSE(contours.at(slot).done);
        EXPECT_EQ(cv::countNonZero(contours.at(slot).labelMask),
                  cv::countNonZero(labels(expected[slot]) != 0) -
                      (slot == 2 ? 3 : 0));  // the small component lies inside slot 2's box
    }
    // Slot 2's box came after slot 1's: inside it only its own pixels remain.
    EXPECT_EQ(edges.at<uchar>(10, 5), 0);
    EXPECT_EQ(edges.at<uchar>(11, 5), 0);
    EXPECT_EQ(edges.at<uchar>(19, 5), 255);
}

TEST(LabelBoxes, IdenticalBoxesKeepTheHigherLabelAndSmallBoxesAreSkipped) {
    // Two separate 8-connected components never share a box in one labelling (their
    // paths across the box would touch), so the rule is shown on statistics rows.
    const cv::Mat stats = (cv::Mat_<int>(5, 5) << 0, 0, 50, 50, 2000,  // background
                           4, 4, 6, 6, 10,                             // label 1
                           4, 4, 6, 6, 12,                             // label 2, same box
                           1, 1, 1, 1, 1,                              // label 3, 1 x 1
                           30, 2, 2, 2, 4);                            // label 4, 2 x 2
    const auto all = labelBoxesFromStats(stats, 1.0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(ContourBoxKey(4, 4, 6, 6)), 2);
    EXPECT_EQ(all.begin()->second, 3);  // (1, 1, 1, 1) comes first
    const auto large = labelBoxesFromStats(stats, 4.0);
    EXPECT_EQ(large.size(), 2u);
    EXPECT_FALSE(large.count(ContourBoxKey(1, 1, 1, 1)));
}

TEST_F(Extraction, LabelMaskViewIsClearedInPlace) {
    auto th = makeThread();
    cv::Mat labels = cv::Mat::zeros(10, 10, CV_32S);
    labels(cv::Rect(2, 2, 3, 3)).setTo(7);
    labels.at<int>(3, 3) = 8;
    cv::Mat image(10, 10, CV_8U, cv::Scalar(99));
    cv::Mat view = image(cv::Rect(1, 1, 5, 5));
    ASSERT_TRUE(th->setBinarizeFromLabeling(labels, 7, cv::Rect(1, 1, 5, 5), view));
    EXPECT_EQ(view.data, image.data + image.step * 1 + 1);  // still the same pixels
    EXPECT_EQ(cv::countNonZero(image(cv::Rect(1, 1, 5, 5))), 8);
    EXPECT_EQ(image.at<uchar>(3, 3), 0);
    EXPECT_EQ(image.at<uchar>(2, 2), 255);
    EXPECT_EQ(image.at<uchar>(0, 0), 99);  // outside the box untouched

    cv::Mat fresh;
    ASSERT_TRUE(th->setBinarizeFromLabeling(labels, 8, cv::Rect(3, 3, 1, 2), fresh));
    EXPECT_EQ(fresh.size(), cv::Size(1, 2));
    EXPECT_EQ(fresh.at<uchar>(0, 0), 255);
    EXPECT_EQ(fresh.at<uchar>(1, 0), 0);
}

TEST_F(Extraction, MoreThan512ComponentsFillTheSlotsAndReportIt) {
    auto th = makeThread();
    cv::Mat edges = cv::Mat::zeros(40, 60, CV_8U);
    for (int y = 0; y < 40; y += 2)
        for (int x = 0; x < 60; x += 2) edges.at<uchar>(y, x) = 255;  // 600 single pixels
    const cv::Mat grey(40, 60, CV_8U, cv::Scalar(100));
    cv::Mat labels;
    ContourMap contours;
    int level = 0;
    EXPECT_FALSE(th->make_contour_list(cv::Mat(), edges, grey, labels, contours, level));
    ASSERT_EQ(contours.size(), 512u);
    // Box order is column-major here: x first, then y; slot 511 is the 512th of them.
    EXPECT_EQ(contours.at(511).labelRect, cv::Rect(2 * (511 / 20), 2 * (511 % 20), 1, 1));
    EXPECT_EQ(level, 1);
}

TEST_F(Extraction, DarkSquareBecomesOneValidObject) {
    auto th = makeThread();
    const cv::Rect square(30, 20, 14, 14);
    ContourMap contours = segment(*th, squares({square}));
    ASSERT_EQ(contours.size(), 1u);
    const TContour& c = contours.at(0);
    EXPECT_TRUE(c.done);
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.rect, square);
    EXPECT_EQ(cv::countNonZero(c.binImage), square.area());
}

TEST_F(Extraction, SlotsBeyondTheWorkersAreNeverBinarized) {
    auto th = makeThread([](MRVN::typInputSetting& s) { s.maxObjDetectThread = 2; });
    const cv::Mat grey = squares({cv::Rect(10, 10, 10, 10), cv::Rect(40, 10, 10, 10),
                                  cv::Rect(70, 10, 10, 10)});
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        ContourMap contours = segment(*th, grey);
        ASSERT_EQ(contours.size(), 3u);
        EXPECT_TRUE(contours.at(0).valid);
        EXPECT_TRUE(contours.at(1).valid);
        EXPECT_TRUE(contours.at(2).done);
        EXPECT_FALSE(contours.at(2).valid);
        EXPECT_TRUE(contours.at(2).rect.empty());
        EXPECT_TRUE(contours.at(2).binImage.empty());
    }
}

// A box spanning the whole frame width is no object; one pixel narrower it is.
class FullWidth : public Extraction, public ::testing::WithParamInterface<int> {};

TEST_P(FullWidth, BandAcrossTheFrame) {
    const int cols = 100;
    const int width = GetParam();
    auto th = makeThread();
    cv::Mat grey(60, cols, CV_8U, cv::Scalar(200));
    const cv::Rect band(0, 20, width, 4);
    grey(band).setTo(40);
    cv::Mat edges = cv::Mat::zeros(60, cols, CV_8U);
    cv::rectangle(edges, band, cv::Scalar(255), 1);  // the band's own outline
    ContourMap contours;
    int level = 0;
    ASSERT_TRUE(th->nsThreshold(grey, cv::Mat(), edges, contours, level));
    ASSERT_EQ(contours.size(), 1u);
    EXPECT_EQ(contours.at(0).rect, band);  // binarized either way
    EXPECT_EQ(contours.at(0).valid, width < cols);
}

INSTANTIATE_TEST_SUITE_P(Extraction, FullWidth, ::testing::Values(100, 99));

TEST_F(Extraction, ChainMergeGrowsTheFirstObject) {
    // 0 shares pixels with 1, 1 with 2, 0 not with 2: 0 absorbs 1 and, grown, 2.
    auto th = makeThread();
    ContourMap contours;
    contours[0] = filled(cv::Rect(10, 10, 10, 10), 0);
    contours[1] = filled(cv::Rect(18, 12, 10, 10), 1);
    contours[2] = filled(cv::Rect(26, 14, 10, 10), 2);
    merge(*th, contours);
    EXPECT_TRUE(contours.at(0).valid);
    EXPECT_FALSE(contours.at(1).valid);
    EXPECT_FALSE(contours.at(2).valid);
    EXPECT_EQ(contours.at(0).rect, cv::Rect(10, 10, 26, 14));
    EXPECT_EQ(contours.at(0).binImage.size(), cv::Size(26, 14));
    EXPECT_EQ(cv::countNonZero(contours.at(0).binImage), 300 - 2 * 2 * 8);
}

TEST_F(Extraction, MergingIsASinglePass) {
    // 2 shares pixels with 0 and with 1; 0 and 1 share none and their boxes are apart:
    // 0 absorbs 2 and then overlaps 1, but 1 was compared with 0 before that.
    auto th = makeThread();
    ContourMap contours;
    contours[0] = filled(cv::Rect(10, 10, 10, 10), 0);
    contours[1] = filled(cv::Rect(30, 10, 10, 10), 1);
    contours[2] = filled(cv::Rect(18, 10, 14, 10), 2);
    merge(*th, contours);
    EXPECT_TRUE(contours.at(0).valid);
    EXPECT_TRUE(contours.at(1).valid);
    EXPECT_FALSE(contours.at(2).valid);
    EXPECT_EQ(contours.at(0).rect, cv::Rect(10, 10, 22, 10));
    EXPECT_EQ(contours.at(1).rect, cv::Rect(30, 10, 10, 10));
}

TEST_F(Extraction, OverlappingBoxesWithoutSharedPixelsAreBothKept) {
    auto th = makeThread();
    cv::Mat a = cv::Mat::zeros(10, 10, CV_8U);  // top row and left column
    a.row(0).setTo(255);
    a.col(0).setTo(255);
    cv::Mat b = cv::Mat::zeros(10, 10, CV_8U);  // bottom row and right column
    b.row(9).setTo(255);
    b.col(9).setTo(255);
    ContourMap contours;
    contours[0] = object(cv::Rect(10, 10, 10, 10), a, cv::Rect(0, 0, 1, 1));
    contours[1] = object(cv::Rect(15, 15, 10, 10), b, cv::Rect(1, 0, 1, 1));
    merge(*th, contours);
    EXPECT_TRUE(contours.at(0).valid);
    EXPECT_TRUE(contours.at(1).valid);
    EXPECT_EQ(contours.at(0).rect, cv::Rect(10, 10, 10, 10));
    EXPECT_EQ(cv::countNonZero(contours.at(0).binImage), 19);
}

// The cache keeps a box for reuse until the aging pass of its sixth frame after storing.
class Cache : public Extraction, public ::testing::WithParamInterface<int> {};

TEST_P(Cache, BoxReturnsAfterAGap) {
    const int returnsIn = GetParam();  // frame t + returnsIn
    auto th = makeThread();
    const cv::Rect square(30, 20, 14, 14);
    const cv::Mat frameT = squares({square}, 40);
    const cv::Mat blank = squares({});
    // The returning square is lighter: a reused candidate still carries frame t's samples.
    const cv::Mat later = squares({square}, 70);

    ContourMap first = segment(*th, frameT);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first.at(0).valid);
    for (int t = 1; t < returnsIn; ++t) EXPECT_TRUE(segment(*th, blank).empty());

    cv::Mat edges = cannyEdges(later);
    cv::Mat labels, unused;
    ContourMap contours;
    int level = 0;
    ASSERT_TRUE(th->make_contour_list(cv::Mat(), edges, later, labels, contours, level));
    ASSERT_EQ(contours.size(), 1u);
    const TContour& c = contours.at(0);
    ASSERT_EQ(c.labelRect, first.at(0).labelRect);
    const bool reused = returnsIn <= 6;
    EXPECT_EQ(c.done, reused);
    EXPECT_EQ(c.valid, reused);
    EXPECT_EQ(c.innerSamples == first.at(0).innerSamples, reused);
    ASSERT_TRUE(th->calcThreshold2(contours, edges, unused, later));
    EXPECT_TRUE(contours.at(0).valid);
    EXPECT_EQ(contours.at(0).rect, square);
}

INSTANTIATE_TEST_SUITE_P(Extraction, Cache, ::testing::Values(1, 6, 7));

// Smoothing control with a label-count limit of 4: a cluttered frame has 6 labels
// (background included), calm frames 2, 3 or 4.
class Smoothing : public Extraction {
protected:
    void SetUp() override {
        Extraction::SetUp();
        th = makeThread([](MRVN::typInputSetting& s) { s.maxObjDetectThread = 4; });
    }
    void frames(int labelCount, int count) {
        cv::Mat edges = cv::Mat::zeros(12, 12, CV_8U);
        for (int i = 0; i < labelCount - 1; ++i) edges.at<uchar>(1, 1 + 2 * i) = 255;
        const cv::Mat grey(12, 12, CV_8U, cv::Scalar(100));
        for (int i = 0; i < count; ++i) {
            cv::Mat e = edges.clone(), labels;
            ContourMap contours;
            th->make_contour_list(cv::Mat(), e, grey, labels, contours, level);
        }
    }
    std::unique_ptr<ThresholdTh> th;
    int level = 0;
};

TEST_F(Smoothing, RisesPerClutteredFrameAndFallsOnThe121stCalmFrame) {
    frames(6, 3);
    EXPECT_EQ(level, 3);
    frames(2, 120);
    EXPECT_EQ(level, 3);
    frames(2, 1);
    EXPECT_EQ(level, 2);
    frames(2, 119);
    EXPECT_EQ(level, 2);
    frames(2, 1);
    EXPECT_EQ(level, 1);
    frames(2, 240);
    EXPECT_EQ(level, 0);
    frames(2, 240);
    EXPECT_EQ(level, 0);  // never below 0
}

TEST_F(Smoothing, AClutteredFrameRestartsTheCalmRun) {
    frames(6, 1);
    frames(2, 119);
    frames(6, 1);
    frames(2, 119);
    EXPECT_EQ(level, 2);
    frames(2, 1);
    EXPECT_EQ(level, 2);  // 120th calm frame: counted, not yet checked
    frames(2, 1);
    EXPECT_EQ(level, 1);
}

TEST_F(Smoothing, FallsOnlyBelowThreeQuartersOfTheLimit) {
    frames(6, 1);
    frames(4, 121);  // at the limit: calm, but 4 / 4 is not below 0.75
    EXPECT_EQ(level, 1);
    frames(3, 120);  // 3 / 4 = 0.75 exactly
    EXPECT_EQ(level, 1);
    frames(2, 120);
    EXPECT_EQ(level, 0);
}
