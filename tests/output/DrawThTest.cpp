#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "output/DrawTh.h"
#include "output/SaveImgTh.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

// Two classes in the selected data set "shapes".
//   0 "circle": box (R, G, B) = (10, 200, 30), text white
//   1 "square": box (200, 100, 50), text (0, 0, 90)
const cv::Vec3b kCircleBox(30, 200, 10);  // the same colour in blue-green-red order
const cv::Scalar kCircleBoxScalar(30, 200, 10);
const cv::Scalar kCircleText(255, 255, 255);
const cv::Scalar kRed(0, 0, 255);
const cv::Scalar kBlack(0, 0, 0);

TContour candidate(cv::Rect rect, int classNo, double score, bool valid = true) {
    TContour c;
    c.valid = valid;
    c.classNo = classNo;
    c.score = score;
    c.rect = rect;
    return c;
}

// The label band and text of one box, drawn the way the display shows it.
void drawExpectedLabel(cv::Mat& image, cv::Rect box, cv::Rect rect, double sy,
                       const cv::Scalar& boxColor, const cv::Scalar& textColor,
                       const std::string& label) {
    int baseline = 0;
    const cv::Size text = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
    const int xr = box.x + box.width;
    const int bottom = static_cast<int>((rect.y - 1) * sy);
    cv::rectangle(image, cv::Point(xr - text.width, box.y - text.height - 2),
                  cv::Point(xr, bottom), boxColor, -1, 0, 0);
    cv::putText(image, label, cv::Point(xr - text.width + 2, bottom - 1),
                cv::FONT_HERSHEY_SIMPLEX, 0.4, textColor, 1, cv::LINE_AA, false);
}

// Region holding the label of a box whose label is `label` (band plus a margin).
cv::Rect labelRegion(cv::Rect box, const std::string& label, cv::Size imageSize) {
    int baseline = 0;
    const cv::Size text = cv::getTextSize(label, cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline);
    cv::Rect region(box.x + box.width - text.width - 4, box.y - text.height - 6, text.width + 10,
                    text.height + 6);
    return region & cv::Rect(cv::Point(0, 0), imageSize);
}

bool sameRegion(const cv::Mat& a, const cv::Mat& b, cv::Rect region) {
    return cv::norm(a(region), b(region), cv::NORM_INF) == 0;
}

class DrawThTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        MRVN::typLearnDataSet shapes;
        shapes.directory = (fs::path(workDir()) / "shapes").string();
        shapes.classes.resize(2);
        shapes.classes[0].name = "circle";
        const uint8_t circleBox[3] = {10, 200, 30};
        const uint8_t white[3] = {255, 255, 255};
        const uint8_t squareBox[3] = {200, 100, 50};
        const uint8_t squareText[3] = {0, 0, 90};
        std::copy(circleBox, circleBox + 3, shapes.classes[0].color);
        std::copy(white, white + 3, shapes.classes[0].stringColor);
        shapes.classes[1].name = "square";
        std::copy(squareBox, squareBox + 3, shapes.classes[1].color);
        std::copy(squareText, squareText + 3, shapes.classes[1].stringColor);
        ASSERT_TRUE(MRVN::saveLearnDataSetSetting("shapes", shapes));
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        learn.selectDataSetName = "shapes";
        ASSERT_TRUE(MRVN::saveMainLearnSetting(learn));
    }
};

TEST_F(DrawThTest, ClassLookupCopiesNameAndColoursOrLeavesTheRecord) {
    DrawTh drawTh(true);
    MRVN::typClassSetting cls;
    ASSERT_TRUE(drawTh.getClassInf(1, cls));
    EXPECT_EQ(cls.name, "square");
    EXPECT_EQ(cls.color[0], 200);
    EXPECT_EQ(cls.color[2], 50);
    EXPECT_EQ(cls.stringColor[2], 90);
    for (int outside : {-1, 2, 1000}) {
        MRVN::typClassSetting untouched;
        untouched.name = "keep";
        EXPECT_FALSE(drawTh.getClassInf(outside, untouched)) << outside;
        EXPECT_EQ(untouched.name, "keep");
    }
}

struct BoxCase {
    cv::Size source;
    cv::Size display;
    cv::Rect rect;      // in source pixels
    cv::Rect expected;  // in display pixels
};

class DrawThBoxTest : public DrawThTest, public ::testing::WithParamInterface<BoxCase> {};

// The box is a 1-pixel outline in exactly the class colour at the scaled place; the
// pixels right inside and right outside of it stay untouched.
TEST_P(DrawThBoxTest, BoxInClassColourAtTheScaledPlace) {
    const BoxCase& c = GetParam();
    DrawTh drawTh(true);
    cv::Mat image(c.display, CV_8UC3, cv::Scalar(0, 0, 0));
    DrawTh::ContourMap candidates{{4, candidate(c.rect, 0, 0.75)}};
    drawTh.DrawDetectedImage(0, image, candidates, c.source, c.display);

    const cv::Rect& e = c.expected;
    const int right = e.x + e.width - 1;
    const int bottom = e.y + e.height - 1;
    // The label band above the box reaches one column right of it (and left of it when
    // the label is wider), down to this row, which can be the box's top row when the
    // frame is scaled down.
    const double sy = static_cast<double>(c.display.height) / c.source.height;
    const int bandBottom = static_cast<int>((c.rect.y - 1) * sy);
    int baseline = 0;
    const int bandLeft =
        e.x + e.width -
        cv::getTextSize("circle 1 0.75", cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline).width;
    for (int x = e.x; x <= right; ++x) {
        // Where the band reaches the top row the label's text may be drawn over it.
        if (bandBottom < e.y || x < bandLeft) {
            EXPECT_EQ(image.at<cv::Vec3b>(e.y, x), kCircleBox) << "top x=" << x;
        }
        EXPECT_EQ(image.at<cv::Vec3b>(bottom, x), kCircleBox) << "bottom x=" << x;
        EXPECT_EQ(image.at<cv::Vec3b>(bottom + 1, x), cv::Vec3b(0, 0, 0)) << "below x=" << x;
    }
    for (int y = e.y; y <= bottom; ++y) {
        EXPECT_EQ(image.at<cv::Vec3b>(y, e.x), kCircleBox) << "left y=" << y;
        EXPECT_EQ(image.at<cv::Vec3b>(y, right), kCircleBox) << "right y=" << y;
        if (y > bandBottom) {
            EXPECT_EQ(image.at<cv::Vec3b>(y, e.x - 1), cv::Vec3b(0, 0, 0)) << "left of y=" << y;
            EXPECT_EQ(image.at<cv::Vec3b>(y, right + 1), cv::Vec3b(0, 0, 0)) << "right of y=" << y;
        }
    }
    const cv::Rect inside(e.x + 1, e.y + 1, e.width - 2, e.height - 2);
    EXPECT_EQ(cv::countNonZero(image(inside).reshape(1)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Scales, DrawThBoxTest,
    ::testing::Values(
        // Same size: scale factors 1.0, identical rectangles.
        BoxCase{{320, 240}, {320, 240}, {40, 50, 30, 20}, {40, 50, 30, 20}},
        BoxCase{{400, 200}, {200, 100}, {81, 51, 41, 21}, {40, 25, 20, 10}},
        // Different factors per axis, fractions truncated.
        BoxCase{{640, 480}, {320, 360}, {101, 101, 61, 41}, {50, 75, 30, 30}},
        BoxCase{{160, 120}, {320, 240}, {20, 30, 15, 10}, {40, 60, 30, 20}}));

// The label sits on a band in the class colour right above the box, right-aligned
// with it, in the class's text colour.
TEST_F(DrawThTest, LabelBandAboveTheBoxInClassColours) {
    DrawTh drawTh(true);
    const cv::Size size(320, 240);
    const cv::Rect rect(100, 80, 60, 40);
    cv::Mat drawn(size, CV_8UC3, cv::Scalar(0, 0, 0));
    DrawTh::ContourMap candidates{{0, candidate(rect, 0, 0.5)}};
    drawTh.DrawDetectedImage(0, drawn, candidates, size, size);

    cv::Mat expected(size, CV_8UC3, cv::Scalar(0, 0, 0));
    cv::rectangle(expected, rect, kCircleBoxScalar, 1, 8, 0);
    drawExpectedLabel(expected, rect, rect, 1.0, kCircleBoxScalar, kCircleText, "circle 1 0.50");
    EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0);
    // The band ends on the row above the box.
    EXPECT_EQ(drawn.at<cv::Vec3b>(rect.y - 1, rect.x + rect.width), kCircleBox);
}

// The ordinal counts every entry of the map, drawn or not.
TEST_F(DrawThTest, OrdinalsCountEveryEntry) {
    DrawTh drawTh(true);
    const cv::Size size(400, 300);
    const cv::Rect second(40, 60, 50, 40);
    const cv::Rect fifth(220, 180, 80, 50);
    DrawTh::ContourMap candidates{
        {3, candidate({10, 10, 5, 5}, 0, 0.9, false)},
        {7, candidate(second, 0, 0.5)},
        {10, candidate({300, 20, 5, 5}, 1, 0.9, false)},
        {20, candidate({300, 100, 5, 5}, 1, 0.9, false)},
        {31, candidate(fifth, 1, 0.25)},
    };
    cv::Mat drawn(size, CV_8UC3, cv::Scalar(0, 0, 0));
    drawTh.DrawDetectedImage(0, drawn, candidates, size, size);

    const cv::Scalar squareBox(50, 100, 200);
    const cv::Scalar squareText(90, 0, 0);
    for (int ordinal : {1, 2, 3}) {
        cv::Mat expected(size, CV_8UC3, cv::Scalar(0, 0, 0));
        cv::rectangle(expected, second, kCircleBoxScalar, 1, 8, 0);
        cv::rectangle(expected, fifth, squareBox, 1, 8, 0);
        const std::string secondLabel = "circle " + std::to_string(ordinal) + " 0.50";
        const std::string fifthLabel = "square " + std::to_string(ordinal + 3) + " 0.25";
        drawExpectedLabel(expected, second, second, 1.0, kCircleBoxScalar, kCircleText,
                          secondLabel);
        drawExpectedLabel(expected, fifth, fifth, 1.0, squareBox, squareText, fifthLabel);
        // Only ordinals 2 and 5 match; the other labels differ, so the check can tell.
        const bool match = ordinal == 2;
        EXPECT_EQ(sameRegion(drawn, expected, labelRegion(second, secondLabel, size)), match)
            << secondLabel;
        EXPECT_EQ(sameRegion(drawn, expected, labelRegion(fifth, fifthLabel, size)), match)
            << fifthLabel;
    }
    // Invalid candidates leave no mark.
    EXPECT_EQ(drawn.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(drawn.at<cv::Vec3b>(100, 300), cv::Vec3b(0, 0, 0));
}

// A class number outside the data set is drawn red with black "Unknown".
TEST_F(DrawThTest, UnknownClassIsRedWithBlackText) {
    DrawTh drawTh(true);
    const cv::Size size(320, 240);
    for (int classNo : {-1, 2, 99}) {
        const cv::Rect rect(120, 100, 70, 30);
        cv::Mat drawn(size, CV_8UC3, cv::Scalar(255, 255, 255));
        DrawTh::ContourMap candidates{{0, candidate(rect, classNo, 0.125)}};
        drawTh.DrawDetectedImage(0, drawn, candidates, size, size);

        cv::Mat expected(size, CV_8UC3, cv::Scalar(255, 255, 255));
        cv::rectangle(expected, rect, kRed, 1, 8, 0);
        drawExpectedLabel(expected, rect, rect, 1.0, kRed, kBlack, "Unknown 1 0.12");
        EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0) << classNo;
        EXPECT_EQ(drawn.at<cv::Vec3b>(rect.y + 10, rect.x), cv::Vec3b(0, 0, 255));
    }
}

// A box at the top edge gets its label clipped by the image; nothing fails.
TEST_F(DrawThTest, LabelOfABoxAtTheTopEdgeIsClipped) {
    DrawTh drawTh(true);
    DebugCapture debug;
    const cv::Size size(200, 100);
    cv::Mat drawn(size, CV_8UC3, cv::Scalar(0, 0, 0));
    DrawTh::ContourMap candidates{{0, candidate({20, 0, 60, 30}, 0, 1.0)},
                                  {1, candidate({100, 3, 60, 30}, 1, 1.0)}};
    drawTh.DrawDetectedImage(0, drawn, candidates, size, size);
    EXPECT_EQ(drawn.at<cv::Vec3b>(29, 20), kCircleBox);
    EXPECT_EQ(drawn.at<cv::Vec3b>(32, 100), cv::Vec3b(50, 100, 200));
    // The band's left end, clipped to the first rows.
    int baseline = 0;
    const int tw = cv::getTextSize("square 2 1.00", cv::FONT_HERSHEY_SIMPLEX, 0.4, 1, &baseline)
                       .width;
    EXPECT_EQ(drawn.at<cv::Vec3b>(0, 160 - tw), cv::Vec3b(50, 100, 200));
    EXPECT_TRUE(debug.lines().empty());
}

TEST_F(DrawThTest, FrameNumberRateAndNoticeInTextColour) {
    DrawTh drawTh(true);
    const cv::Size size(640, 360);
    cv::Mat drawn(size, CV_8UC3, cv::Scalar(0, 0, 0));
    drawTh.DrawFrameNumberAndFPS(42, drawn);
    // Every mark is green (anti-aliased shades of it) and lies in the three text places.
    std::vector<cv::Mat> channels;
    cv::split(drawn, channels);
    EXPECT_EQ(cv::countNonZero(channels[0]), 0);
    EXPECT_EQ(cv::countNonZero(channels[2]), 0);
    EXPECT_GT(cv::countNonZero(channels[1](cv::Rect(8, 4, 40, 24))), 0);  // "42"
    EXPECT_GT(cv::countNonZero(channels[1](cv::Rect(8, 30, 120, 24))), 0);  // "FPS:..."
    int baseline = 0;
    const cv::Size notice =
        cv::getTextSize(ARDWYN_LOGO_STRING, cv::FONT_HERSHEY_SIMPLEX, 0.6, 1, &baseline);
    const int noticeBaseline = static_cast<int>(size.height - notice.height * 0.6);
    const cv::Rect noticeArea(size.width - 6 - notice.width - 2,
                              noticeBaseline - notice.height - 2, notice.width + 4,
                              notice.height + baseline + 4);
    const int inNotice = cv::countNonZero(channels[1](noticeArea & cv::Rect({}, size)));
    EXPECT_GT(inNotice, 0);
    const int total = cv::countNonZero(channels[1]);
    const int inTop = cv::countNonZero(channels[1](cv::Rect(0, 0, size.width, 60)));
    EXPECT_EQ(total, inTop + inNotice);
}

// With maxQueue 1 the queue takes a second result while the first waits and
// refuses a third, which leaves the candidate map with the caller.
TEST_F(DrawThTest, QueueHoldsMaxQueuePlusOne) {
    DrawTh drawTh(true);
    ASSERT_TRUE(drawTh.Init("image2", {160, 120}, 1, false));
    cv::Mat frame(120, 160, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int n = 1; n <= 3; ++n) {
        auto candidates = std::make_unique<DrawTh::ContourMap>();
        (*candidates)[0] = candidate({1, 1, 5, 5}, 0, 0.5);
        const bool accepted = drawTh.add(n, frame, candidates);
        EXPECT_EQ(accepted, n <= 2) << n;
        EXPECT_EQ(candidates == nullptr, accepted) << n;
    }
}

using testsupport::waitUntil;

// A result goes through the whole step: scaled to the display size, boxes at the
// scaled place, handed to the writer while output is ticked. end() draws what is
// still queued before the thread stops.
TEST_F(DrawThTest, DrawsEveryQueuedResultAndHandsItToTheWriter) {
    const fs::path out = fs::path(workDir()) / "out";
    fs::create_directories(out);
    SaveImgTh writer(true);
    ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, (out / "f_%03d.png").string(), "", 0,
                            0, 0, 0));
    const cv::Size display(320, 180);
    cv::Mat frame(360, 640, CV_8UC3, cv::Scalar(40, 40, 40));
    // One drawing thread per run of results, as the run rebuilds it.
    auto drawTwo = [&](bool saveChecked) {
        DrawTh drawTh(true);
        ASSERT_TRUE(drawTh.Init("image2", display, 8, true, &writer));
        drawTh.setSaveChecked(saveChecked);
        for (int n : {1, 2}) {
            auto candidates = std::make_unique<DrawTh::ContourMap>();
            (*candidates)[5] = candidate({200, 100, 120, 80}, 0, 0.5);
            ASSERT_TRUE(drawTh.add(n, frame, candidates));
        }
        drawTh.Start();
        drawTh.end();
        EXPECT_FALSE(drawTh.getRunning());
    };
    drawTwo(false);
    EXPECT_EQ(writer.getQueued(), 0u);
    drawTwo(true);
    EXPECT_EQ(writer.getQueued(), 2u);

    writer.Start();
    EXPECT_TRUE(waitUntil([&] { return writer.getQueued() == 0 && fs::exists(out / "f_002.png"); },
                          std::chrono::seconds(20)));
    writer.end();
    for (const char* name : {"f_001.png", "f_002.png"}) {
        cv::Mat written = cv::imread((out / name).string());
        ASSERT_EQ(written.size(), display) << name;
        // Source box (200, 100, 120, 80) at scale 0.5: left edge x = 100, y 50..89.
        EXPECT_EQ(written.at<cv::Vec3b>(70, 100), kCircleBox) << name;
        EXPECT_EQ(written.at<cv::Vec3b>(89, 120), kCircleBox) << name;
        EXPECT_EQ(written.at<cv::Vec3b>(70, 120), cv::Vec3b(40, 40, 40)) << name;
    }
}

}  // namespace
