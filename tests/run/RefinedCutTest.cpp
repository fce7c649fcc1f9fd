#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "SampleStoreTest.h"
#include "capture/InputFrames.h"
#include "common/TestSupport.h"
#include "platform/MessagePump.h"
#include "recog/LearnData.h"
#include "run/TRunDriver.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

struct Named {
    int classNo;
    cv::Rect box;
};

// A frame of the shapes movie framed in several ways, each through the run driver with
// the sample data set of a new user's store in the refined mode.
class RefinedCutTest : public SampleStoreTest {
protected:
    RefinedCutTest() : SampleStoreTest(MRVN::RecognitionMode::Refined) {}

    // The named objects of one picture, by class and then left edge.
    std::vector<Named> namesOf(const cv::Mat& picture) {
        const std::string path = workDir() + "/frame.png";
        EXPECT_TRUE(cv::imwrite(path, picture));
        std::vector<Named> named;
        TRunDriver driver(dataSet,
                          [&](int, cv::Mat&, std::unique_ptr<TRunDriver::ContourMap>& map) {
                              for (const auto& [slot, c] : *map)
                                  if (c.valid && c.classNo > 0)
                                      named.push_back({c.classNo, c.rect});
                          });
        MRVN::InputFeed feed(MRVN::expandInputs({path}), {});
        driver.startSegmentation();
        while (feed.more() || driver.outstanding() > 0)
            if (!driver.pass(feed)) nsPlatform::SleepMs(1);
        driver.stopSegmentation();
        std::sort(named.begin(), named.end(), [](const Named& a, const Named& b) {
            return std::tie(a.classNo, a.box.x) < std::tie(b.classNo, b.box.x);
        });
        return named;
    }
};

// A frame's border, or the frame of a window around it, used to become one object that
// swallowed every shape inside (the frame-sized outline was cut out as the object).
TEST_F(RefinedCutTest, AFrameAroundThePictureKeepsTheObjectsInside) {
    std::vector<sample::SceneObject> truth;
    const cv::Mat plain = sample::movieFrame(0, 11, &truth);
    const std::vector<Named> expected = namesOf(plain);
    ASSERT_EQ(expected.size(), truth.size());

    struct Framing {
        const char* what;
        cv::Point offset;  // where the plain picture's corner lands
        cv::Mat picture;
    };
    std::vector<Framing> framings;
    {
        cv::Mat black = plain.clone();
        cv::rectangle(black, cv::Rect(0, 0, black.cols, black.rows), cv::Scalar::all(0), 4);
        framings.push_back({"2 px black border", {0, 0}, black});
        cv::Mat white = plain.clone();
        cv::rectangle(white, cv::Rect(1, 1, white.cols - 2, white.rows - 2), cv::Scalar::all(255),
                      3);
        framings.push_back({"3 px white border", {0, 0}, white});
        cv::Mat grey;
        cv::copyMakeBorder(plain, grey, 10, 10, 10, 10, cv::BORDER_CONSTANT, cv::Scalar::all(128));
        framings.push_back({"10 px grey margin", {10, 10}, grey});
        // A movie player's window: frame, title bar with its title and buttons.
        cv::Mat window(plain.rows + 40, plain.cols + 12, CV_8UC3, cv::Scalar(60, 60, 60));
        cv::rectangle(window, cv::Rect(0, 0, window.cols, 30), cv::Scalar(200, 200, 200), -1);
        cv::putText(window, "movie - player", {10, 20}, cv::FONT_HERSHEY_SIMPLEX, 0.5,
                    cv::Scalar::all(0));
        for (int b = 0; b < 3; ++b)
            cv::circle(window, {window.cols - 15 - 20 * b, 15}, 6, cv::Scalar(80, 80, 200), -1);
        plain.copyTo(window(cv::Rect(6, 32, plain.cols, plain.rows)));
        framings.push_back({"window", {6, 32}, window});
    }
    for (const Framing& f : framings) {
        const std::vector<Named> named = namesOf(f.picture);
        ASSERT_EQ(named.size(), expected.size()) << f.what;
        for (std::size_t k = 0; k < named.size(); ++k) {
            EXPECT_EQ(named[k].classNo, expected[k].classNo) << f.what;
            EXPECT_EQ(named[k].box, expected[k].box + f.offset) << f.what;
        }
    }
}

// A light shape reaching from a dark title bar into a window of nearly its colour (240
// on 236) is object only on the bar, and its edge in the window is far too faint for
// the edges: it used to be missed. Each shape, wherever it crosses the bar's edge.
TEST_F(RefinedCutTest, AShapeReachingIntoAWindowOfNearlyItsColourIsNamed) {
    struct Case {
        sample::Shape shape;
        int barHeight;  // of the shape's 50 pixels, this many lie on the bar
    };
    const Case cases[] = {{sample::Shape::Triangle, 22},
                          {sample::Shape::Triangle, 30},
                          {sample::Shape::Square, 20},
                          {sample::Shape::Circle, 26}};
    for (const Case& c : cases) {
        cv::Mat picture(240, 320, CV_8UC3, cv::Scalar(110, 70, 30));
        cv::rectangle(picture, cv::Rect(20, 20 + c.barHeight, 280, 200), cv::Scalar::all(236),
                      -1);
        cv::putText(picture, "notes - editor", {40, 140}, cv::FONT_HERSHEY_SIMPLEX, 0.6,
                    cv::Scalar::all(40));
        const cv::Rect box(130, 20, 50, 50);
        sample::drawShape(picture, c.shape, box, 0.0, cv::Scalar::all(240));
        const std::vector<Named> named = namesOf(picture);
        const auto it = std::find_if(named.begin(), named.end(), [&](const Named& n) {
            return (n.box & box).area() > 0;
        });
        ASSERT_NE(it, named.end()) << int(c.shape) << " on a bar of " << c.barHeight;
        EXPECT_EQ(it->classNo, int(c.shape)) << c.barHeight;
        EXPECT_GT(double((it->box & box).area()) / (it->box | box).area(), 0.7) << c.barHeight;
    }
}

}  // namespace
