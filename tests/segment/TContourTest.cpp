#include "segment/TContour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

// Grey image whose value at (r, c) is 10 * c + r: every sample names the pixel it came from.
cv::Mat indexGrey(int rows, int cols) {
    cv::Mat g(rows, cols, CV_8U);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) g.at<uchar>(r, c) = static_cast<uchar>(10 * c + r);
    return g;
}

int pix(int r, int c) { return 10 * c + r; }

}  // namespace

TEST(TContour, DefaultIsEmpty) {
    TContour c;
    EXPECT_EQ(c.labelRect, cv::Rect());
    EXPECT_EQ(c.rect, cv::Rect());
    EXPECT_TRUE(c.labelMask.empty());
    EXPECT_TRUE(c.binImage.empty());
    EXPECT_FALSE(c.done);
    EXPECT_FALSE(c.valid);
    EXPECT_EQ(c.classNo, 0);
    EXPECT_EQ(c.score, 0.0);
    EXPECT_EQ(c.age, 0);
    EXPECT_TRUE(c.innerSamples.empty());
    EXPECT_TRUE(c.outerSamples.empty());
}

TEST(TContour, OnePixelComponentGivesItsOwnGreyAsBothThresholds) {
    cv::Mat grey(20, 20, CV_8U, cv::Scalar(200));
    grey.at<uchar>(5, 7) = 42;
    cv::Mat edges = cv::Mat::zeros(20, 20, CV_8U);
    edges.at<uchar>(5, 7) = 255;
    const cv::Rect box(7, 5, 1, 1);
    cv::Mat mask(1, 1, CV_8U, cv::Scalar(255));

    TContour c;
    ASSERT_TRUE(c.init(edges, box, grey, mask));
    EXPECT_EQ(c.labelRect, box);
    EXPECT_EQ(cv::countNonZero(c.labelMask != mask), 0);
    EXPECT_EQ(c.innerSamples, (std::vector<int>{42, 42}));
    EXPECT_EQ(c.outerSamples, (std::vector<int>{42, 42}));
    int dark = 0, bright = 0;
    ASSERT_TRUE(c.get_threshold(0.85, &dark, &bright));
    EXPECT_EQ(dark, 42);
    EXPECT_EQ(bright, 42);
}

TEST(TContour, InitFailsWithoutEdgePixelInTheBox) {
    cv::Mat grey(10, 10, CV_8U, cv::Scalar(100));
    cv::Mat edges = cv::Mat::zeros(10, 10, CV_8U);
    edges.at<uchar>(0, 0) = 255;  // outside the box
    TContour c;
    EXPECT_FALSE(c.init(edges, cv::Rect(2, 2, 5, 5), grey, cv::Mat::zeros(5, 5, CV_8U)));
}

TEST(TContour, InitSortsSamplesAscending) {
    // A square outline on a field of three grey levels: the samples arrive unordered.
    cv::Mat grey(40, 40, CV_8U, cv::Scalar(220));
    cv::rectangle(grey, cv::Rect(10, 10, 12, 12), cv::Scalar(30), cv::FILLED);
    cv::rectangle(grey, cv::Rect(13, 13, 6, 6), cv::Scalar(120), cv::FILLED);
    cv::Mat edges = cv::Mat::zeros(40, 40, CV_8U);
    cv::rectangle(edges, cv::Rect(12, 12, 8, 8), cv::Scalar(255), 1);
    const cv::Rect box(12, 12, 8, 8);
    TContour c;
    ASSERT_TRUE(c.init(edges, box, grey, edges(box)));
    EXPECT_TRUE(std::is_sorted(c.innerSamples.begin(), c.innerSamples.end()));
    EXPECT_TRUE(std::is_sorted(c.outerSamples.begin(), c.outerSamples.end()));
    // Rows 0..7 each give one pair; the column scan (stepX 1, stepY 1) one per column.
    EXPECT_EQ(c.innerSamples.size(), 16u);
    EXPECT_EQ(c.outerSamples.size(), 16u);
}

// Row scan fallbacks: the inner sample is two columns right of the first edge pixel
// unless that pixel is in the last three columns; the outer sample is two columns left
// unless the pixel is in the first three, when column 0 is taken.
struct RowCase {
    int edgeCol;
    int inner;
    int outer;
};
class RowScan : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowScan, SamplesBesideTheFirstEdgePixel) {
    const RowCase& k = GetParam();
    const cv::Mat grey = indexGrey(1, 10);
    cv::Mat edges = cv::Mat::zeros(1, 10, CV_8U);
    edges.at<uchar>(0, k.edgeCol) = 255;
    edges.at<uchar>(0, 9) = 255;  // only the first edge pixel of a row counts
    TContour c;
    ASSERT_TRUE(c.getLuminancecY(grey, edges, cv::Rect(0, 0, 10, 1)));
    EXPECT_EQ(c.innerSamples, std::vector<int>{k.inner});
    EXPECT_EQ(c.outerSamples, std::vector<int>{k.outer});
}

INSTANTIATE_TEST_SUITE_P(TContour, RowScan,
                         ::testing::Values(RowCase{0, pix(0, 2), pix(0, 0)},
                                           RowCase{2, pix(0, 4), pix(0, 0)},
                                           RowCase{3, pix(0, 5), pix(0, 1)},
                                           RowCase{6, pix(0, 8), pix(0, 4)},
                                           RowCase{7, pix(0, 7), pix(0, 5)},
                                           RowCase{9, pix(0, 9), pix(0, 7)}));

TEST(TContour, RowScanSkipsRowsWithoutEdgeAndFailsWhenAllAreEmpty) {
    const cv::Mat grey = indexGrey(4, 10);
    cv::Mat edges = cv::Mat::zeros(4, 10, CV_8U);
    TContour c;
    EXPECT_FALSE(c.getLuminancecY(grey, edges, cv::Rect(0, 0, 10, 4)));
    EXPECT_TRUE(c.innerSamples.empty());
    edges.at<uchar>(2, 4) = 255;
    EXPECT_TRUE(c.getLuminancecY(grey, edges, cv::Rect(0, 0, 10, 4)));
    EXPECT_EQ(c.innerSamples, std::vector<int>{pix(2, 6)});
    EXPECT_EQ(c.outerSamples, std::vector<int>{pix(2, 2)});
}

// Column scan: columns 0, stepX, 2 stepX ... with stepX = width / 10 + 1.
struct WidthCase {
    int width;
    std::vector<int> columns;
};
class ColumnStep : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ColumnStep, SampledColumnsFollowTheWidth) {
    const WidthCase& k = GetParam();
    const cv::Mat grey = indexGrey(10, k.width);
    cv::Mat edges = cv::Mat::zeros(10, k.width, CV_8U);
    edges.row(0).setTo(255);
    TContour c;
    c.getLuminancecX(grey, edges, cv::Rect(0, 0, k.width, 10));
    std::vector<int> inner, outer;
    for (int col : k.columns) {
        inner.push_back(pix(2, col));  // two rows below the edge pixel
        outer.push_back(pix(0, col));  // row 0 has no row two above: the edge pixel's own
    }
    EXPECT_EQ(c.innerSamples, inner);
    EXPECT_EQ(c.outerSamples, outer);
}

INSTANTIATE_TEST_SUITE_P(TContour, ColumnStep,
                         ::testing::Values(WidthCase{9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                                           WidthCase{10, {0, 2, 4, 6, 8}},
                                           WidthCase{1, {0}}));

TEST(TContour, ColumnScanEndsAtTheFirstSampledColumnWithoutEdge) {
    // 10 x 10 box: stepX = stepY = 2. Column 4 holds an edge pixel only at row 1,
    // which is not a sampled row, so the scan stops there although 6 and 8 have edges.
    const cv::Mat grey = indexGrey(10, 10);
    cv::Mat edges = cv::Mat::zeros(10, 10, CV_8U);
    edges.at<uchar>(4, 0) = 255;
    edges.at<uchar>(8, 2) = 255;
    edges.at<uchar>(1, 4) = 255;
    edges.at<uchar>(0, 6) = 255;
    edges.at<uchar>(0, 8) = 255;
    TContour c;
    c.getLuminancecX(grey, edges, cv::Rect(0, 0, 10, 10));
    // Row 4: both neighbours two rows away exist. Row 8 >= h - 3: inner is the edge row.
    EXPECT_EQ(c.innerSamples, (std::vector<int>{pix(6, 0), pix(8, 2)}));
    EXPECT_EQ(c.outerSamples, (std::vector<int>{pix(2, 0), pix(6, 2)}));
}

TEST(TContour, ColumnScanOuterFallbackDiffersFromRowScan) {
    // Edge pixel at row 2 of column 0: the column scan takes the edge row itself as the
    // outer sample (r > 2 fails); at row 3 it takes row 1.
    // Nine rows: stepY = 1, every row is sampled.
    const cv::Mat grey = indexGrey(9, 1);
    for (int row : {2, 3}) {
        cv::Mat edges = cv::Mat::zeros(9, 1, CV_8U);
        edges.at<uchar>(row, 0) = 255;
        TContour c;
        c.getLuminancecX(grey, edges, cv::Rect(0, 0, 1, 9));
        ASSERT_EQ(c.outerSamples.size(), 1u);
        EXPECT_EQ(c.outerSamples[0], row == 2 ? pix(2, 0) : pix(1, 0));
        EXPECT_EQ(c.innerSamples[0], pix(row + 2, 0));
    }
}

struct QuantileCase {
    std::vector<int> inner;
    std::vector<int> outer;
    int dark;
    int bright;
};
class Quantiles : public ::testing::TestWithParam<QuantileCase> {};

TEST_P(Quantiles, ThresholdsFromSortedSamples) {
    const QuantileCase& k = GetParam();
    TContour c;
    c.innerSamples = k.inner;
    c.outerSamples = k.outer;
    int dark = 1000, bright = 1000;
    ASSERT_TRUE(c.get_threshold(0.85, &dark, &bright));
    EXPECT_EQ(dark, k.dark);
    EXPECT_EQ(bright, k.bright);
}

INSTANTIATE_TEST_SUITE_P(
    TContour, Quantiles,
    ::testing::Values(
        // One sample each: floor(0.85) = 0, no threshold either way.
        QuantileCase{{50}, {200}, -1, -1},
        // Dark object: kA = kB = 8 of 10. dark = min(A[7], B[1]), bright = max(A[1], B[7]).
        QuantileCase{{10, 20, 30, 40, 50, 60, 70, 80, 90, 100},
                     {150, 160, 170, 180, 190, 200, 210, 220, 230, 240},
                     80,
                     220},
        // Bright object: dark = min(A[7], B[1]) = 40, bright = max(A[1], B[7]) = 210.
        QuantileCase{{200, 210, 220, 230, 240, 250, 251, 252, 253, 254},
                     {10, 40, 50, 60, 70, 80, 90, 100, 110, 120},
                     40,
                     210},
        // Two inner samples (kA = 1), one outer (kB = 0): both -1.
        QuantileCase{{5, 6}, {7}, -1, -1}));

TEST(TContour, ThresholdFailsOnEmptySamplesLeavingOutputs) {
    TContour c;
    c.innerSamples = {1, 2, 3};
    int dark = 77, bright = 88;
    EXPECT_FALSE(c.get_threshold(0.85, &dark, &bright));
    c.innerSamples.clear();
    c.outerSamples = {1, 2, 3};
    EXPECT_FALSE(c.get_threshold(0.85, &dark, &bright));
    EXPECT_EQ(dark, 77);
    EXPECT_EQ(bright, 88);
}

TEST(TContour, CopiesOwnTheirPixels) {
    TContour src;
    src.labelRect = cv::Rect(1, 2, 3, 4);
    src.labelMask = cv::Mat(4, 3, CV_8U, cv::Scalar(255));
    src.rect = cv::Rect(5, 6, 2, 2);
    src.binImage = cv::Mat(2, 2, CV_8U, cv::Scalar(255));
    src.done = true;
    src.valid = true;
    src.classNo = 3;
    src.score = 0.5;
    src.age = 4;
    src.innerSamples = {1, 2};
    src.outerSamples = {3};

    TContour copy(src);
    TContour assigned;
    assigned = src;
    for (TContour* t : {&copy, &assigned}) {
        EXPECT_EQ(t->labelRect, src.labelRect);
        EXPECT_EQ(t->rect, src.rect);
        EXPECT_TRUE(t->done);
        EXPECT_TRUE(t->valid);
        EXPECT_EQ(t->classNo, 3);
        EXPECT_EQ(t->score, 0.5);
        EXPECT_EQ(t->age, 4);
        EXPECT_EQ(t->innerSamples, src.innerSamples);
        EXPECT_EQ(t->outerSamples, src.outerSamples);
        EXPECT_NE(t->binImage.data, src.binImage.data);
        EXPECT_NE(t->labelMask.data, src.labelMask.data);
        t->binImage.setTo(0);
        t->labelMask.setTo(0);
    }
    EXPECT_EQ(cv::countNonZero(src.binImage), 4);
    EXPECT_EQ(cv::countNonZero(src.labelMask), 12);

    TContour& self = assigned;
    assigned = self;  // self-assignment keeps the record
    EXPECT_EQ(assigned.labelRect, src.labelRect);
}
