#include <gtest/gtest.h>
#include <signal.h>

#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/videoio.hpp>
#include <set>

#include "CliRunner.h"
#include "PrivateXServer.h"
#include "ScreenPainter.h"
#include "common/TestSupport.h"
#include "common/Wait.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using testsupport::waitUntil;

class CliCaptureTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
    }
};

// Frames of a sample movie are shown on the X screen one after the other; for
// each, morvane-cli captures the screen area where it is shown. The log must name
// the shapes drawn there; the share of objects named right is printed.
TEST_F(CliCaptureTest, CapturedSampleMovieFramesNameTheirShapes) {
    ScreenPainter screen;
    ASSERT_TRUE(screen.ok()) << "no X display";
    const int movieNo = 2;  // the busy desktop
    const auto& info = sample::movies()[movieNo];
    cv::VideoCapture movie((fs::path(sampleDataDir()) / sample::kMoviesDir / info.fileName).string());
    ASSERT_TRUE(movie.isOpened());

    const cv::Point at(100, 80);
    const std::string rect = std::to_string(at.x) + " " + std::to_string(at.y) + " " +
                             std::to_string(at.x + sample::kMovieWidth - 1) + " " +
                             std::to_string(at.y + sample::kMovieHeight - 1);
    const std::vector<int> shown = {0, 45, 90, 135, 180, 225};
    std::vector<LogLine> all;
    std::map<int, int> movieFrameOf;  // capture number -> movie frame
    int captureNo = 0;
    int next = 0;
    cv::Mat frame;
    for (int f = 0; f < info.frames && next < static_cast<int>(shown.size()); ++f) {
        ASSERT_TRUE(movie.read(frame));
        if (f != shown[static_cast<std::size_t>(next)]) continue;
        ++next;
        screen.fill(0, 0, screen.screenWidth(), screen.screenHeight(), cv::Scalar(0, 0, 0));
        screen.put(frame, at.x, at.y);

        const std::string log = (fs::path(workDir()) / ("capture" + std::to_string(f) + ".log")).string();
        // Still pictures: every capture pass makes a frame.
        const CliResult r =
            runCli({"capture", "--rect", rect, "--frames", "3", "--every-pass", "--log", log});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::ifstream in(log, std::ios::binary);
        const auto lines = parseLog(std::string(std::istreambuf_iterator<char>(in), {}));
        ASSERT_FALSE(lines.empty());
        std::set<int> frames;
        for (const auto& l : lines) frames.insert(l.frame);
        EXPECT_EQ(frames.size(), 3u) << "--frames 3 gives three finished frames";
        for (auto l : lines) {
            l.frame += 1000 * ++captureNo;  // keep the runs apart
            movieFrameOf[l.frame] = f;
            all.push_back(l);
        }
    }

    const MatchStats stats = matchLog(all, [&](int n) {
        std::vector<sample::SceneObject> objects;
        sample::movieFrame(movieNo, movieFrameOf.at(n), &objects);
        return objects;
    });
    std::printf("capture of %s on the X screen: %d objects, %d on shapes, %d of them named "
                "right (%.1f %%)\n",
                info.fileName, stats.objects, stats.onShapes, stats.matching,
                100.0 * stats.share());
    std::string named;
    for (int c : stats.namedShapes) named += std::string(sample::classInfo(c).name) + " ";
    std::printf("shapes named right at least once: %s\n", named.c_str());
    EXPECT_GT(stats.onShapes, 0);
    EXPECT_GE(stats.namedShapes.size(), 3u);
}

// A rectangle that reaches off the screen would give frames whose black part is
// taken for objects: it is refused with the screen's size, before any capture.
TEST_F(CliCaptureTest, ARectangleOffTheScreenIsRefusedWithTheScreensSize) {
    ScreenPainter screen;
    ASSERT_TRUE(screen.ok());
    const int w = screen.screenWidth();
    const int h = screen.screenHeight();
    const std::string size = std::to_string(w) + " x " + std::to_string(h) + " pixels";
    const std::string onScreen = "0 0 " + std::to_string(w - 1) + " " + std::to_string(h - 1);
    struct Case {
        std::string rect;
        int exitCode;
    };
    const Case cases[] = {
        {std::to_string(w - 100) + " 0 " + std::to_string(w + 99) + " 99", 2},
        {"0 0 5000 5000", 2},
        {"-10 -10 100 100", 2},
        {"0 " + std::to_string(h - 10) + " 99 " + std::to_string(h), 2},
        {onScreen, 0},
    };
    for (const Case& c : cases) {
        const CliResult r = runCli({"capture", "--rect", c.rect, "--frames", "1", "--every-pass"});
        EXPECT_EQ(r.exitCode, c.exitCode) << c.rect << ": " << r.err;
        if (c.exitCode == 2) {
            EXPECT_NE(r.err.find("reaches off the screen, which is " + size), std::string::npos)
                << c.rect << ": " << r.err;
            EXPECT_TRUE(r.out.empty()) << c.rect << ": " << r.out;
        }
    }
}

// The X server goes away in the middle of a capture: the command notices, stops
// and says so, instead of logging the last picture over and over.
TEST_F(CliCaptureTest, LostXServerEndsTheCaptureWithOneMessage) {
    PrivateXServer server("640x480x24", {});
    ASSERT_TRUE(server.ok()) << "no Xvfb";
    cv::Mat shapes(200, 300, CV_8UC3, cv::Scalar(90, 50, 20));
    sample::drawShape(shapes, sample::Shape::Square, cv::Rect(40, 40, 80, 80), 0,
                      cv::Scalar(40, 40, 230));
    sample::drawShape(shapes, sample::Shape::Circle, cv::Rect(170, 60, 90, 90), 0,
                      cv::Scalar(230, 230, 230));
    {
        DisplayOverride onServer(server.displayName().c_str());
        ScreenPainter screen;
        ASSERT_TRUE(screen.ok());
        screen.put(shapes, 0, 0);
    }
    const std::string log = (fs::path(workDir()) / "lost.log").string();
    QProcess capture;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", QString::fromStdString(server.displayName()));
    capture.setProcessEnvironment(env);
    capture.start(QStringLiteral(MORVANE_CLI_PATH),
                  {"capture", "--rect", "0 0 299 199", "--frames", "1000000", "--log",
                   QString::fromStdString(log)});
    ASSERT_TRUE(capture.waitForStarted(10000));
    // Capturing: frames with the two shapes are logged.
    waitUntil([&] { return fs::exists(log) && fs::file_size(log) > 0; }, 60s);
    ASSERT_GT(fs::file_size(log), 0u) << "nothing was captured";

    server.kill();
    ASSERT_TRUE(capture.waitForFinished(60000)) << "the capture went on without its X server";
    EXPECT_EQ(capture.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(capture.exitCode(), 1);
    const std::string err = capture.readAllStandardError().toStdString();
    EXPECT_NE(err.find("lost the connection to the X display"), std::string::npos) << err;
    std::ifstream in(log, std::ios::binary);
    EXPECT_FALSE(parseLog(std::string(std::istreambuf_iterator<char>(in), {})).empty());
}

// By default capture waits for N new pictures: on a still screen it waits, and
// each change of the rectangle is one frame. --every-pass takes a frame on every
// capture pass, as the capture always did.
TEST_F(CliCaptureTest, CaptureWaitsForNewPicturesUnlessEveryPass) {
    ScreenPainter screen;
    ASSERT_TRUE(screen.ok());
    const cv::Rect area(100, 80, 200, 150);
    // One picture, put on the screen in one request: no half-drawn picture between.
    auto showSquareAt = [&](int x) {
        cv::Mat picture(area.size(), CV_8UC3, cv::Scalar(0, 0, 0));
        picture(cv::Rect(x, 50, 40, 40)).setTo(cv::Scalar(255, 255, 255));
        screen.put(picture, area.x, area.y);
    };
    showSquareAt(20);
    const std::string rect = std::to_string(area.x) + " " + std::to_string(area.y) + " " +
                             std::to_string(area.br().x - 1) + " " + std::to_string(area.br().y - 1);
    auto squareLefts = [](const std::vector<LogLine>& lines) {
        std::map<int, std::set<int>> lefts;  // frame -> left edges of its objects
        for (const auto& l : lines) lefts[l.frame].insert(l.box.x);
        return lefts;
    };

    const CliResult everyPass = runCli({"capture", "--rect", rect, "--frames", "3", "--every-pass"});
    ASSERT_EQ(everyPass.exitCode, 0) << everyPass.err;
    const auto still = squareLefts(parseLog(everyPass.out));
    ASSERT_EQ(still.size(), 3u) << everyPass.out;
    for (const auto& [frame, lefts] : still) EXPECT_EQ(lefts, std::set<int>{20}) << frame;

    QProcess capture;
    capture.start(QStringLiteral(MORVANE_CLI_PATH),
                  {"capture", "--rect", QString::fromStdString(rect), "--frames", "3"});
    ASSERT_TRUE(capture.waitForStarted(10000));
    EXPECT_FALSE(capture.waitForFinished(2000)) << "three frames from one still picture";
    showSquareAt(80);
    // The picture with the square at 80 has been logged before the square moves
    // on (each frame's lines go out in one write).
    std::string out;
    const auto loggedAt = [&](int left) {
        out += capture.readAllStandardOutput().toStdString();
        const std::string whole = out.substr(0, out.rfind('\n') + 1);
        for (const auto& [frame, lefts] : squareLefts(parseLog(whole)))
            if (lefts.count(left)) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return capture.waitForReadyRead(20) && loggedAt(80); }, 60s))
        << "the square at 80 was not captured";
    showSquareAt(140);
    const bool finished = capture.waitForFinished(60000);
    if (!finished) capture.kill();
    ASSERT_TRUE(finished) << "the third new picture did not end the capture";
    EXPECT_EQ(capture.exitCode(), 0) << capture.readAllStandardError().toStdString();
    const auto moved = squareLefts(parseLog(out + capture.readAllStandardOutput().toStdString()));
    std::vector<std::set<int>> seen;
    for (const auto& [frame, lefts] : moved) seen.push_back(lefts);
    EXPECT_EQ(seen, (std::vector<std::set<int>>{{20}, {80}, {140}}))
        << "each frame is a new picture";
}

}  // namespace
