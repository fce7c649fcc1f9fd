// morvane-cli capture --source portal in a real headless Wayland session
// (scripts/with-wayland.sh): a frame of the sample desktop movie is shown on an
// output with swaybg; the rectangle around it, captured through the desktop
// portal and PipeWire, must give in every frame the log lines that detect gives
// on the same rectangle cut out of a grim screenshot of the output.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QString>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "common/Wait.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"

namespace fs = std::filesystem;

namespace {

constexpr int OutputWidth = 1280;  // with-wayland.sh's default output size
constexpr int OutputHeight = 720;

std::vector<std::string> sessionOutputs() {
    std::vector<std::string> names;
    if (const char* list = std::getenv("MORVANE_WAYLAND_OUTPUTS"))
        for (const QString& name : QString::fromUtf8(list).split(u' ', Qt::SkipEmptyParts))
            names.push_back(name.toStdString());
    return names;
}

// A log line without its time stamp and frame number.
using Line = std::tuple<int, int, std::string, int, int, int, int>;

// The picture three times as a lossless movie in `folder`, as the capture of a still
// picture gets it three times: what segmentation finds in a frame also depends on the
// frames before it, which detect carries from frame to frame of a movie (and not from
// one picture to the next). Empty when it cannot be written.
std::string threeFrameMovie(const cv::Mat& picture, const std::string& folder) {
    const std::string path = (fs::path(folder) / "cut.avi").string();
    cv::VideoWriter movie(path, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 10, picture.size());
    if (!movie.isOpened()) return std::string();
    for (int k = 0; k < 3; ++k) movie.write(picture);
    return path;
}

std::map<int, std::vector<Line>> linesByFrame(const std::vector<LogLine>& log) {
    std::map<int, std::vector<Line>> frames;
    for (const LogLine& l : log)
        frames[l.frame].emplace_back(l.ordinal, l.classNo, l.className, l.box.x, l.box.y,
                                     l.box.width, l.box.height);
    return frames;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class CliPortalCaptureTest : public TempStoreTest,
                             public ::testing::WithParamInterface<std::string> {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
    }
    void TearDown() override {
        if (swaybg.state() != QProcess::NotRunning) {
            swaybg.terminate();
            swaybg.waitForFinished();
        }
        TempStoreTest::TearDown();
    }

    // A grim screenshot of the output; empty when grim failed.
    cv::Mat screenshot(const std::string& output) {
        const std::string file = (fs::path(workDir()) / "shot.png").string();
        QProcess grim;
        grim.start(QStringLiteral("grim"), {QStringLiteral("-o"), QString::fromStdString(output),
                                            QString::fromStdString(file)});
        if (!grim.waitForFinished(30000) || grim.exitCode() != 0) return cv::Mat();
        return cv::imread(file);
    }

    QProcess swaybg;
};

TEST_P(CliPortalCaptureTest, CapturedFramesGiveTheLinesOfTheCutOutScreenshot) {
    const std::vector<std::string> outputs = sessionOutputs();
    const auto index =
        static_cast<int>(std::find(outputs.begin(), outputs.end(), GetParam()) - outputs.begin());
    // The portal's test backend casts the output named here (no restore token:
    // the store is new).
    {
        QFile choice(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                     QStringLiteral("/morvane-screencast-output"));
        ASSERT_TRUE(choice.open(QIODevice::WriteOnly | QIODevice::Truncate));
        choice.write(QByteArray::fromStdString(GetParam()));
    }

    const cv::Mat picture = sample::movieFrame(2, 45);  // the busy desktop
    const std::string pictureFile = (fs::path(workDir()) / "picture.png").string();
    ASSERT_TRUE(cv::imwrite(pictureFile, picture));
    swaybg.start(QStringLiteral("swaybg"),
                 {QStringLiteral("-o"), QString::fromStdString(GetParam()), QStringLiteral("-i"),
                  QString::fromStdString(pictureFile), QStringLiteral("-m"),
                  QStringLiteral("center"), QStringLiteral("-c"), QStringLiteral("#000000")});
    ASSERT_TRUE(swaybg.waitForStarted(10000));
    const cv::Rect shown((OutputWidth - picture.cols) / 2, (OutputHeight - picture.rows) / 2,
                         picture.cols, picture.rows);
    cv::Mat shot;
    testsupport::waitUntil(
        [&] {
            shot = screenshot(GetParam());
            return shot.size() == cv::Size(OutputWidth, OutputHeight) &&
                   cv::norm(shot(shown), picture, cv::NORM_INF) == 0;
        },
        std::chrono::seconds(30));
    ASSERT_EQ(shot.size(), cv::Size(OutputWidth, OutputHeight));
    ASSERT_EQ(cv::norm(shot(shown), picture, cv::NORM_INF), 0) << "swaybg did not show it";

    // The picture with a black margin on the left and at the top, in desktop
    // pixels: the output's place in the layout comes in through the portal.
    const cv::Rect onOutput(shown.x - 20, shown.y - 12, shown.width + 20, shown.height + 12);
    ASSERT_EQ(onOutput.width % 4, 0);
    const int left = index * OutputWidth + onOutput.x;
    const std::string rect = std::to_string(left) + " " + std::to_string(onOutput.y) + " " +
                             std::to_string(left + onOutput.width - 1) + " " +
                             std::to_string(onOutput.y + onOutput.height - 1);

    const std::string cutFile = threeFrameMovie(shot(onOutput), workDir());
    ASSERT_FALSE(cutFile.empty());
    const std::string detectLog = (fs::path(workDir()) / "detect.log").string();
    const CliResult detect = runCli({"detect", "--log", detectLog, cutFile});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    const auto expected = linesByFrame(parseLog(readText(detectLog)));
    ASSERT_EQ(expected.size(), 3u) << "no object found on the picture";

    // A still picture: every capture pass is a frame.
    const std::string captureLog = (fs::path(workDir()) / "capture.log").string();
    const CliResult capture = runCli({"capture", "--source", "portal", "--rect", rect, "--frames",
                                      "3", "--every-pass", "--log", captureLog});
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    const auto captured = linesByFrame(parseLog(readText(captureLog)));
    ASSERT_EQ(captured.size(), 3u) << readText(captureLog);
    EXPECT_EQ(captured, expected) << "capture of " << rect;

    // The portal's answer is kept for the next run; the source given on the
    // command line is not stored.
    const std::string store = readText(storeFile());
    EXPECT_NE(store.find("INPUT_PORTAL_RESTORE_TOKEN="), std::string::npos) << store;
    EXPECT_EQ(store.find("INPUT_CAPTURE_SOURCE"), std::string::npos) << store;
}

INSTANTIATE_TEST_SUITE_P(Outputs, CliPortalCaptureTest, ::testing::ValuesIn(sessionOutputs()),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CliPortalCaptureTest);

// The lines of a text, the last one also without a line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
        const size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end == std::string::npos ? end : end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

class CliPortalFailureTest : public CliPortalCaptureTest {};

// Without a desktop portal on the session bus the capture ends at once with
// one clear message and exit status 1.
TEST_F(CliPortalFailureTest, NoPortalEndsTheCaptureWithOneMessage) {
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")
                                ? std::getenv("DBUS_SESSION_BUS_ADDRESS")
                                : std::string();
    const std::string nowhere = "unix:path=" + (fs::path(workDir()) / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", nowhere.c_str(), 1);
    const CliResult r =
        runCli({"capture", "--source", "portal", "--rect", "0 0 99 99", "--frames", "1"});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    // One line: what is missing, in the user's words, the D-Bus detail after it.
    const std::vector<std::string> lines = linesOf(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0].rfind("morvane-cli: no desktop session bus, so no screen sharing", 0), 0u)
        << r.err;
    EXPECT_NE(lines[0].find("D-Bus: "), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
}

// Both outputs of a two-output session shared at once, as a user picks them in
// the portal's dialog: the backend gives a stream for each, placed side by side.
class CliPortalTwoOutputsTest : public CliPortalCaptureTest {
protected:
    void SetUp() override {
        CliPortalCaptureTest::SetUp();
        outputs = sessionOutputs();
        if (outputs.size() != 2) GTEST_SKIP() << "needs a session with two outputs";
    }
    void TearDown() override {
        if (second.state() != QProcess::NotRunning) {
            second.terminate();
            second.waitForFinished();
        }
        CliPortalCaptureTest::TearDown();
    }

    // The outputs the test backend shares from the next Start on.
    static void share(const std::string& names) {
        QFile choice(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                     QStringLiteral("/morvane-screencast-output"));
        ASSERT_TRUE(choice.open(QIODevice::WriteOnly | QIODevice::Truncate));
        choice.write(QByteArray::fromStdString(names));
    }

    // Shows the desktop picture (both outputs side by side) and returns the
    // outputs' screenshots put side by side once they show it.
    cv::Mat showDesktop(const cv::Mat& desktop) {
        QProcess* shows[] = {&swaybg, &second};
        for (int i = 0; i < 2; ++i) {
            const std::string file =
                (fs::path(workDir()) / ("half" + std::to_string(i) + ".png")).string();
            EXPECT_TRUE(cv::imwrite(file, desktop(cv::Rect(i * OutputWidth, 0, OutputWidth,
                                                           OutputHeight))));
            shows[i]->start(QStringLiteral("swaybg"),
                            {QStringLiteral("-o"), QString::fromStdString(outputs[i]),
                             QStringLiteral("-i"), QString::fromStdString(file),
                             QStringLiteral("-m"), QStringLiteral("center")});
            EXPECT_TRUE(shows[i]->waitForStarted(10000));
        }
        cv::Mat stitched;
        testsupport::waitUntil(
            [&] {
                const cv::Mat a = screenshot(outputs[0]), b = screenshot(outputs[1]);
                if (a.size() != cv::Size(OutputWidth, OutputHeight) || b.size() != a.size())
                    return false;
                cv::hconcat(a, b, stitched);
                return cv::norm(stitched, desktop, cv::NORM_INF) == 0;
            },
            std::chrono::seconds(30));
        return stitched;
    }

    std::vector<std::string> outputs;
    QProcess second;
};

// A rectangle across both shared outputs: each frame logs what detect logs on the
// same rectangle of the two screenshots put side by side.
TEST_F(CliPortalTwoOutputsTest, CaptureAcrossBothEqualsDetectOnTheStitchedPicture) {
    share(outputs[0] + " " + outputs[1]);
    const cv::Mat picture = sample::movieFrame(2, 45);
    cv::Mat desktop = cv::Mat::zeros(OutputHeight, 2 * OutputWidth, CV_8UC3);
    // Astride the outputs' border, with a black margin around it.
    const cv::Rect shown(OutputWidth - picture.cols / 2, (OutputHeight - picture.rows) / 2,
                         picture.cols, picture.rows);
    picture.copyTo(desktop(shown));
    const cv::Mat stitched = showDesktop(desktop);
    ASSERT_EQ(cv::norm(stitched, desktop, cv::NORM_INF), 0) << "swaybg did not show it";

    cv::Rect rect(shown.x - 20, shown.y - 12, shown.width + 40, shown.height + 24);
    rect.width -= rect.width % 4;
    const std::string cutFile = threeFrameMovie(stitched(rect), workDir());
    ASSERT_FALSE(cutFile.empty());
    const std::string detectLog = (fs::path(workDir()) / "detect.log").string();
    const CliResult detect = runCli({"detect", "--log", detectLog, cutFile});
    ASSERT_EQ(detect.exitCode, 0) << detect.err;
    const auto expected = linesByFrame(parseLog(readText(detectLog)));
    ASSERT_EQ(expected.size(), 3u) << "no object found on the picture";

    const std::string text = std::to_string(rect.x) + " " + std::to_string(rect.y) + " " +
                             std::to_string(rect.x + rect.width - 1) + " " +
                             std::to_string(rect.y + rect.height - 1);
    const std::string captureLog = (fs::path(workDir()) / "capture.log").string();
    const CliResult capture = runCli({"capture", "--source", "portal", "--rect", text, "--frames",
                                      "3", "--every-pass", "--log", captureLog});
    ASSERT_EQ(capture.exitCode, 0) << capture.err;
    EXPECT_EQ(linesByFrame(parseLog(readText(captureLog))), expected) << "capture of " << text;
}

// Only the second output shared: a rectangle reaching onto the first is refused
// with exit status 2 and the shared monitor named; with --clip-to-shared its
// shared part is captured, and that is said.
TEST_F(CliPortalTwoOutputsTest, ARectangleBeyondTheSharedMonitorsIsRefusedOrClipped) {
    share(outputs[1]);
    const std::string rect = "1200 100 1399 299";
    const CliResult refused =
        runCli({"capture", "--source", "portal", "--rect", rect, "--frames", "1"});
    EXPECT_EQ(refused.exitCode, 2) << refused.err;
    // The message, then the usage hint every exit status 2 ends with.
    const std::vector<std::string> lines = linesOf(refused.err);
    ASSERT_EQ(lines.size(), 2u) << refused.err;
    EXPECT_EQ(lines[1], "Try 'morvane-cli --help'.");
    EXPECT_NE(lines[0].find("the rectangle 1200 100 1399 299 reaches beyond the monitors "
                               "shared through the portal (shared monitors: 1280 0 2559 719)"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(refused.out.empty()) << refused.out;

    const CliResult clipped = runCli(
        {"capture", "--source", "portal", "--rect", rect, "--frames", "1", "--every-pass",
         "--clip-to-shared"});
    EXPECT_EQ(clipped.exitCode, 0) << clipped.err;
    EXPECT_NE(clipped.err.find("morvane-cli: only 1280 100 1399 299 of the rectangle 1200 100 "
                               "1399 299 is shared through the portal (shared monitors: 1280 0 "
                               "2559 719): that part is captured"),
              std::string::npos)
        << clipped.err;
}

class CliPortalLossTest : public CliPortalCaptureTest {};

// The cast ends under a running capture (here its backend goes away, as when the
// user stops sharing): the capture ends with one message and exit status 1.
// Run on its own (see CMakeLists.txt): the session has no backend afterwards.
TEST_F(CliPortalLossTest, AnEndedCastEndsTheCaptureWithOneMessage) {
    static int argc = 1;
    static char name[] = "CliPortalLossTest";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);  // for Qt DBus
    const cv::Mat picture = sample::movieFrame(2, 45);
    const std::string pictureFile = (fs::path(workDir()) / "picture.png").string();
    ASSERT_TRUE(cv::imwrite(pictureFile, picture));
    swaybg.start(QStringLiteral("swaybg"),
                 {QStringLiteral("-i"), QString::fromStdString(pictureFile), QStringLiteral("-m"),
                  QStringLiteral("center"), QStringLiteral("-c"), QStringLiteral("#000000")});
    ASSERT_TRUE(swaybg.waitForStarted(10000));

    const std::string log = (fs::path(workDir()) / "capture.log").string();
    QProcess capture;
    capture.start(QStringLiteral(MORVANE_CLI_PATH),
                  {"capture", "--source", "portal", "--rect", "320 180 959 539", "--frames",
                   "1000000", "--every-pass", "--log", QString::fromStdString(log)});
    ASSERT_TRUE(capture.waitForStarted(10000));
    // Lines in the log: the stream is running.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readText(log).empty() && capture.state() == QProcess::Running &&
           std::chrono::steady_clock::now() < deadline)
        capture.waitForFinished(100);
    ASSERT_FALSE(readText(log).empty()) << capture.readAllStandardError().toStdString();

    const QDBusReply<uint> backend = QDBusConnection::sessionBus().interface()->servicePid(
        QStringLiteral("org.freedesktop.impl.portal.desktop.morvane"));
    ASSERT_TRUE(backend.isValid());
    ASSERT_EQ(::kill(static_cast<pid_t>(backend.value()), SIGTERM), 0);

    const bool finished = capture.waitForFinished(60000);
    if (!finished) capture.kill();
    ASSERT_TRUE(finished) << "the capture went on without its cast";
    EXPECT_EQ(capture.exitCode(), 1);
    const std::string err = capture.readAllStandardError().toStdString();
    EXPECT_NE(err.find("screen cast ended"), std::string::npos) << err;
    // One message, on one line.
    EXPECT_EQ(linesOf(err).size(), 1u) << err;

    // Started again with the portal's frontend there and no backend behind it: one
    // line saying what to install.
    const CliResult again =
        runCli({"capture", "--source", "portal", "--rect", "320 180 959 539", "--frames", "1"});
    EXPECT_EQ(again.exitCode, 1) << again.err;
    const std::vector<std::string> lines = linesOf(again.err);
    ASSERT_EQ(lines.size(), 1u) << again.err;
    EXPECT_EQ(lines[0].rfind("morvane-cli: no screen-sharing service is running (install "
                             "xdg-desktop-portal-gnome, -kde or -wlr",
                             0),
              0u)
        << again.err;
}

}  // namespace
