#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "common/Wait.h"
#include "platform/MessagePump.h"
#include "segment/SegmentFixtures.h"
#include "segment/binarize_th.h"

namespace {

constexpr uchar kLight = 200;
constexpr uchar kDark = 40;

// An L-shaped object of grey `object` on a field of grey `field`, and the object mask.
struct Scene {
    cv::Mat grey;
    cv::Mat mask;
    cv::Rect box;
};

Scene lShape(uchar field, uchar object) {
    Scene s;
    s.grey = cv::Mat(60, 80, CV_8U, cv::Scalar(field));
    s.mask = cv::Mat::zeros(60, 80, CV_8U);
    cv::rectangle(s.mask, cv::Rect(20, 15, 8, 24), cv::Scalar(255), cv::FILLED);
    cv::rectangle(s.mask, cv::Rect(20, 31, 22, 8), cv::Scalar(255), cv::FILLED);
    s.grey.setTo(object, s.mask);
    s.box = cv::Rect(20, 15, 22, 24);
    return s;
}

// The object's own outline: its pixels with a 4-neighbour outside it.
cv::Mat innerOutline(const cv::Mat& mask) {
    cv::Mat eroded;
    cv::erode(mask, eroded, cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3)));
    return mask - eroded;
}

// A candidate made of the component in `edges` inside box, as the candidate list does.
TContour candidateOf(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& box) {
    TContour c;
    EXPECT_TRUE(c.init(edges, box, grey, edges(box)));
    return c;
}

}  // namespace

TEST(Binarize, DarkObjectIsCutOutWithItsExactBoxAndPixels) {
    const Scene s = lShape(kLight, kDark);
    const cv::Mat edges = innerOutline(s.mask);
    TContour c = candidateOf(s.grey, edges, s.box);
    binarize_th w(true);
    cv::Mat dst;
    cv::Rect out;
    ASSERT_TRUE(w.binarizeFromContours(s.grey, edges, s.box, dst, out, c));
    EXPECT_EQ(c.rect, s.box);
    EXPECT_EQ(differingPixels(c.binImage, s.mask(s.box)), 0);
    EXPECT_EQ(out, s.box);
    EXPECT_EQ(cv::countNonZero(dst), cv::countNonZero(s.mask));
}

TEST(Binarize, FlatBrightObjectOnDarkFieldFallsThroughToTheBrightThreshold) {
    // The dark threshold selects the field, which runs off the frame's top and left edges
    // without an edge and is rejected; the bright threshold then cuts out the object,
    // whose pixels sit exactly at that threshold.
    const Scene s = lShape(kDark, kLight);
    const cv::Mat edges = innerOutline(s.mask);
    TContour c = candidateOf(s.grey, edges, s.box);
    int dark = -1, bright = -1;
    ASSERT_TRUE(c.get_threshold(0.85, &dark, &bright));
    ASSERT_GE(dark, kDark);
    ASSERT_EQ(bright, kLight);

    binarize_th w(true);
    cv::Mat dst;
    cv::Rect out;
    ASSERT_TRUE(w.binarizeFromContours(s.grey, edges, s.box, dst, out, c));
    EXPECT_EQ(c.rect, s.box);
    EXPECT_EQ(differingPixels(c.binImage, s.mask(s.box)), 0);
}

TEST(Binarize, FlatSquaresThroughEdgeDetectionInBothPolarities) {
    for (const bool brightObject : {false, true}) {
        SCOPED_TRACE(brightObject ? "light square on dark" : "dark square on light");
        cv::Mat grey(60, 80, CV_8U, cv::Scalar(brightObject ? kDark : kLight));
        const cv::Rect square(30, 20, 14, 14);
        grey(square).setTo(brightObject ? kLight : kDark);
        cv::Mat edges = cannyEdges(grey);
        cv::Mat labels, stats, centroids;
        ASSERT_EQ(cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S),
                  2);
        const cv::Rect box(stats.at<int>(1, cv::CC_STAT_LEFT), stats.at<int>(1, cv::CC_STAT_TOP),
                           stats.at<int>(1, cv::CC_STAT_WIDTH),
                           stats.at<int>(1, cv::CC_STAT_HEIGHT));
        TContour c = candidateOf(grey, edges, box);
        binarize_th w(true);
        cv::Mat dst;
        cv::Rect out;
        ASSERT_TRUE(w.binarizeFromContours(grey, edges, box, dst, out, c));
        EXPECT_EQ(c.rect, square);
        EXPECT_EQ(cv::countNonZero(c.binImage), square.area());
    }
}

TEST(Binarize, NoThresholdOrNoSeedFails) {
    const Scene s = lShape(kLight, kDark);
    const cv::Mat edges = innerOutline(s.mask);
    binarize_th w(true);
    cv::Mat dst;
    cv::Rect out;

    // One sample each: both thresholds -1.
    TContour single;
    single.labelRect = s.box;
    single.labelMask = edges(s.box).clone();
    single.innerSamples = {kDark};
    single.outerSamples = {kLight};
    EXPECT_FALSE(w.binarizeFromContours(s.grey, edges, s.box, dst, out, single));
    EXPECT_TRUE(single.rect.empty());
    EXPECT_TRUE(single.binImage.empty());

    // Empty samples.
    TContour none;
    none.labelMask = edges(s.box).clone();
    EXPECT_FALSE(w.binarizeFromContours(s.grey, edges, s.box, dst, out, none));

    // A thresholded frame in which no edge pixel of the box is set gives no object.
    TContour c = candidateOf(s.grey, edges, s.box);
    w.setRequiredData(s.grey, edges, 0, c);
    cv::Mat bin = cv::Mat::zeros(s.grey.size(), CV_8U);
    bin.setTo(255, s.mask == 0);
    EXPECT_FALSE(w.set_dst_mat(bin, edges, s.box, dst, out));
}

TEST(Binarize, SecondSeedTurnsTheComponentsOwnEdgePixelsIntoObject) {
    // Two dark blobs joined only by the component's edge pixels: the first seed fills
    // one blob, the second (in the other blob) paints the whole component.
    cv::Mat grey(40, 60, CV_8U, cv::Scalar(kLight));
    grey(cv::Rect(10, 10, 6, 6)).setTo(kDark);
    grey(cv::Rect(30, 10, 6, 6)).setTo(kDark);
    cv::Mat edges = cv::Mat::zeros(grey.size(), CV_8U);
    edges.row(12).colRange(12, 34).setTo(255);  // runs through both blobs and the gap
    const cv::Rect box(12, 12, 22, 1);
    TContour c;
    c.labelRect = box;
    c.labelMask = edges(box).clone();
    binarize_th w(true);
    w.setRequiredData(grey, edges, 0, c);
    cv::Mat bin;
    cv::threshold(grey, bin, kDark, 255.0, cv::THRESH_BINARY_INV);
    cv::Mat dst;
    cv::Rect out;
    ASSERT_TRUE(w.set_dst_mat(bin, edges, box, dst, out));
    // The second seed lies on the painted component itself, so its own blob is not
    // filled: the first blob, the gap's edge pixels and the edge pixels in blob two.
    EXPECT_EQ(out, cv::Rect(10, 10, 24, 6));
    EXPECT_EQ(cv::countNonZero(dst), 36 + 14 + 4);
}

// A region of `rows` x `cols` object pixels whose only edge is the side facing the
// frame's interior; the region lies against the frame border named by the case.
struct BorderCase {
    const char* name;
    cv::Rect region;
    cv::Rect edgeLine;
    bool accepted;
};
class BorderRegion : public ::testing::TestWithParam<BorderCase> {};

TEST_P(BorderRegion, CutOffByTopOrLeftIsRejectedRightOrBottomIsAccepted) {
    const BorderCase& k = GetParam();
    const cv::Size frame(300, 60);
    cv::Mat bin = cv::Mat::zeros(frame, CV_8U);
    bin(k.region).setTo(255);
    cv::Mat edges = cv::Mat::zeros(frame, CV_8U);
    edges(k.edgeLine).setTo(255);
    TContour c;
    c.labelRect = k.edgeLine;
    c.labelMask = edges(k.edgeLine).clone();
    binarize_th w(true);
    w.setRequiredData(bin, edges, 0, c);
    cv::Mat dst;
    cv::Rect out;
    EXPECT_EQ(w.set_dst_mat(bin, edges, k.edgeLine, dst, out), k.accepted);
    if (k.accepted) {
        EXPECT_EQ(out, k.region);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Binarize, BorderRegion,
    ::testing::Values(
        BorderCase{"top", cv::Rect(20, 0, 260, 20), cv::Rect(20, 19, 260, 1), false},
        BorderCase{"left", cv::Rect(0, 10, 30, 40), cv::Rect(29, 10, 1, 40), false},
        BorderCase{"bottom", cv::Rect(20, 40, 260, 20), cv::Rect(20, 40, 260, 1), true},
        BorderCase{"right", cv::Rect(270, 10, 30, 40), cv::Rect(270, 10, 1, 40), true}),
    [](const auto& info) { return std::string(info.param.name); });

// check4Sides on a 20 x 100 box: object pixels and edge pixels drawn in the left strip.
struct StripCase {
    const char* name;
    cv::Rect object;            // object pixels
    std::vector<cv::Point> edgePixels;
    bool passes;
};
class Strips : public ::testing::TestWithParam<StripCase> {};

TEST_P(Strips, OccupiedEdgelessStripRejects) {
    const StripCase& k = GetParam();
    cv::Mat bin = cv::Mat::zeros(100, 20, CV_8U);
    bin(k.object).setTo(255);
    cv::Mat edges = cv::Mat::zeros(100, 20, CV_8U);
    for (const cv::Point& p : k.edgePixels) edges.at<uchar>(p) = 255;
    binarize_th w(true);
    EXPECT_EQ(w.check4Sides(bin, edges, 4), k.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Binarize, Strips,
    ::testing::Values(
        // 200 object pixels in the 4 x 100 left strip: 1 edge pixel is 0.5 %, 2 are 1 %.
        StripCase{"half_full_one_edge", cv::Rect(0, 0, 2, 100), {{0, 50}}, false},
        StripCase{"half_full_two_edges", cv::Rect(0, 0, 2, 100), {{0, 50}, {1, 60}}, true},
        // Exactly 30 % object does not count as occupied.
        StripCase{"thirty_percent", cv::Rect(0, 35, 4, 30), {}, true},
        StripCase{"thirty_one_percent", cv::Rect(0, 35, 4, 31), {}, false},
        StripCase{"empty", cv::Rect(0, 0, 0, 0), {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Binarize, NarrowBoxStripsCoverTheWholeBox) {
    // Three columns: the left and right strips are the whole box; fully object with one
    // edge pixel in 300 object pixels is rejected, with three (1 %) it passes.
    cv::Mat bin(100, 3, CV_8U, cv::Scalar(255));
    cv::Mat edges = cv::Mat::zeros(100, 3, CV_8U);
    binarize_th w(true);
    edges.at<uchar>(50, 2) = 255;
    EXPECT_FALSE(w.check4Sides(bin, edges, 4));
    edges.at<uchar>(10, 0) = 255;
    edges.at<uchar>(90, 1) = 255;
    // Top and bottom strips (3 x 4, no edge there) still reject.
    EXPECT_FALSE(w.check4Sides(bin, edges, 4));
    edges.at<uchar>(0, 0) = 255;
    edges.at<uchar>(99, 0) = 255;
    EXPECT_TRUE(w.check4Sides(bin, edges, 4));
}

TEST(Binarize, WorkerThreadServesRequestsAndEndsWhileIdle) {
    const Scene s = lShape(kLight, kDark);
    const cv::Mat edges = innerOutline(s.mask);
    TContour good = candidateOf(s.grey, edges, s.box);
    TContour bad;
    bad.labelRect = s.box;
    bad.labelMask = edges(s.box).clone();

    binarize_th w(true);
    EXPECT_TRUE(w.getIsEnd());
    EXPECT_FALSE(w.getIsRunning());
    w.setRequiredData(s.grey, edges, 7, good);
    EXPECT_FALSE(w.getIsEnd());
    w.Start();
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.getIsEnd(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(w.getIsRunning());
    int slot = -1;
    EXPECT_TRUE(w.getResultData(slot));
    EXPECT_EQ(slot, 7);
    EXPECT_FALSE(good.done);
    EXPECT_EQ(good.rect, s.box);

    // The idle worker wakes for the next request; a failure marks the candidate done.
    w.setRequiredData(s.grey, edges, 3, bad);
    ASSERT_TRUE(testsupport::waitUntil([&] { return w.getIsEnd(); }, std::chrono::seconds(10)));
    slot = -1;
    EXPECT_FALSE(w.getResultData(slot));
    EXPECT_EQ(slot, -1);
    EXPECT_TRUE(bad.done);
    EXPECT_TRUE(bad.rect.empty());

    // Ending a worker that sleeps idle returns. (The sleep is part of the case: it
    // lets the worker reach its idle wait, which shows no state to wait for.)
    nsPlatform::SleepMs(5);
    w.Terminate();
    w.WaitFor();
    EXPECT_FALSE(w.getIsRunning());
}

TEST(Binarize, ShareParamsAreClassWide) {
    EXPECT_TRUE(binarize_th::setShareParams(0.5, 0.25, 0.125));
    EXPECT_EQ(binarize_th::MIN_BORDER_RATIO.load(), 0.5);
    EXPECT_EQ(binarize_th::MIN_OCCUPATION_RATIO.load(), 0.25);
    EXPECT_EQ(binarize_th::MAX_4SIDES_EDGE_RATIO.load(), 0.125);
    binarize_th::setShareParams(0.85, 0.3, 0.0081);
}
