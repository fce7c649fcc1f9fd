#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "output/DrawTh.h"
#include "output/PictureLayout.h"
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


// ---- The shown picture: proportions kept, labels readable ----

struct FitCase {
    cv::Size source;
    cv::Size panel;
    cv::Rect expected;
};

class PictureFitTest : public ::testing::TestWithParam<FitCase> {};

// The picture keeps its proportions, centred, as large as the panel allows; a point
// of the panel maps back to the source pixel under it, a point on a bar to nothing.
TEST_P(PictureFitTest, KeepsTheAspectRatioAndMapsPointsBack) {
    const FitCase& c = GetParam();
    const cv::Rect area = nsPictureLayout::FitPicture(c.source, c.panel);
    EXPECT_EQ(area, c.expected);
    // The corners and the centre of the picture map to those of the source.
    const struct {
        cv::Point at;
        cv::Point2d expected;
    } inside[] = {
        {area.tl(), {0, 0}},
        {area.br() - cv::Point(1, 1),
         {c.source.width - static_cast<double>(c.source.width) / area.width,
          c.source.height - static_cast<double>(c.source.height) / area.height}},
        {area.tl() + cv::Point(area.width / 2, area.height / 2),
         {static_cast<double>(area.width / 2) * c.source.width / area.width,
          static_cast<double>(area.height / 2) * c.source.height / area.height}},
    };
    for (const auto& p : inside) {
        cv::Point2d point;
        ASSERT_TRUE(nsPictureLayout::PanelToSource(p.at, c.source, c.panel, point)) << p.at;
        EXPECT_NEAR(point.x, p.expected.x, 1e-9) << p.at;
        EXPECT_NEAR(point.y, p.expected.y, 1e-9) << p.at;
    }
    // Just outside the picture: on a bar, or outside the panel.
    for (const cv::Point at : {area.tl() - cv::Point(1, 0), area.tl() - cv::Point(0, 1),
                               cv::Point(area.br().x, area.y), cv::Point(area.x, area.br().y)}) {
        cv::Point2d point;
        EXPECT_FALSE(nsPictureLayout::PanelToSource(at, c.source, c.panel, point)) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Panels, PictureFitTest,
    ::testing::Values(
        FitCase{{640, 360}, {320, 180}, {0, 0, 320, 180}},    // same proportions
        FitCase{{640, 360}, {320, 240}, {0, 30, 320, 180}},   // bars above and below
        FitCase{{400, 400}, {800, 500}, {150, 0, 500, 500}},  // bars left and right
        FitCase{{1280, 720}, {829, 486}, {0, 10, 829, 466}},  // the window's panel
        FitCase{{100, 30}, {101, 999}, {0, 484, 101, 30}},
        FitCase{{3, 1000}, {200, 100}, {99, 0, 1, 100}}));  // a sliver still shows

TEST(PictureFit, EmptySizesGiveNoPicture) {
    for (const auto& [source, panel] : std::vector<std::pair<cv::Size, cv::Size>>{
             {{0, 10}, {10, 10}}, {{10, 10}, {10, 0}}, {{0, 0}, {0, 0}}}) {
        EXPECT_TRUE(nsPictureLayout::FitPicture(source, panel).empty());
        cv::Point2d point;
        EXPECT_FALSE(nsPictureLayout::PanelToSource({0, 0}, source, panel, point));
    }
}

struct CrowdCase {
    const char* name;
    cv::Rect area;
    std::vector<cv::Rect> boxes;
    int placedAtLeast;  // labels that must find a place
};

std::vector<cv::Rect> grid(cv::Point origin, int columns, int rows, cv::Size box, cv::Size step) {
    std::vector<cv::Rect> boxes;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            boxes.emplace_back(origin.x + c * step.width, origin.y + r * step.height, box.width,
                               box.height);
    return boxes;
}

std::vector<cv::Rect> concat(std::vector<cv::Rect> a, const std::vector<cv::Rect>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class LabelPlacementTest : public ::testing::TestWithParam<CrowdCase> {};

// However crowded the frame, no two label bands intersect, every band lies inside
// the picture and none covers the frame texts.
TEST_P(LabelPlacementTest, BandsNeverOverlapAndStayInsideThePicture) {
    const CrowdCase& c = GetParam();
    const cv::Rect panel(0, 0, c.area.x * 2 + c.area.width, c.area.y * 2 + c.area.height);
    const std::vector<cv::Rect> keepClear = DrawTh::FrameTextAreas(panel.size());
    std::vector<nsPictureLayout::TLabelRequest> requests;
    for (std::size_t i = 0; i < c.boxes.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        requests.push_back({c.boxes[i], {"triangle " + n + " 0.97", "triangle", n}});
    }
    const auto labels = nsPictureLayout::PlaceLabels(requests, c.area, keepClear);
    ASSERT_EQ(labels.size(), requests.size());
    int placed = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (!labels[i].placed) continue;
        ++placed;
        const cv::Rect& band = labels[i].band;
        EXPECT_EQ(band & c.area, band) << c.name << " label " << i << " leaves the picture";
        EXPECT_EQ(band.size(), nsPictureLayout::LabelBandSize(requests[i].texts[labels[i].text]));
        EXPECT_TRUE(band.contains(labels[i].origin - cv::Point(0, 1))) << c.name << " " << i;
        for (const cv::Rect& clear : keepClear)
            EXPECT_TRUE((band & clear).empty()) << c.name << " label " << i << " on a frame text";
        for (std::size_t j = 0; j < i; ++j) {
            if (!labels[j].placed) continue;
            EXPECT_TRUE((band & labels[j].band).empty())
                << c.name << ": labels " << j << " and " << i << " overlap";
        }
    }
    EXPECT_GE(placed, c.placedAtLeast) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, LabelPlacementTest,
    ::testing::Values(
        // Room for everything: each label right above its box, in full.
        CrowdCase{"spread", {0, 0, 640, 360}, grid({120, 80}, 4, 3, {30, 30}, {120, 90}), 12},
        // Boxes touching the top, left, right and bottom edges.
        CrowdCase{"edges",
                  {0, 0, 640, 360},
                  {{0, 0, 40, 20}, {600, 0, 40, 20}, {0, 340, 40, 20}, {600, 340, 40, 20},
                   {300, 0, 40, 40}, {0, 170, 20, 20}, {620, 170, 20, 20}},
                  7},
        // A dense grid of icons, far more labels than room in full.
        CrowdCase{"crowded", {0, 0, 640, 360}, grid({4, 60}, 20, 10, {24, 18}, {31, 29}), 60},
        // Many boxes on one spot, and boxes inside a window box.
        CrowdCase{"stacked",
                  {0, 40, 640, 360},
                  concat(std::vector<cv::Rect>(12, cv::Rect(300, 200, 20, 20)),
                         concat({{100, 100, 400, 250}}, grid({120, 120}, 6, 4, {40, 30}, {60, 50}))),
                  20},
        // A picture smaller than a full label.
        CrowdCase{"tiny", {200, 150, 60, 30}, {{205, 155, 10, 10}, {230, 160, 10, 10}}, 2}));

// On a crowded frame the labels of named objects come first and Unknown ones take
// what room is left; with Unknown labels hidden nothing of an Unknown is drawn (box
// nor label), and drawing never changes the candidates (the log writes them as before).
TEST_F(DrawThTest, UnknownObjectsAreDrawnOnlyWhenShown) {
    const cv::Size size(320, 240);
    const cv::Rect area(0, 30, 320, 180);
    // Class 0 is what the labellers give to an object they cannot name.
    DrawTh::ContourMap candidates{{1, candidate({20, 40, 40, 40}, 0, 0.0)},      // class 0
                                  {2, candidate({200, 40, 40, 40}, 7, 0.31)},     // no such class
                                  {3, candidate({400, 200, 80, 80}, 1, 0.92)}};  // square
    const DrawTh::ContourMap before = candidates;
    const cv::Vec3b kRedBox(0, 0, 255);
    const cv::Vec3b kSquareBox(50, 100, 200);
    for (const bool show : {true, false}) {
        DrawTh drawTh(true);
        drawTh.setShowUnknown(show);
        cv::Mat image(size, CV_8UC3, cv::Scalar(40, 40, 40));
        drawTh.DrawReadableImage(image, area, candidates, {640, 360}, {});
        // Source (20, 40) at scale 0.5 in the picture that starts 30 rows down.
        EXPECT_EQ(image.at<cv::Vec3b>(30 + 30, 10) == kCircleBox, show) << show;
        EXPECT_EQ(image.at<cv::Vec3b>(30 + 30, 100) == kRedBox, show) << show;
        // The named square is drawn either way.
        EXPECT_EQ(image.at<cv::Vec3b>(30 + 120, 200), kSquareBox) << show;
        // Nothing lands on the bars.
        EXPECT_EQ(cv::countNonZero(image(cv::Rect(0, 0, 320, 30)).reshape(1) != 40), 0);
        EXPECT_EQ(cv::countNonZero(image(cv::Rect(0, 210, 320, 30)).reshape(1) != 40), 0);
        ASSERT_EQ(candidates.size(), before.size());
        for (const auto& [slot, c] : candidates) {
            EXPECT_EQ(c.classNo, before.at(slot).classNo);
            EXPECT_EQ(c.score, before.at(slot).score);
            EXPECT_EQ(c.rect, before.at(slot).rect);
            EXPECT_EQ(c.valid, before.at(slot).valid);
        }
    }
}

struct UnknownCase {
    MRVN::UnknownLabels stored;
    MRVN::RecognitionMode mode;
    bool shown;
};

class UnknownSettingTest : public DrawThTest, public ::testing::WithParamInterface<UnknownCase> {};

// The stored choice, read back by a new drawing thread: by the mode (classic shows
// Unknown objects, refined hides them), or always, or never.
TEST_P(UnknownSettingTest, DrawingThreadTakesTheStoredChoice) {
    const UnknownCase& c = GetParam();
    ASSERT_TRUE(MRVN::saveUnknownLabels(c.stored));
    EXPECT_EQ(MRVN::loadUnknownLabels(), c.stored);
    ASSERT_TRUE(MRVN::saveRecognitionMode("shapes", c.mode));
    DrawTh drawTh(true);
    EXPECT_EQ(drawTh.getShowUnknown(), c.shown);
    MRVN::typLearnDataSet other;
    other.name = "other";
    other.recognitionMode = c.mode;
    drawTh.useDataSet(other);
    EXPECT_EQ(drawTh.getShowUnknown(), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, UnknownSettingTest,
    ::testing::Values(UnknownCase{MRVN::UnknownLabels::ByMode, MRVN::RecognitionMode::Classic, true},
                      UnknownCase{MRVN::UnknownLabels::ByMode, MRVN::RecognitionMode::Refined, false},
                      UnknownCase{MRVN::UnknownLabels::Shown, MRVN::RecognitionMode::Refined, true},
                      UnknownCase{MRVN::UnknownLabels::Hidden, MRVN::RecognitionMode::Classic, false}));

TEST_F(DrawThTest, NoStoredChoiceFollowsTheMode) {
    DrawTh drawTh(true);  // "shapes" is classic, nothing stored
    EXPECT_EQ(MRVN::loadUnknownLabels(), MRVN::UnknownLabels::ByMode);
    EXPECT_TRUE(drawTh.getShowUnknown());
}

// The classic mode writes the frame stretched to the panel with each label right
// above its box, as always; the refined mode writes the picture as shown, in its
// own proportions between black bars.
TEST_F(DrawThTest, WrittenFramesFollowTheMode) {
    const cv::Size display(320, 240);
    cv::Mat frame(360, 640, CV_8UC3, cv::Scalar(40, 40, 40));
    const cv::Rect rect(200, 96, 120, 84);
    for (const auto mode : {MRVN::RecognitionMode::Classic, MRVN::RecognitionMode::Refined}) {
        ASSERT_TRUE(MRVN::saveRecognitionMode("shapes", mode));
        const fs::path out = fs::path(workDir()) / MRVN::recognitionModeName(mode);
        fs::create_directories(out);
        SaveImgTh writer(true);
        ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, (out / "f_%03d.png").string(), "",
                                0, 0, 0, 0));
        {
            DrawTh drawTh(true);
            ASSERT_TRUE(drawTh.Init("image2", display, 8, true, &writer));
            drawTh.setSaveChecked(true);
            auto candidates = std::make_unique<DrawTh::ContourMap>();
            (*candidates)[5] = candidate(rect, 1, 0.5);
            ASSERT_TRUE(drawTh.add(1, frame, candidates));
            drawTh.Start();
            drawTh.end();
        }
        writer.Start();
        ASSERT_TRUE(testsupport::waitUntil([&] { return fs::exists(out / "f_001.png"); },
                                           std::chrono::seconds(20)));
        writer.end();
        const cv::Mat written = cv::imread((out / "f_001.png").string());
        ASSERT_EQ(written.size(), display);
        if (mode == MRVN::RecognitionMode::Classic) {
            // Exactly the stretched frame with the label band right above the box.
            DrawTh reference(true);
            cv::Mat expected;
            cv::resize(frame, expected, display, 0, 0, cv::INTER_LINEAR);
            DrawTh::ContourMap same{{5, candidate(rect, 1, 0.5)}};
            reference.DrawDetectedImage(0, expected, same, frame.size(), display);
            const cv::Rect labels(0, 60, 320, 120);  // the frame texts differ in the rate
            EXPECT_TRUE(sameRegion(written, expected, labels));
        } else {
            // Bars of 30 rows; the box at (100, 30 + 48).
            EXPECT_EQ(written.at<cv::Vec3b>(10, 160), cv::Vec3b(0, 0, 0));
            EXPECT_EQ(written.at<cv::Vec3b>(213, 100), cv::Vec3b(0, 0, 0));
            EXPECT_EQ(written.at<cv::Vec3b>(30 + 60, 100), cv::Vec3b(50, 100, 200));
            EXPECT_EQ(written.at<cv::Vec3b>(30 + 60, 110), cv::Vec3b(40, 40, 40));
        }
    }
}

}  // namespace
