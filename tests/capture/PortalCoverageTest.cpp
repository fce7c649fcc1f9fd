// Which part of a rectangle the shared monitors show: the check behind the
// refusal of a rectangle that reaches beyond them, and the part a capture is cut
// down to.
#include <gtest/gtest.h>

#include <vector>

#include "capture/PortalCoverage.h"

namespace {

// Two 1280x720 monitors side by side, and a third below the first, lower than it.
const cv::Rect kLeft(0, 0, 1280, 720), kRight(1280, 0, 1280, 720), kBelow(0, 720, 640, 360);

struct CoverageCase {
    const char* name;
    std::vector<cv::Rect> shared;
    cv::Rect rect;
    bool covered;
    cv::Rect part;
};

class PortalCoverageTest : public ::testing::TestWithParam<CoverageCase> {};

TEST_P(PortalCoverageTest, TellsTheSharedPart) {
    const CoverageCase& c = GetParam();
    EXPECT_EQ(nsPortalCoverage::covers(c.shared, c.rect), c.covered);
    EXPECT_EQ(nsPortalCoverage::sharedPart(c.rect, c.shared), c.part);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortalCoverageTest,
    ::testing::Values(
        CoverageCase{"OnOneMonitor", {kRight}, {1300, 10, 200, 100}, true, {1300, 10, 200, 100}},
        CoverageCase{"AcrossBothShared",
                     {kLeft, kRight},
                     {1200, 10, 200, 100},
                     true,
                     {1200, 10, 200, 100}},
        CoverageCase{"HalfOnTheUnsharedLeft",
                     {kRight},
                     {1200, 10, 200, 100},
                     false,
                     {1280, 10, 120, 100}},
        CoverageCase{"BelowTheSharedPart", {kLeft}, {100, 700, 100, 40}, false, {100, 700, 100, 20}},
        CoverageCase{"OnNoSharedMonitor", {kRight}, {10, 10, 100, 100}, false, {}},
        // An L-shaped shared part: its bounding box is not shared, the larger piece is.
        CoverageCase{"LShapedTakesTheLargerPiece",
                     {kLeft, kBelow},
                     {600, 600, 100, 200},
                     false,
                     {600, 600, 100, 120}},
        // Around a gap: the largest piece on one monitor (the first of equals).
        CoverageCase{"ThreeMonitorsAroundAGap",
                     {kLeft, kRight, kBelow},
                     {0, 0, 2560, 1080},
                     false,
                     {0, 0, 1280, 720}}),
    [](const ::testing::TestParamInfo<CoverageCase>& info) { return std::string(info.param.name); });

}  // namespace
