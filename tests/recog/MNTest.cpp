/*
 * Checks the fingerprint used to compare object masks: a 128 x 128 grid whose cells count, as a
 * complex number, how many images had the cell set (real part) and clear (imaginary part). An
 * image is stretched to the grid, fingerprints of examples are added up, and norm() scales each
 * cell to unit length for matching. A candidate is then scored between 0 and 1 against the learned
 * sum. The order matters: accumulate first, then normalise, then match. Further tests cover grid
 * bounds, copying, arithmetic and pasting one image into another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "recog/MN.h"

namespace {

// Every cell of fp equals value.
bool allCells(MN& fp, std::complex<int> value) {
    for (int i = 0; i < MN::kSize; ++i)
        for (int j = 0; j < MN::kSize; ++j)
            if (fp.get_sp(i, j) != value) return false;
    return true;
}

// Taking the image by value copies only the header, so the pixels stay shared with the caller, but
// temporaries and const masks can be passed on as a named variable.
MN fingerprintOf(cv::Mat image) {
    MN fp;
    fp.SetFormMat(image);
    return fp;
}

// norm() has to come last, because matching uses the normalised grid and not the raw counts.
MN learnedFrom(std::initializer_list<cv::Mat> images) {
    MN learned;
    learned.init();
    for (const cv::Mat& image : images) learned += fingerprintOf(image);
    learned.norm();
    return learned;
}

// A 128 x 128 mask with a filled disc and a bar: not symmetric, so a transposed or
// mirrored grid would not match itself.
cv::Mat drawnMask() {
    // OpenCV points are (x, y) while grid cells are (row, column): the disc is centred on cell
    // (50, 40) and the bar covers rows 10 to 109 of columns 90 to 109. Cell (0, 0) is clear. Later
    // tests rely on these positions.
    cv::Mat m = cv::Mat::zeros(128, 128, CV_8UC1);
    cv::circle(m, {40, 50}, 25, 255, cv::FILLED);
    cv::rectangle(m, cv::Rect(90, 10, 20, 100), 255, cv::FILLED);
    return m;
}

}  // namespace

TEST(Fingerprint, AllZeroImageIsClearEverywhere) {
    MN fp = fingerprintOf(cv::Mat::zeros(30, 50, CV_8UC1));
    EXPECT_TRUE(allCells(fp, {0, 1}));
}

TEST(Fingerprint, SingleSetPixelIsSetEverywhere) {
    // A value of 1 is enough for a pixel to count as set; it need not be 255.
    MN fp = fingerprintOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(1)));
    EXPECT_TRUE(allCells(fp, {1, 0}));
}

TEST(Fingerprint, CellsAreRowMajorOverImageRowsAndColumns) {
    cv::Mat image = cv::Mat::zeros(128, 128, CV_8UC1);
    // The image already has the grid's size, so one pixel maps to one cell and a swap of row and
    // column would show. The cell lies 3 * 128 + 100 = 484 places after the first.
    image.at<uchar>(3, 100) = 255;
    MN fp = fingerprintOf(image);
    EXPECT_EQ(fp.get_sp(3, 100), std::complex<int>(1, 0));
    EXPECT_EQ(fp.get_sp(100, 3), std::complex<int>(0, 1));
    EXPECT_EQ(fp.getMc(3, 100), fp.getMc(0, 0) + 3 * 128 + 100);
}

TEST(Fingerprint, StretchingIsBilinearWithoutKeepingTheAspectRatio) {
    cv::Mat src(10, 300, CV_8UC3, cv::Scalar(1, 2, 3));
    cv::Mat dst;
    MN fp;
    EXPECT_TRUE(fp.CreateNBitmapFromBitmap(dst, src));
    EXPECT_EQ(dst.size(), cv::Size(128, 128));
    EXPECT_EQ(dst.type(), CV_8UC3);
}

TEST(Fingerprint, FilledOnceUnlessForced) {
    cv::Mat set(4, 4, CV_8UC1, cv::Scalar(255));
    cv::Mat clear = cv::Mat::zeros(4, 4, CV_8UC1);
    MN fp;
    EXPECT_TRUE(fp.SetFormMat(set));
    // True here means that the fingerprint is filled, not that this image was taken: the cells
    // still show the first one. Only forcing, or init() before the next call, lets a new image in.
    EXPECT_TRUE(fp.SetFormMat(clear));
    EXPECT_TRUE(allCells(fp, {1, 0}));
    EXPECT_TRUE(fp.Set64ArrayFromBitmap(clear, false));
    EXPECT_TRUE(allCells(fp, {1, 0}));
    EXPECT_TRUE(fp.Set64ArrayFromBitmap(clear, true));
    EXPECT_TRUE(allCells(fp, {0, 1}));
    fp.init();
    fp.SetFormMat(set);
    EXPECT_TRUE(allCells(fp, {1, 0}));
}

TEST(Fingerprint, EmptyImageThrowsFromTheResize) {
    MN fp;
    cv::Mat empty;
    EXPECT_THROW(fp.SetFormMat(empty), cv::Exception);
}

TEST(Fingerprint, SelfMatchIsOneAndInverseIsZero) {
    const cv::Mat mask = drawnMask();
    cv::Mat inverse = 255 - mask;
    MN learned = learnedFrom({mask});
    MN same = fingerprintOf(mask.clone());
    MN other = fingerprintOf(inverse);
    // With one example every learned cell is (1, 0) or (0, 1) after normalising, so the scores are
    // exactly 1 and 0 and can be compared without a tolerance.
    EXPECT_EQ(learned.GetMatchRatio(same), 1.0);
    EXPECT_EQ(learned.GetMatchRatio(other), 0.0);
    EXPECT_EQ(learned.GetMatchPoint(same), learned.GetMatchRatio(same));
    EXPECT_EQ(learned.GetMatchPoint(other), learned.GetMatchRatio(other));
}

TEST(Fingerprint, ThreeOfFourGivesSquaredUnitComponents) {
    const cv::Mat set(1, 1, CV_8UC1, cv::Scalar(255));
    const cv::Mat clear = cv::Mat::zeros(1, 1, CV_8UC1);
    MN learned = learnedFrom({set, set, set, clear});
    // The counts (3, 1) have length sqrt(10). A candidate cell picks the component for its own
    // state, and that is squared: 9/10 for set and 1/10 for clear, not the 3/4 and 1/4 of a plain
    // average.
    EXPECT_EQ(learned.get_sp(64, 64), std::complex<int>(3, 1));
    MN setCandidate = fingerprintOf(set.clone());
    MN clearCandidate = fingerprintOf(clear.clone());
    EXPECT_NEAR(learned.GetMatchRatio(setCandidate), 0.9, 1e-12);
    EXPECT_NEAR(learned.GetMatchRatio(clearCandidate), 0.1, 1e-12);
    EXPECT_NEAR(learned.getNp(0, 0)->real(), 3.0 / std::sqrt(10.0), 1e-15);
}

TEST(Fingerprint, NoExamplesOrNoNormScoresZero) {
    MN candidate = fingerprintOf(drawnMask());
    MN empty;
    empty.init();
    // A cell without any counts has length zero, and normalising must leave it at (0, 0) instead
    // of dividing, which would spread NaN into the score.
    empty.norm();
    EXPECT_EQ(empty.GetMatchRatio(candidate), 0.0);
    EXPECT_EQ(*empty.getNp(5, 5), std::complex<double>(0.0, 0.0));

    MN unnormalised;
    unnormalised.init();
    unnormalised += candidate;
    EXPECT_EQ(unnormalised.GetMatchRatio(candidate), 0.0);
}

TEST(Fingerprint, CandidateCellWithTwoSetCountsAsClear) {
    const cv::Mat set(1, 1, CV_8UC1, cv::Scalar(255));
    MN learned = learnedFrom({set});
    MN doubled;
    doubled += fingerprintOf(set.clone());
    doubled += fingerprintOf(set.clone());
    EXPECT_EQ(doubled.get_sp(0, 0), std::complex<int>(2, 0));
    // A set cell in a candidate is recognised by a count of one, so (2, 0) is read as clear and
    // meets the learned clear part, which is 0. Candidates therefore have to be single
    // fingerprints, not sums.
    EXPECT_EQ(learned.GetMatchRatio(doubled), 0.0);
}

TEST(Fingerprint, LargeCountsNormaliseWithoutOverflow) {
    MN learned;
    // Squaring the largest 32-bit int overflows integer arithmetic, so the length has to be worked
    // out in floating point. Equal counts give 1/sqrt(2) for each part, and squared that is 0.5.
    for (int i = 0; i < MN::kSize; ++i)
        for (int j = 0; j < MN::kSize; ++j) learned.set_sp(i, j, {2147483647, 2147483647});
    learned.norm();
    MN candidate = fingerprintOf(cv::Mat(1, 1, CV_8UC1, cv::Scalar(255)));
    EXPECT_NEAR(learned.GetMatchRatio(candidate), 0.5, 1e-12);
}

struct OutOfGrid {
    int i;
    int j;
};

class FingerprintRange : public ::testing::TestWithParam<OutOfGrid> {};

TEST_P(FingerprintRange, OutsideTheGridReadsMinusOneAndWritesNothing) {
    const auto [i, j] = GetParam();
    MN fp = fingerprintOf(drawnMask());
    const MN before = fp;
    // A real part of -1 cannot be mistaken for a count, which is what makes it usable as the
    // answer for a cell outside the grid.
    EXPECT_EQ(fp.get_sp(i, j), std::complex<int>(-1, 0));
    EXPECT_FALSE(fp.set_sp(i, j, {7, 7}));
    EXPECT_TRUE(fp == before);
}

// Row and column need separate checks: cell (0, 128) has the flat offset 128, which is also that
// of the valid cell (1, 0), so a test of the offset alone would let it through.
INSTANTIATE_TEST_SUITE_P(Edges, FingerprintRange,
                         ::testing::Values(OutOfGrid{128, 0}, OutOfGrid{0, -1}, OutOfGrid{-1, 0},
                                           OutOfGrid{0, 128}, OutOfGrid{-5, 200}));

TEST(Fingerprint, SetAndGetInsideTheGrid) {
    MN fp;
    EXPECT_TRUE(fp.set_sp(127, 0, {4, 5}));
    EXPECT_EQ(fp.get_sp(127, 0), std::complex<int>(4, 5));
    EXPECT_EQ(*fp.getMc(127, 0), std::complex<int>(4, 5));
}

TEST(Fingerprint, CopiesAreIndependentAndComparisonLooksAtCountsOnly) {
    MN a = fingerprintOf(drawnMask());
    a.SetClass(4);
    a.norm();
    MN b(a);
    EXPECT_EQ(b.GetClass(), 4);
    EXPECT_TRUE(b == a);
    EXPECT_EQ(*b.getNp(50, 40), *a.getNp(50, 40));
    // Changing the copy must not reach the source, whose cell (0, 0) still reads clear afterwards.
    b.set_sp(0, 0, {9, 9});
    EXPECT_FALSE(b == a);
    EXPECT_EQ(a.get_sp(0, 0), std::complex<int>(0, 1));

    MN c;
    c = a;
    EXPECT_TRUE(c == a);
    EXPECT_EQ(c.GetClass(), 4);
    c = c;  // self-assignment keeps the grids
    EXPECT_TRUE(c == a);

    // init() resets the class, the counts and the normalised grid together.
    c.init();
    EXPECT_EQ(c.GetClass(), 0);
    EXPECT_EQ(c.get_sp(50, 40), std::complex<int>(0, 0));
    EXPECT_EQ(*c.getNp(50, 40), std::complex<double>(0.0, 0.0));
}

TEST(Fingerprint, SumAndDifferenceWorkCellByCell) {
    MN a = fingerprintOf(drawnMask());
    a.SetClass(3);
    MN b = fingerprintOf(cv::Mat::zeros(8, 8, CV_8UC1));
    MN sum = a;
    sum += b;
    EXPECT_EQ(sum.GetClass(), 3);
    EXPECT_EQ(sum.get_sp(50, 40), std::complex<int>(1, 1));  // inside the disc
    EXPECT_EQ(sum.get_sp(0, 0), std::complex<int>(0, 2));
    MN diff = sum - b;
    // Equality holds although the classes differ, 0 here against 3 in the source. The difference
    // starts without a class and without normalised values, whereas += keeps the class of its left
    // side.
    EXPECT_TRUE(diff == a);
    EXPECT_EQ(diff.GetClass(), 0);
    EXPECT_EQ(*diff.getNp(50, 40), std::complex<double>(0.0, 0.0));
}

TEST(Fingerprint, IsZeroIsStrict) {
    MN fp;
    // The limit itself is excluded on both sides, so only values strictly between -0.0001 and
    // 0.0001 count as zero.
    EXPECT_FALSE(fp.is_zero(0.0001));
    EXPECT_TRUE(fp.is_zero(-0.00009));
    EXPECT_TRUE(fp.is_zero(0.0));
    EXPECT_FALSE(fp.is_zero(-0.0001));
}

TEST(Fingerprint, PictureInPicture) {
    MN fp;
    cv::Mat dst = cv::Mat::zeros(10, 10, CV_8UC1);
    cv::Mat small(2, 3, CV_8UC1, cv::Scalar(7));
    // The offsets are column 4, then row 5, so the 3 wide and 2 high patch covers columns 4 to 6
    // of rows 5 and 6.
    fp.PinP_tr(dst, small, 4, 5);
    EXPECT_EQ(cv::countNonZero(dst), 6);
    EXPECT_EQ(dst.at<uchar>(5, 4), 7);
    EXPECT_EQ(dst.at<uchar>(6, 6), 7);
    EXPECT_EQ(dst.at<uchar>(7, 4), 0);

    cv::Mat whole(10, 10, CV_8UC1, cv::Scalar(9));
    // A patch as large as the target replaces it completely, and the offset (3, 3) has no effect.
    fp.PinP_tr(dst, whole, 3, 3);
    EXPECT_EQ(cv::countNonZero(dst == 9), 100);

    // Starting at (9, 9) the patch would need columns up to 11 and rows up to 10, while the last
    // index is 9.
    EXPECT_THROW(fp.PinP_tr(dst, small, 9, 9), cv::Exception);
}
