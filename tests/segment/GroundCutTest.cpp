#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "segment/AreaLabels.h"
#include "segment/GroundCut.h"

namespace {

// The run labelling must number and measure areas exactly as OpenCV's labelling does,
// whatever the picture: sparse, dense, widths that are no multiple of eight, a view
// into a larger picture, areas that meet only below (a U), spirals of long runs.
TEST(AreaLabelsTest, LabelsAsOpenCvDoes) {
    cv::RNG rng(2718);
    std::vector<std::pair<const char*, cv::Mat>> pictures;
    for (const double share : {0.05, 0.5, 0.95}) {
        cv::Mat noise(97, 131, CV_8UC1);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 1000);
        pictures.emplace_back("noise", noise < share * 1000);
    }
    cv::Mat blobs = cv::Mat::zeros(240, 317, CV_8UC1);
    for (int k = 0; k < 60; ++k)
        cv::circle(blobs, {rng.uniform(0, 317), rng.uniform(0, 240)}, rng.uniform(1, 30),
                   cv::Scalar(rng.uniform(1, 256)), rng.uniform(-1, 4));
    pictures.emplace_back("blobs", blobs);
    pictures.emplace_back("view", blobs(cv::Rect(13, 7, 201, 150)));
    cv::Mat shapes = cv::Mat::zeros(60, 64, CV_8UC1);
    cv::rectangle(shapes, {2, 2, 20, 40}, 255, 3);   // a ring
    shapes(cv::Rect(30, 5, 3, 40)).setTo(255);       // a U: two legs joined at the bottom
    shapes(cv::Rect(40, 5, 3, 40)).setTo(255);
    shapes(cv::Rect(30, 44, 13, 2)).setTo(255);
    shapes(cv::Rect(50, 10, 1, 1)).setTo(255);       // diagonal neighbours: two areas
    shapes(cv::Rect(51, 11, 1, 1)).setTo(255);
    pictures.emplace_back("shapes", shapes);
    pictures.emplace_back("empty", cv::Mat::zeros(9, 9, CV_8UC1));
    pictures.emplace_back("full", cv::Mat(9, 17, CV_8UC1, cv::Scalar(255)));
    pictures.emplace_back("one pixel", cv::Mat(1, 1, CV_8UC1, cv::Scalar(1)));

    MRVN::TAreaLabels labelling;
    for (const auto& [name, picture] : pictures) {
        SCOPED_TRACE(name);
        cv::Mat expectedLabels, expectedStats, centroids, labels, stats;
        const int expected = cv::connectedComponentsWithStats(picture, expectedLabels, expectedStats,
                                                              centroids, 4, CV_32S);
        ASSERT_EQ(labelling.Label(picture, labels, stats), expected);
        EXPECT_EQ(cv::countNonZero(labels != expectedLabels), 0);
        if (expected > 1) {
            EXPECT_EQ(cv::countNonZero(stats.rowRange(1, expected) !=
                                       expectedStats.rowRange(1, expected)), 0);
        }
        EXPECT_EQ(stats.at<int>(0, cv::CC_STAT_AREA), cv::countNonZero(picture == 0));
    }
}

// The share of pixels two masks have in common, of the pixels either has (masks in
// frame coordinates, given by box and mask).
double maskOverlap(const cv::Rect& aBox, const cv::Mat& a, const cv::Rect& bBox, const cv::Mat& b) {
    const cv::Rect all = aBox | bBox;
    cv::Mat first = cv::Mat::zeros(all.size(), CV_8UC1);
    cv::Mat second = cv::Mat::zeros(all.size(), CV_8UC1);
    a.copyTo(first(aBox - all.tl()));
    b.copyTo(second(bBox - all.tl()));
    cv::Mat both, either;
    cv::bitwise_and(first, second, both);
    cv::bitwise_or(first, second, either);
    return double(cv::countNonZero(both)) / std::max(1, cv::countNonZero(either));
}

// A five-pointed star whose wedges around its centre alternate between a light and a
// dark shade, the shades jumping by more than touching objects of different colours
// do: an icon's shaded facets. The cut parts it into its facets; it must still offer
// the star whole, however many facets it has (too many to be joined as the pieces of
// one object).
TEST(GroundCutTest, AShapeOfShadedFacetsIsOfferedWhole) {
    for (const int facets : {6, 10, 16}) {
        cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(90, 120, 60));
        const cv::Point2f centre(150, 110);
        std::vector<cv::Point> outline;
        for (int k = 0; k < 10; ++k) {
            const double angle = CV_PI * k / 5 - CV_PI / 2;
            const double radius = k % 2 ? 13 : 32;
            outline.emplace_back(cvRound(centre.x + radius * std::cos(angle)),
                                 cvRound(centre.y + radius * std::sin(angle)));
        }
        cv::Mat star = cv::Mat::zeros(picture.size(), CV_8UC1);
        cv::fillPoly(star, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(255));
        for (int k = 0; k < facets; ++k) {
            const double a0 = 2 * CV_PI * k / facets;
            const double a1 = 2 * CV_PI * (k + 1) / facets;
            const std::vector<cv::Point> wedge{
                centre, centre + cv::Point2f(60 * std::cos(a0), 60 * std::sin(a0)),
                centre + cv::Point2f(60 * std::cos(a1), 60 * std::sin(a1))};
            cv::Mat part = cv::Mat::zeros(picture.size(), CV_8UC1);
            cv::fillConvexPoly(part, wedge, cv::Scalar(255));
            cv::bitwise_and(part, star, part);
            picture.setTo(k % 2 ? cv::Scalar(40, 200, 250) : cv::Scalar(0, 110, 150), part);
        }

        TGroundCut cut;
        cut.SetObjectSides(20, 100);
        std::map<int, TContour> candidates;
        cut.AddCandidates(picture, candidates);
        const cv::Rect starBox = cv::boundingRect(star);
        double best = 0;
        for (const auto& [slot, c] : candidates)
            best = std::max(best, maskOverlap(c.rect, c.binImage, starBox, star(starBox)));
        EXPECT_GT(best, 0.9) << facets << " facets";
    }
}

}  // namespace
