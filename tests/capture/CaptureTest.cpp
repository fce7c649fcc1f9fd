// Frame source and desktop capture on the real test display: known pixels are
// drawn on the root window and must come back through the frame buffer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <thread>

#include "PrivateXServer.h"
#include "ScreenPainter.h"
#include "capture/FramesTh.h"
#include "capture/nsDesktopCapture.h"
#include "capture/nsFrameSource.h"
#include "common/TestSupport.h"
#include "common/Wait.h"
#include "settings/MorvaneDef.h"

namespace {

using namespace std::chrono_literals;

bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

using testsupport::waitUntil;

// Takes frames until one satisfies `accept` (the capture needs a few passes to
// see a change); the last frame taken is left in `image`.
bool waitForFrame(FramesTh& source, const std::function<bool(const cv::Mat&)>& accept,
                  cv::Mat& image, std::chrono::milliseconds patience = 5000ms) {
    return waitUntil(
        [&] {
            int number = 0;
            long long key = 0;
            if (!source.get(number, image, key)) return false;
            source.deleteFrame(key);
            return accept(image);
        },
        patience);
}

// Capture passes that a "nothing came" check lets go by: the first may have
// begun before what the test did, the others see it.
constexpr int kQuietPasses = 3;

// Waits until the capture thread has finished `passes` more passes than it had
// at the call.
bool passesGoBy(const FramesTh& source, int passes = kQuietPasses) {
    const long long from = source.capturePasses();
    return waitUntil([&] { return source.capturePasses() >= from + passes; }, 10s);
}

class FrameSourceTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        ASSERT_TRUE(painter.ok()) << "no X display";
    }

    void startSource(int left, int top, int right, int bottom, int firstNumber = 1) {
        source.Init(firstNumber);
        source.setCaptureRect(left, top, right, bottom);
        source.Start();
        waitUntil([&] { return source.isCapturing(); }, 5s);
    }

    void TearDown() override {
        source.end();
        TempStoreTest::TearDown();
    }

    ScreenPainter painter;
    FramesTh source{true};
};

TEST_F(FrameSourceTest, KnownPatternIsCapturedPixelExactAtAnOddOffset) {
    const cv::Mat pattern = knownPattern(400, 300, 5);
    painter.put(pattern, 101, 57);
    // 204 x 151 starting 32 x 20 pixels into the pattern.
    startSource(133, 77, 133 + 203, 77 + 150);
    ASSERT_TRUE(source.isCapturing());

    const cv::Mat expected = pattern(cv::Rect(32, 20, 204, 151));
    cv::Mat image;
    EXPECT_TRUE(waitForFrame(source, [&](const cv::Mat& m) { return sameImage(m, expected); },
                             image));
    EXPECT_EQ(image.type(), CV_8UC3);
}

TEST_F(FrameSourceTest, ChangesOnTheScreenReachTheConsumer) {
    painter.fill(500, 500, 64, 32, cv::Scalar(10, 20, 30));
    startSource(500, 500, 563, 531);
    cv::Mat image;
    auto isColour = [](cv::Scalar bgr) {
        return [bgr](const cv::Mat& m) {
            return !m.empty() && cv::norm(m, cv::Mat(m.size(), CV_8UC3, bgr), cv::NORM_INF) == 0;
        };
    };
    ASSERT_TRUE(waitForFrame(source, isColour(cv::Scalar(10, 20, 30)), image));
    painter.fill(500, 500, 64, 32, cv::Scalar(200, 100, 50));
    EXPECT_TRUE(waitForFrame(source, isColour(cv::Scalar(200, 100, 50)), image));
}

TEST_F(FrameSourceTest, NumberingStartsAtInitAndRepeatedGetsShareTheEntry) {
    int number = 0;
    long long key = 0;
    cv::Mat image;
    // Nothing buffered before the start: no frame, and the number is not used up.
    source.Init(57);
    EXPECT_FALSE(source.get(number, image, key));
    EXPECT_FALSE(source.deleteFrame(1234));

    startSource(0, 0, 99, 99, 57);
    waitUntil([&] { return source.bufferedFrames() > 0; }, 5s);

    ASSERT_TRUE(source.get(number, image, key));
    EXPECT_EQ(number, 57);
    EXPECT_EQ(image.size(), cv::Size(100, 100));

    int secondNumber = 0;
    long long secondKey = 0;
    cv::Mat second;
    ASSERT_TRUE(source.get(secondNumber, second, secondKey));
    EXPECT_EQ(secondNumber, 58);
    EXPECT_EQ(secondKey, key);
    // Handed-out frames are copies of their own.
    EXPECT_NE(second.data, image.data);

    EXPECT_FALSE(source.deleteFrame(key - 1));
    EXPECT_TRUE(source.deleteFrame(key));
    EXPECT_FALSE(source.deleteFrame(key));
}

// With "Skip unchanged frames" off, the frame source behaves as it always did.
TEST_F(FrameSourceTest, StaticScreenStillAppendsEntries) {
    MRVN::typInputSetting input;
    MRVN::loadInputSetting(input);
    input.skipUnchangedFrames = false;
    ASSERT_TRUE(MRVN::saveInputSetting(input));
    startSource(10, 10, 49, 49);
    int number = 0;
    long long firstKey = 0;
    cv::Mat image;
    ASSERT_TRUE(waitForFrame(source, [](const cv::Mat&) { return true; }, image));
    waitUntil([&] { return source.get(number, image, firstKey); }, 5s);
    ASSERT_TRUE(source.deleteFrame(firstKey));
    // Nothing is drawn from here on; entries keep coming all the same.
    long long nextKey = 0;
    ASSERT_TRUE(waitUntil([&] { return source.get(number, image, nextKey); }, 5s));
    EXPECT_GT(nextKey, firstKey);
}

TEST_F(FrameSourceTest, BufferKeepsAtMostMaxImageEntriesAndTheLatestCapture) {
    MRVN::typInputSetting input;
    input.maxImage = 3;
    ASSERT_TRUE(MRVN::saveInputSetting(input));
    painter.fill(300, 300, 40, 40, cv::Scalar(1, 2, 3));
    startSource(300, 300, 339, 339);
    // A consumer that takes nothing for a while (a paused run).
    ASSERT_TRUE(waitUntil([&] { return source.bufferedFrames() > 0; }, 5s));
    ASSERT_TRUE(passesGoBy(source));
    EXPECT_GE(source.bufferedFrames(), 1u);
    EXPECT_LE(source.bufferedFrames(), 3u);

    painter.fill(300, 300, 40, 40, cv::Scalar(90, 80, 70));
    cv::Mat image;
    EXPECT_TRUE(waitForFrame(
        source,
        [](const cv::Mat& m) { return m.at<cv::Vec3b>(20, 20) == cv::Vec3b(90, 80, 70); },
        image));
    EXPECT_LE(source.bufferedFrames(), 3u);
}

// With "Skip unchanged frames" on (the default), an entry is made only for a new
// picture of the rectangle: not for a still screen, not for a change elsewhere on
// the screen, not for a repaint with the same pixels. Once with XDamage (the test
// display) and once without it (a server of its own: the pixels are compared).
enum class Change { None, Outside, SamePixels, Inside };
struct SkipCase {
    bool damage;
    Change change;
    bool newEntry;
};

class SkipUnchangedTest : public TempStoreTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipUnchangedTest, OnlyANewPictureMakesAnEntry) {
    const SkipCase c = GetParam();
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<DisplayOverride> useServer;
    if (!c.damage) {
        server = std::make_unique<PrivateXServer>("320x240x24",
                                                  std::vector<std::string>{"-extension", "DAMAGE"});
        ASSERT_TRUE(server->ok());
        useServer = std::make_unique<DisplayOverride>(server->displayName().c_str());
    }
    ScreenPainter painter;
    ASSERT_TRUE(painter.ok());
    painter.fill(40, 40, 80, 60, cv::Scalar(30, 60, 90));
    painter.fill(200, 40, 40, 40, cv::Scalar(0, 0, 0));

    FramesTh source(true);
    source.Init(1);
    source.setCaptureRect(40, 40, 119, 99);
    source.Start();
    cv::Mat image;
    // The first picture is always new.
    ASSERT_TRUE(waitForFrame(
        source, [](const cv::Mat& m) { return m.at<cv::Vec3b>(10, 10) == cv::Vec3b(30, 60, 90); },
        image));
    ASSERT_TRUE(passesGoBy(source));
    EXPECT_EQ(source.bufferedFrames(), 0u) << "a still screen made an entry";

    switch (c.change) {
        case Change::None: break;
        case Change::Outside: painter.fill(200, 40, 40, 40, cv::Scalar(255, 255, 255)); break;
        case Change::SamePixels: painter.fill(40, 40, 80, 60, cv::Scalar(30, 60, 90)); break;
        case Change::Inside: painter.fill(60, 50, 20, 20, cv::Scalar(200, 10, 10)); break;
    }
    if (c.newEntry) {
        ASSERT_TRUE(waitForFrame(
            source,
            [](const cv::Mat& m) { return m.at<cv::Vec3b>(20, 30) == cv::Vec3b(200, 10, 10); },
            image));
        ASSERT_TRUE(passesGoBy(source));
        EXPECT_EQ(source.bufferedFrames(), 0u) << "one change, one entry";
    } else {
        ASSERT_TRUE(passesGoBy(source));
        EXPECT_EQ(source.bufferedFrames(), 0u);
    }
    EXPECT_TRUE(source.end());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SkipUnchangedTest,
    ::testing::Values(SkipCase{true, Change::None, false}, SkipCase{true, Change::Outside, false},
                      SkipCase{true, Change::SamePixels, false},
                      SkipCase{true, Change::Inside, true}, SkipCase{false, Change::None, false},
                      SkipCase{false, Change::Outside, false},
                      SkipCase{false, Change::Inside, true}));

// A rectangle that never stops changing is still read: damage that keeps coming
// does not hold the capture back for good.
TEST_F(FrameSourceTest, AScreenThatNeverStopsChangingIsStillCaptured) {
    painter.fill(300, 300, 64, 48, cv::Scalar(0, 0, 0));
    startSource(300, 300, 363, 347);
    std::atomic<bool> painting{true};
    std::thread flood([&] {
        ScreenPainter own;
        for (int i = 0; painting.load(); ++i)
            own.fill(300, 300, 64, 48, cv::Scalar(i % 2 ? 250 : 20, 100, 100));
    });
    int taken = 0;  // entries of their own, each a new picture
    long long lastKey = -1;
    cv::Mat image;
    const bool captured = waitUntil(
        [&] {
            int number = 0;
            long long key = 0;
            if (source.get(number, image, key) && key != lastKey) {
                source.deleteFrame(key);
                lastKey = key;
                ++taken;
            }
            return taken >= 5;
        },
        10s);
    painting = false;
    flood.join();
    EXPECT_TRUE(captured) << "pictures taken while the screen kept changing: " << taken;
}

// Frame width, handed-out size: the width is rounded down to a multiple of 4
// and frames wider than 1280 are handed out scaled to 1280 wide.
struct SizeCase {
    int width, height;
    int frameWidth;
    cv::Size handedOut;
};

class FrameSizeTest : public FrameSourceTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FrameSizeTest, WidthIsRoundedAndWideFramesAreScaled) {
    const SizeCase c = GetParam();
    {
        std::map<long long, cv::Mat> frames;
        std::mutex mutex;
        nsDesktopCapture capture(true, frames, mutex);
        ASSERT_TRUE(capture.init(0, 0, c.width - 1, c.height - 1));
        EXPECT_EQ(capture.getWidth(), c.frameWidth);
        EXPECT_EQ(capture.getHeight(), c.height);
        capture.end();
    }
    startSource(0, 0, c.width - 1, c.height - 1);
    cv::Mat image;
    ASSERT_TRUE(waitForFrame(source, [](const cv::Mat&) { return true; }, image));
    EXPECT_EQ(image.size(), c.handedOut);
}

INSTANTIATE_TEST_SUITE_P(Widths, FrameSizeTest,
                         ::testing::Values(SizeCase{1923, 1080, 1920, {1280, 720}},
                                           SizeCase{1924, 1000, 1924, {1280, 665}},
                                           SizeCase{1280, 720, 1280, {1280, 720}},
                                           SizeCase{1283, 720, 1280, {1280, 720}},
                                           SizeCase{1284, 1000, 1284, {1280, 996}},
                                           SizeCase{4, 1, 4, {4, 1}}));

TEST_F(FrameSourceTest, PixelsOffTheScreenStayBlack) {
    const int sw = painter.screenWidth();
    const int sh = painter.screenHeight();
    const cv::Mat corner = knownPattern(20, 10, 9);
    painter.put(corner, sw - 20, sh - 10);
    // 40 x 20, of which only the top-left 20 x 10 lies on the screen.
    startSource(sw - 20, sh - 10, sw + 19, sh + 9);
    cv::Mat expected = cv::Mat::zeros(20, 40, CV_8UC3);
    corner.copyTo(expected(cv::Rect(0, 0, 20, 10)));
    cv::Mat image;
    EXPECT_TRUE(waitForFrame(source, [&](const cv::Mat& m) { return sameImage(m, expected); },
                             image));
}

TEST(DesktopCaptureTest, ImageIsBlackBeforeTheFirstCaptureAndAboveTheScreen) {
    ScreenPainter painter;
    ASSERT_TRUE(painter.ok());
    painter.fill(0, 0, 64, 32, cv::Scalar(255, 255, 255));
    std::map<long long, cv::Mat> frames;
    std::mutex mutex;
    nsDesktopCapture capture(true, frames, mutex);
    ASSERT_TRUE(capture.init(-32, -16, 31, 15));
    ASSERT_EQ(capture.image().size(), cv::Size(64, 32));
    EXPECT_EQ(cv::countNonZero(capture.image().reshape(1)), 0);

    // After a read only the on-screen quarter is white.
    cv::Mat out;
    ASSERT_TRUE(capture.getFrame(out, 5));
    cv::Mat expected = cv::Mat::zeros(32, 64, CV_8UC3);
    expected(cv::Rect(32, 16, 32, 16)).setTo(cv::Scalar(255, 255, 255));
    EXPECT_TRUE(sameImage(out, expected));
    // Nothing changed: the next call waits for the timeout and keeps the image.
    const uchar* pixels = out.data;
    EXPECT_TRUE(capture.getFrame(out, 5));
    EXPECT_EQ(out.data, pixels);
    EXPECT_TRUE(sameImage(out, expected));
    capture.end();
}

TEST(DesktopCaptureTest, RectangleNarrowerThanFourPixelsIsRefused) {
    DebugCapture debug;
    std::map<long long, cv::Mat> frames;
    std::mutex mutex;
    nsDesktopCapture capture(true, frames, mutex);
    EXPECT_FALSE(capture.init(10, 10, 12, 100));
    EXPECT_EQ(capture.getWidth(), 0);
    EXPECT_TRUE(debug.contains("empty capture rectangle"));
    EXPECT_TRUE(capture.end());
}

class NoDisplayTest : public TempStoreTest {};

TEST_F(NoDisplayTest, SetUpFailsCleanlyAndSaysWhyOnce) {
    DebugCapture debug;
    {
        DisplayOverride noDisplay(":4093");
        FramesTh source(true);
        source.Init(1);
        source.setCaptureRect(0, 0, 99, 99);
        source.Start();
        // The set-up has failed once it said so.
        ASSERT_TRUE(waitUntil([&] { return debug.contains("cannot open X display [:4093]"); }, 5s));
        int number = 0;
        long long key = 0;
        cv::Mat image;
        EXPECT_FALSE(source.get(number, image, key));
        EXPECT_EQ(source.bufferedFrames(), 0u);
        EXPECT_FALSE(source.isCapturing());
        EXPECT_TRUE(source.end());
    }
    int lines = 0;
    for (const auto& line : debug.lines())
        if (line.find("cannot open X display [:4093]") != std::string::npos) ++lines;
    EXPECT_EQ(lines, 1);
}

// A server without MIT-SHM and DAMAGE (as a remote display may be): plain
// reads on every pass give the same pixels.
TEST(FallbackTest, CapturesWithoutSharedMemoryOrDamage) {
    PrivateXServer server("320x240x24", {"-extension", "MIT-SHM", "-extension", "DAMAGE"});
    ASSERT_TRUE(server.ok());
    DisplayOverride useServer(server.displayName().c_str());
    ScreenPainter painter;
    ASSERT_TRUE(painter.ok());
    const cv::Mat pattern = knownPattern(100, 60, 3);
    painter.put(pattern, 11, 7);

    std::map<long long, cv::Mat> frames;
    std::mutex mutex;
    nsDesktopCapture capture(true, frames, mutex);
    ASSERT_TRUE(capture.init(13, 9, 13 + 79, 9 + 49));
    cv::Mat out;
    ASSERT_TRUE(capture.getFrame(out, 5));
    EXPECT_TRUE(sameImage(out, pattern(cv::Rect(2, 2, 80, 50))));

    painter.fill(13, 9, 80, 50, cv::Scalar(7, 8, 9));
    ASSERT_TRUE(capture.getFrame(out, 5));
    EXPECT_EQ(out.at<cv::Vec3b>(25, 40), cv::Vec3b(7, 8, 9));
    capture.end();
}

// The server goes away in the middle of a run: the capture keeps the last
// image, nothing crashes, and the frame source still ends and frees everything.
// (With every pass making an entry, so that entries keep coming after the loss.)
class LostDisplayTest : public TempStoreTest {};

TEST_F(LostDisplayTest, CaptureSurvivesTheServerGoingAway) {
    MRVN::typInputSetting input;
    input.skipUnchangedFrames = false;
    ASSERT_TRUE(MRVN::saveInputSetting(input));
    PrivateXServer server("320x240x24", {});
    ASSERT_TRUE(server.ok());
    DisplayOverride useServer(server.displayName().c_str());
    {
        ScreenPainter painter;
        ASSERT_TRUE(painter.ok());
        painter.fill(0, 0, 64, 64, cv::Scalar(40, 50, 60));
    }
    FramesTh source(true);
    source.Init(1);
    source.setCaptureRect(0, 0, 63, 63);
    source.Start();
    cv::Mat image;
    ASSERT_TRUE(waitForFrame(
        source, [](const cv::Mat& m) { return m.at<cv::Vec3b>(5, 5) == cv::Vec3b(40, 50, 60); },
        image));

    server.kill();
    ASSERT_TRUE(waitUntil([&] { return source.displayLost(); }, 5s));
    ASSERT_TRUE(waitForFrame(source, [](const cv::Mat&) { return true; }, image));
    EXPECT_EQ(image.at<cv::Vec3b>(5, 5), cv::Vec3b(40, 50, 60));
    EXPECT_TRUE(source.end());
}

}  // namespace

namespace {

// "auto" means the desktop portal in a Wayland session and X11 elsewhere; a
// named source is taken as it is.
TEST(FrameSourceChoice, AutoFollowsWaylandDisplay) {
    const char* had = std::getenv("WAYLAND_DISPLAY");
    const std::string kept = had ? had : "";
    const struct {
        const char* wayland;  // null: unset
        MRVN::CaptureSource setting;
        MRVN::CaptureSource used;
    } cases[] = {
        {nullptr, MRVN::CaptureSource::Auto, MRVN::CaptureSource::X11},
        {"", MRVN::CaptureSource::Auto, MRVN::CaptureSource::X11},
        {"wayland-1", MRVN::CaptureSource::Auto, MRVN::CaptureSource::Portal},
        {"wayland-1", MRVN::CaptureSource::X11, MRVN::CaptureSource::X11},
        {nullptr, MRVN::CaptureSource::Portal, MRVN::CaptureSource::Portal},
        {"wayland-1", MRVN::CaptureSource::Null, MRVN::CaptureSource::Null},
    };
    for (const auto& c : cases) {
        if (c.wayland)
            ::setenv("WAYLAND_DISPLAY", c.wayland, 1);
        else
            ::unsetenv("WAYLAND_DISPLAY");
        EXPECT_EQ(nsFrameSource::resolve(c.setting), c.used)
            << (c.wayland ? c.wayland : "(unset)") << " " << MRVN::captureSourceName(c.setting);
    }
    if (had)
        ::setenv("WAYLAND_DISPLAY", kept.c_str(), 1);
    else
        ::unsetenv("WAYLAND_DISPLAY");
}

// The null source runs the frame source without a desktop: one black picture
// of the rectangle's size (width rounded down to a multiple of 4), then nothing.
TEST_F(FrameSourceTest, NullSourceGivesOneBlackPictureThenNothing) {
    source.Init(1);
    source.setSource(MRVN::CaptureSource::Null);
    source.setCaptureRect(10, 20, 112, 69);
    source.Start();
    cv::Mat image;
    ASSERT_TRUE(waitForFrame(source, [](const cv::Mat&) { return true; }, image));
    EXPECT_TRUE(sameImage(image, cv::Mat::zeros(50, 100, CV_8UC3)));
    ASSERT_TRUE(passesGoBy(source));
    EXPECT_EQ(source.bufferedFrames(), 0u) << "a still picture made a second entry";
    EXPECT_TRUE(source.isCapturing());
    EXPECT_EQ(source.failure(), "");
}

}  // namespace
