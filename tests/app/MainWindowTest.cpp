#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <thread>

#include "PrivateXServer.h"
#include "ScreenPainter.h"
#include "UserThread.h"
#include "XDriver.h"
#include "app/gui/AppForms.h"
#include "app/gui/GuiPump.h"
#include "app/gui/MainFrm.h"
#include "app/gui/THelpForm.h"
#include "capture/gui/TSelectRangeForm.h"
#include "common/TestSupport.h"
#include "common/Wait.h"
#include "nslib/gui/nsLib.h"
#include "output/gui/TImageView.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

// Where the main window stands on the test screen, and the scene it looks at.
const QRect kMainGeometry(0, 0, 829, 570);
const QRect kSceneGeometry(1000, 120, 640, 400);
// The capture rectangle dragged over the scene (screen pixels, inclusive).
const QPoint kDragFrom(1010, 130);
const QPoint kDragTo(1629, 509);
// Dark shapes of the scene, in scene pixels.
const std::vector<QRect> kShapes = {QRect(60, 50, 80, 60), QRect(250, 120, 120, 40),
                                    QRect(450, 200, 50, 100)};

// A still scene of known shapes on the X screen: white with three black boxes.
class TScene : public QWidget {
public:
    TScene() {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(kSceneGeometry);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::white);
        for (const QRect& shape : kShapes)
            p.fillRect(shape, Qt::black);
    }
};

// The boxes the log must show: the shapes in frame pixels (the frame starts at the
// drag's top-left), as left, top, right, bottom with right and bottom exclusive.
std::set<std::vector<int>> expectedBoxes() {
    std::set<std::vector<int>> boxes;
    const QPoint origin = kDragFrom - kSceneGeometry.topLeft();
    for (const QRect& shape : kShapes) {
        const QRect r = shape.translated(-origin);
        boxes.insert({r.x(), r.y(), r.x() + r.width(), r.y() + r.height()});
    }
    return boxes;
}

struct LogLine {
    int frame = 0;
    int ordinal = 0;
    int classNo = 0;
    std::string className;
    std::vector<int> box;
};

// Reads the detection log: "yyyy/mm/dd hh:nn:ss:zzz,frame,ordinal,class,name,l,t,r,b" CR LF.
std::vector<LogLine> readLog(const std::string& path) {
    std::vector<LogLine> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        int date[7] = {};
        int numbers[3] = {};
        char name[256] = {};
        int box[4] = {};
        int consumed = 0;
        const int fields = std::sscanf(
            line.c_str(), "%4d/%2d/%2d %2d:%2d:%2d:%3d,%d,%d,%d,%255[^,],%d,%d,%d,%d%n", &date[0],
            &date[1], &date[2], &date[3], &date[4], &date[5], &date[6], &numbers[0], &numbers[1],
            &numbers[2], name, &box[0], &box[1], &box[2], &box[3], &consumed);
        if (fields != 15 || line.substr(consumed) != "\r") {
            ADD_FAILURE() << "log line of unexpected form: " << line;
            continue;
        }
        lines.push_back({numbers[0], numbers[1], numbers[2], name, {box[0], box[1], box[2], box[3]}});
    }
    return lines;
}

// Whether a file name is the pattern "sample_%04d.png" filled in.
bool isNumberedSample(const std::string& name) {
    int number = 0;
    int consumed = 0;
    return name.size() == 15 && std::sscanf(name.c_str(), "sample_%4d.png%n", &number, &consumed) == 1 &&
           consumed == 15;
}

using namespace std::chrono_literals;
using testsupport::waitUntil;

// The frame number of the last whole line of a log that is being written, 0 when
// there is none. Reads without judging the lines (readLog does that at the end).
int lastLoggedFrame(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t end = text.rfind("\r\n");
    if (end == std::string::npos)
        return 0;
    const std::size_t start = text.rfind('\n', end == 0 ? 0 : end - 1);
    const std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    const std::size_t comma = line.find(',');
    return comma == std::string::npos ? 0 : std::atoi(line.c_str() + comma + 1);
}

// The range selection window is up and has settled its bounds (100 ms after showing).
bool rangeWindowReady() {
    auto* settle = SelectRangeForm->findChild<QTimer*>("ShowAfterTimer");
    return SelectRangeForm->isVisible() && settle && !settle->isActive();
}

// Collects the text of every message box that appears and answers it with OK.
class MessageWatcher {
public:
    MessageWatcher() {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (!box || !box->isVisible() || box->property("answered").toBool())
                    continue;
                box->setProperty("answered", true);
                {
                    std::lock_guard lock(mutex);
                    seen.push_back(box->text());
                    captions.push_back(box->windowTitle());
                }
                QMetaObject::invokeMethod(box, [box] { box->accept(); }, Qt::QueuedConnection);
            }
        });
        timer.start();
    }
    QStringList texts() const {
        std::lock_guard lock(mutex);
        return seen;
    }
    QStringList titles() const {
        std::lock_guard lock(mutex);
        return captions;
    }

private:
    QTimer timer;
    mutable std::mutex mutex;
    QStringList seen;
    QStringList captions;
};

// A control of the main window by its object name.
template <typename T>
T* control(const char* name) {
    T* widget = MainForm->findChild<T*>(name);
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// A drawn frame, not a black one of a resize: the frame number stands in the
// panel's top-left corner (on the picture or on a bar beside or above it).
bool showsADrawnFrame() {
    const QImage shown = MainForm->findChild<TImageView*>("image2")->shownImage();
    for (int y = 4; y < std::min(shown.height(), 28); ++y)
        for (int x = 8; x < std::min(shown.width(), 40); ++x)
            if (shown.pixelColor(x, y) != QColor(Qt::black)) return true;
    return false;
}

// True while no message box is on screen.
bool noMessageBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget) && widget->isVisible())
            return false;
    return true;
}

class MainWindowTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        ASSERT_TRUE(driver.ok()) << "no X display with XTest";
        MRVN::saveMainFormPosition(kMainGeometry);
        MRVN::typOutputSetting output;
        output.outputType = 0;
        output.useLogFile = true;
        output.logFileName = logPath();
        MRVN::saveOutputSetting(output);
        // The still scene gives one new picture only: these tests want a frame on
        // every capture pass, as with "Skip unchanged frames" off.
        MRVN::typInputSetting input;
        input.skipUnchangedFrames = false;
        MRVN::saveInputSetting(input);
        // Learning images, whether exported or not, have their folder in the test's.
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        learn.saveLearnDir = workDir() + "/save_learning";
        MRVN::saveMainLearnSetting(learn);

        scene = std::make_unique<TScene>();
        scene->show();
        CreateApplicationForms();
        MainForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.get()));
        // Both painted and known to the server before anything captures or clicks.
        QGuiApplication::sync();
        winId = MainForm->winId();
    }

    void TearDown() override {
        DestroyApplicationForms();
        scene.reset();
        TempStoreTest::TearDown();
    }

    std::string logPath() const { return workDir() + "/mrvn.log"; }

    // The centre of a control in screen pixels.
    QPoint centreOf(const char* name) const {
        auto* widget = control<QWidget>(name);
        return widget->mapToGlobal(widget->rect().center());
    }

    // Runs the user's actions on a thread of their own while this (GUI) thread
    // keeps handling events, including the nested loop of a run.
    void act(const std::function<void(XDriver&)>& script) { actAsUser(driver, script); }

    // Enter on the main window, then a drag over the scene in the range window.
    void startRunOverScene(XDriver& x) {
        x.focus(winId);
        x.key("Return");
        ASSERT_TRUE(waitOnGui(rangeWindowReady, 10000));
        x.drag(kDragFrom.x(), kDragFrom.y(), kDragTo.x(), kDragTo.y());
        ASSERT_TRUE(waitOnGui([] { return MainForm->Controller().Running(); }, 10000));
    }

    // Waits until the run has logged at least `frames` frames more than `after`.
    bool waitForFrames(int frames, int after = 0) {
        return waitUntil([&] { return lastLoggedFrame(logPath()) >= after + frames; }, 20s);
    }

    void stopRun(XDriver& x) {
        x.focus(winId);
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }, 10000));
    }

    void expectIdleButtons() {
        EXPECT_TRUE(control<QPushButton>("ForeBtn")->isEnabled());
        for (const char* name : {"InputButton", "outputButton", "LearnSettingButton",
                                 "SampleMoviesBtn", "QuitButton"})
            EXPECT_TRUE(control<QWidget>(name)->isEnabled()) << name;
        EXPECT_FALSE(control<QWidget>("PauseButton")->isEnabled());
        EXPECT_FALSE(control<QWidget>("StopButton")->isEnabled());
    }

    XDriver driver;
    std::unique_ptr<TScene> scene;
    unsigned long winId = 0;
};

TEST_F(MainWindowTest, LayoutCaptionsAndIdleState) {
    EXPECT_EQ(MainForm->windowTitle(), "Morvane");
    EXPECT_FALSE(MainForm->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(MainForm->windowFlags() & Qt::WindowMaximizeButtonHint);
    const std::vector<std::pair<const char*, QString>> captions = {
        {"InputButton", "Input Setting"}, {"outputButton", "Output Setting"},
        {"LearnSettingButton", "Learn Setting"}, {"ForeBtn", " Execute"},
        {"StopButton", " Stop"}, {"QuitButton", "Quit"}, {"SampleMoviesBtn", "Sample Movies"}};
    for (const auto& [name, caption] : captions)
        EXPECT_EQ(control<QAbstractButton>(name)->text(), caption) << name;
    EXPECT_EQ(control<QToolButton>("PauseButton")->text(), " Pause");
    EXPECT_TRUE(control<QToolButton>("PauseButton")->isCheckable());
    EXPECT_EQ(control<QCheckBox>("OutputLearnDataCheckBox")->text(), "Learning data output");
    EXPECT_EQ(control<QCheckBox>("AnalyzedImageOutputCheckBox")->text(), "Analyzed image output");
    EXPECT_EQ(control<QWidget>("ToolButtonPanel")->height(), 29);
    EXPECT_EQ(control<QWidget>("ToolPanel")->height(), 44);
    expectIdleButtons();
    // The view fills the panel with black; the window stands where the store says.
    auto* view = MainForm->findChild<TImageView*>("image2");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->parentWidget(), control<QWidget>("SrcPanel"));
    EXPECT_EQ(view->shownImage().size(), control<QWidget>("SrcPanel")->size());
    EXPECT_EQ(MainForm->geometry(), kMainGeometry);
    EXPECT_EQ(QString::fromUtf8(nsLib::MsgTitle), "Morvane");
}

TEST_F(MainWindowTest, ClosingSavesThePosition) {
    MainForm->move(40, 30);
    // The server has placed the window, and the window has heard so.
    ASSERT_TRUE(waitUntil(
        [] {
            QGuiApplication::sync();
            return MainForm->geometry().topLeft() == QPoint(40, 30);
        },
        5s, testsupport::Pump::QtEvents));
    const QRect moved = MainForm->geometry();
    MainForm->close();
    QRect stored(1, 2, 3, 4);
    MRVN::setMainFormPosition(stored);
    EXPECT_EQ(stored, moved);
}

TEST_F(MainWindowTest, RunLogsEveryCandidateAndReturnsToIdle) {
    const std::string shots = qEnvironmentVariable("MORVANE_SCREENSHOT_DIR").toStdString();
    if (!shots.empty())
        MainForm->grab().save(QString::fromStdString(shots + "/main-window-idle.png"));
    act([&](XDriver& x) {
        // Escape without a run leaves nothing behind: the next Execute clears it.
        x.focus(winId);
        x.key("Escape");
        startRunOverScene(x);
        EXPECT_FALSE(onGui([] { return control<QWidget>("ForeBtn")->isEnabled(); }));
        EXPECT_TRUE(onGui([] { return control<QWidget>("StopButton")->isEnabled(); }));
        // Enter during a run starts nothing more: several frames later (the key has
        // long been handled by then) there is still no range selection.
        const int framesAtKey = lastLoggedFrame(logPath());
        x.key("Return");
        ASSERT_TRUE(waitForFrames(4, framesAtKey));
        EXPECT_FALSE(onGui([] { return SelectRangeForm->isVisible(); }));
        if (!shots.empty())
            onGui([&] { MainForm->grab().save(QString::fromStdString(shots + "/main-window-run.png")); });
        stopRun(x);
    });
    expectIdleButtons();
    EXPECT_FALSE(control<QToolButton>("PauseButton")->isChecked());

    const std::vector<LogLine> lines = readLog(logPath());
    ASSERT_FALSE(lines.empty());
    const std::set<std::vector<int>> expected = expectedBoxes();
    std::map<int, std::set<std::vector<int>>> boxesByFrame;
    int lastFrame = 0;
    int nextOrdinal = 0;
    for (const LogLine& line : lines) {
        if (line.frame != lastFrame) {
            EXPECT_GT(line.frame, lastFrame) << "frames out of order";
            lastFrame = line.frame;
            nextOrdinal = 0;
        }
        EXPECT_EQ(line.ordinal, nextOrdinal++);
        EXPECT_EQ(line.classNo, 0);
        EXPECT_EQ(line.className, "Unknown");
        boxesByFrame[line.frame].insert(line.box);
    }
    EXPECT_GE(boxesByFrame.size(), 3u) << "a few seconds give several frames";
    // Every frame holds the three shapes. The white surround may come as one more
    // candidate (logged too, labelled or not) only as a box of the whole frame.
    const QSize frame(kDragTo.x() - kDragFrom.x() + 1, kDragTo.y() - kDragFrom.y() + 1);
    for (const auto& [number, boxes] : boxesByFrame) {
        EXPECT_TRUE(std::includes(boxes.begin(), boxes.end(), expected.begin(), expected.end()))
            << "frame " << number;
        for (const std::vector<int>& box : boxes) {
            if (expected.count(box))
                continue;
            EXPECT_LE(box[0], 1) << "frame " << number;
            EXPECT_LE(box[1], 1) << "frame " << number;
            EXPECT_GE(box[2], frame.width() - 1) << "frame " << number;
            EXPECT_GE(box[3], frame.height() - 1) << "frame " << number;
        }
    }
}

TEST_F(MainWindowTest, AnalyzedImageOutputWritesNumberedImages) {
    // A "%" in the folder is part of its name, not a conversion of the name format.
    const fs::path outDir = fs::path(workDir()) / "out 100%d";
    fs::create_directories(outDir);
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);
    output.outputType = 1;
    output.outputDir = outDir.string();
    output.imageFileName = "sample_%04d.png";
    MRVN::saveOutputSetting(output);

    const QPoint tick = centreOf("AnalyzedImageOutputCheckBox");
    cv::Size panel;
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(1));
        x.click(tick.x(), tick.y());
        EXPECT_TRUE(waitOnGui(
            [] { return control<QCheckBox>("AnalyzedImageOutputCheckBox")->isChecked(); }, 2000));
        EXPECT_TRUE(waitUntil(
            [&] {
                return std::distance(fs::directory_iterator(outDir), fs::directory_iterator()) >= 3;
            },
            20s))
            << "no images were written";
        panel = onGui([] { return MainForm->Controller().DisplaySize(); });
        stopRun(x);
    });
    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(outDir))
        written.push_back(entry.path());
    ASSERT_FALSE(written.empty());
    for (const fs::path& file : written) {
        EXPECT_TRUE(isNumberedSample(file.filename().string())) << file;
        const cv::Mat image = cv::imread(file.string());
        EXPECT_EQ(image.cols, panel.width);
        EXPECT_EQ(image.rows, panel.height);
    }
}

TEST_F(MainWindowTest, MovieWithoutCodecDoesNotStart) {
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);
    output.outputType = 2;
    output.movieFilePath = workDir() + "/clip.xyz";
    MRVN::saveOutputSetting(output);

    MessageWatcher messages;
    act([&](XDriver& x) {
        x.focus(winId);
        x.key("Return");
        ASSERT_TRUE(waitOnGui(rangeWindowReady, 10000));
        x.drag(kDragFrom.x(), kDragFrom.y(), kDragTo.x(), kDragTo.y());
        ASSERT_TRUE(waitOnGui([&] { return !messages.texts().isEmpty() && noMessageBox(); }, 10000));
    });
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_EQ(messages.texts()[0],
              QString("There is no codec for the resulting video [%1].")
                  .arg(QString::fromStdString(output.movieFilePath)));
    EXPECT_EQ(messages.titles()[0], "Morvane");
    EXPECT_FALSE(MainForm->Controller().Running());
    expectIdleButtons();
    EXPECT_FALSE(fs::exists(logPath()));
}

TEST_F(MainWindowTest, PauseResumeAndResizeDuringARun) {
    const QPoint pause = centreOf("PauseButton");
    int framesBeforePause = 0;
    bool drawnAtNewSize = false;
    QSize newPanel;
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(2));
        x.click(pause.x(), pause.y());
        EXPECT_TRUE(waitOnGui([] { return MainForm->Controller().Paused(); }, 2000));
        // The pass under way when Pause came may still log its frame; no more after it.
        framesBeforePause = lastLoggedFrame(logPath()) + 1;
        x.click(pause.x(), pause.y());
        EXPECT_TRUE(waitOnGui([] { return !MainForm->Controller().Paused(); }, 2000));
        EXPECT_TRUE(waitForFrames(2, framesBeforePause)) << "the run did not go on";
        onGui([] { MainForm->resize(1000, 700); });
        newPanel = onGui([] { return control<QWidget>("SrcPanel")->size(); });
        drawnAtNewSize = waitOnGui(
            [&] {
                auto* view = MainForm->findChild<TImageView*>("image2");
                return view->shownImage().size() == newPanel && showsADrawnFrame();
            },
            5000);
        stopRun(x);
    });
    EXPECT_EQ(newPanel.width(), 1000) << "the panel follows the window";
    EXPECT_TRUE(drawnAtNewSize);
    const std::vector<LogLine> lines = readLog(logPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(lines.back().frame, framesBeforePause) << "the run went on after resuming";
    expectIdleButtons();
}

// A paused run answers the Pause button again and goes back to idle when stopped.
// (What a paused run costs in processor time: scripts/still-screen-cpu.sh.)
TEST_F(MainWindowTest, PausedRunStaysResponsive) {
    const QPoint pause = centreOf("PauseButton");
    bool resumed = false;
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(2));
        x.click(pause.x(), pause.y());
        ASSERT_TRUE(waitOnGui([] { return MainForm->Controller().Paused(); }, 2000));
        x.click(pause.x(), pause.y());
        resumed = waitOnGui([] { return !MainForm->Controller().Paused(); }, 2000);
        stopRun(x);
    });
    EXPECT_TRUE(resumed) << "the paused window still answers the Pause button";
    expectIdleButtons();
}

// A run on the still scene: with "Skip unchanged frames" on, the first picture is
// the only new one, so the log holds the lines of one frame; off, every capture
// pass is a frame, as runs always did. (What such a run costs in processor time:
// scripts/still-screen-cpu.sh.)
class StillScreenRunTest : public MainWindowTest, public ::testing::WithParamInterface<bool> {};

// Capture passes that the "no second frame" check lets go by after the first.
constexpr long long kQuietPasses = 8;

TEST_P(StillScreenRunTest, LogsOneFrameWhenSkippingAndEveryPassWhenNot) {
    const bool skip = GetParam();
    MRVN::typInputSetting input;
    MRVN::loadInputSetting(input);
    input.skipUnchangedFrames = skip;
    MRVN::saveInputSetting(input);
    act([&](XDriver& x) {
        startRunOverScene(x);
        if (skip) {
            // The first picture has gone through the threads; no other comes in
            // the passes after it.
            ASSERT_TRUE(waitForFrames(1));
            const long long passes = onGui([] { return MainForm->Controller().CapturePasses(); });
            EXPECT_TRUE(waitUntil(
                [&] {
                    return onGui([] { return MainForm->Controller().CapturePasses(); }) >=
                           passes + kQuietPasses;
                },
                20s));
        } else {
            EXPECT_TRUE(waitForFrames(3));
        }
        stopRun(x);
    });
    std::set<int> frames;
    for (const LogLine& line : readLog(logPath()))
        frames.insert(line.frame);
    if (skip) {
        EXPECT_EQ(frames, std::set<int>{1}) << "a still screen gives one new picture";
    } else {
        EXPECT_GE(frames.size(), 3u) << "every capture pass gives a frame";
    }
    expectIdleButtons();
}

INSTANTIATE_TEST_SUITE_P(SkipUnchanged, StillScreenRunTest, ::testing::Values(true, false));

// The folders a run writes into are made (with their parents) before the capture
// rectangle is selected, or a message says which cannot be made, also before.
enum class FolderSetting { LearningImages, ResultImages, ResultMovie };
struct FolderCase {
    FolderSetting setting;
    const char* path;       // below the test's folder; "blocker" is a plain file
    const char* message;    // the start of the message, or empty for none
    bool rangeSelection;    // the run goes on to the range selection
};

class RunFolderTest : public MainWindowTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(RunFolderTest, FolderIsMadeOrReportedBeforeTheRangeSelection) {
    const FolderCase c = GetParam();
    std::ofstream(workDir() + "/blocker") << "a plain file";
    const std::string path = workDir() + "/" + c.path;
    std::string folder = path;
    if (c.setting == FolderSetting::LearningImages) {
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        learn.saveLearnDir = path;
        MRVN::saveMainLearnSetting(learn);
    } else {
        MRVN::typOutputSetting output;
        MRVN::loadOutputSetting(output);
        if (c.setting == FolderSetting::ResultImages) {
            output.outputType = 1;
            output.outputDir = path;
        } else {
            output.outputType = 2;
            output.movieFilePath = path + "/clip.avi";
        }
        MRVN::saveOutputSetting(output);
    }

    MessageWatcher messages;
    bool rangeShown = false;
    bool madeBeforeRange = false;
    int messagesBeforeRange = -1;
    act([&](XDriver& x) {
        x.focus(winId);
        x.key("Return");
        rangeShown = waitOnGui([] { return SelectRangeForm->isVisible(); }, c.rangeSelection ? 10000 : 3000);
        if (rangeShown) {
            madeBeforeRange = fs::is_directory(folder);
            messagesBeforeRange = static_cast<int>(messages.texts().size());
            ASSERT_TRUE(waitOnGui(rangeWindowReady, 5000));
            x.key("Escape");  // cancels the selection: nothing more starts
        }
        waitOnGui([] { return noMessageBox() && !SelectRangeForm->isVisible(); }, 5000);
        // What the cancel might still have posted is handled: two passes of the loop.
        onGui([] {});
        onGui([] {});
    });
    EXPECT_EQ(rangeShown, c.rangeSelection);
    const QStringList texts = messages.texts();
    // Escape in the selection starts nothing and says nothing: a cancel is no failure.
    if (std::string(c.message).empty()) {
        EXPECT_TRUE(madeBeforeRange) << folder;
        EXPECT_EQ(messagesBeforeRange, 0);
        EXPECT_TRUE(texts.isEmpty()) << texts.join(" | ").toStdString();
    } else {
        ASSERT_FALSE(texts.isEmpty());
        EXPECT_TRUE(texts[0].startsWith(QString::fromUtf8(c.message))) << texts[0].toStdString();
        EXPECT_TRUE(texts[0].contains(QString::fromStdString(folder))) << texts[0].toStdString();
        if (c.rangeSelection) {
            EXPECT_EQ(messagesBeforeRange, 1) << "said once, before the selection";
        }
        EXPECT_EQ(texts.size(), 1) << texts.join(" | ").toStdString();
    }
    EXPECT_FALSE(MainForm->Controller().Running());
    expectIdleButtons();
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RunFolderTest,
    ::testing::Values(
        FolderCase{FolderSetting::LearningImages, "not/yet/learning", "", true},
        FolderCase{FolderSetting::LearningImages, "blocker/learning",
                   "The learning image folder [", true},
        FolderCase{FolderSetting::ResultImages, "not/yet/out", "", true},
        FolderCase{FolderSetting::ResultImages, "blocker/out",
                   "Result image storage directory [", false},
        FolderCase{FolderSetting::ResultMovie, "not/yet/movie", "", true},
        FolderCase{FolderSetting::ResultMovie, "blocker/movie", "The folder [", false}));

TEST_F(MainWindowTest, FailureInAPassRestartsTheThreadsAndTheRunGoesOn) {
    // No image writer exists for ".xyz": exporting a learning image fails inside
    // the pass with an image-library error.
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    learn.saveLearnDir = workDir();
    learn.saveFileName = "learn_%04d_%02d.xyz";
    MRVN::saveMainLearnSetting(learn);

    DebugCapture debug;
    const QPoint tick = centreOf("OutputLearnDataCheckBox");
    size_t linesAtFailure = 0;
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(1));
        x.click(tick.x(), tick.y());
        ASSERT_TRUE(waitOnGui([&] {
            for (const std::string& line : debug.lines())
                if (line.rfind("cv::Exception Code=[", 0) == 0)
                    return true;
            return false;
        }, 5000));
        // Without the export the restarted run labels and logs again.
        x.click(tick.x(), tick.y());
        ASSERT_TRUE(waitOnGui(
            [] { return !control<QCheckBox>("OutputLearnDataCheckBox")->isChecked(); }, 5000));
        linesAtFailure = static_cast<size_t>(lastLoggedFrame(logPath()));
        EXPECT_TRUE(waitForFrames(3, static_cast<int>(linesAtFailure)));
        EXPECT_TRUE(onGui([] { return MainForm->Controller().Running(); }));
        stopRun(x);
    });
    const std::vector<LogLine> lines = readLog(logPath());
    ASSERT_FALSE(lines.empty());
    EXPECT_GT(static_cast<size_t>(lines.back().frame), linesAtFailure)
        << "frames were logged after the restart";
    // Numbering continued from the failed frame: it never went back below it.
    for (size_t i = 1; i < lines.size(); ++i)
        EXPECT_GE(lines[i].frame, lines[i - 1].frame);
    expectIdleButtons();
}

TEST_F(MainWindowTest, AFailureThatKeepsComingEndsTheRunWithAMessage) {
    // Every labelled frame fails in its pass (no image writer for ".xyz"): restarting
    // does not cure that, so the run ends and says why instead of looping.
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    learn.saveLearnDir = workDir();
    learn.saveFileName = "learn_%04d_%02d.xyz";
    MRVN::saveMainLearnSetting(learn);

    MessageWatcher messages;
    const QPoint tick = centreOf("OutputLearnDataCheckBox");
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(1));
        x.click(tick.x(), tick.y());
        EXPECT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }, 60000));
        EXPECT_TRUE(waitOnGui([&] { return !messages.texts().isEmpty() && noMessageBox(); }, 5000));
    });
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains("passes failed one after the other"))
        << messages.texts()[0].toStdString();
    expectIdleButtons();
}

TEST_F(MainWindowTest, LearningImagesThatCannotBeWrittenAreSaidOnceAndTheRunGoesOn) {
    MRVN::typLearnSetting learn;
    MRVN::loadLearnSetting(learn);
    learn.saveLearnDir = workDir() + "/no-such-folder";
    MRVN::saveMainLearnSetting(learn);

    MessageWatcher messages;
    const QPoint tick = centreOf("OutputLearnDataCheckBox");
    int framesAtMessage = 0;
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(1));
        // The run made the folder at its start; it goes away while the run is on.
        fs::remove_all(workDir() + "/no-such-folder");
        x.click(tick.x(), tick.y());
        ASSERT_TRUE(waitOnGui([&] { return !messages.texts().isEmpty() && noMessageBox(); }, 10000));
        EXPECT_FALSE(onGui([] { return control<QCheckBox>("OutputLearnDataCheckBox")->isChecked(); }));
        framesAtMessage = lastLoggedFrame(logPath());
        EXPECT_TRUE(waitForFrames(2, framesAtMessage)) << "the run did not go on";
        stopRun(x);
    });
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].startsWith("Learning images are no longer written"));
    EXPECT_TRUE(messages.texts()[0].contains("No such file or directory"));
    EXPECT_FALSE(fs::exists(workDir() + "/no-such-folder"));
}

// Resizes that arrive while the threads are being stopped (from the pumps of their
// end()) must not end and delete a drawing thread that is being ended further up.
TEST_F(MainWindowTest, ResizesWhileTheRunStopsDoNotReenterTheStop) {
    QTimer resizer;
    resizer.setInterval(0);
    bool wide = false;
    QObject::connect(&resizer, &QTimer::timeout, [&] {
        wide = !wide;
        MainForm->resize(wide ? 1000 : 900, wide ? 700 : 640);
    });
    act([&](XDriver& x) {
        startRunOverScene(x);
        ASSERT_TRUE(waitForFrames(2));
        // From here on every round of event processing resizes the window, also
        // inside the pumps of the threads' end() while the run stops.
        onGui([&] { resizer.start(); });
        stopRun(x);
        onGui([&] { resizer.stop(); });
    });
    expectIdleButtons();
    QCoreApplication::processEvents();
    auto* view = MainForm->findChild<TImageView*>("image2");
    EXPECT_EQ(view->shownImage().size(), control<QWidget>("SrcPanel")->size());
    EXPECT_FALSE(readLog(logPath()).empty());
}

TEST_F(MainWindowTest, LostXDisplayStopsTheRunWithAMessage) {
    // The run captures a second X server of the test's own, which then goes away.
    PrivateXServer server("640x480x24", {});
    ASSERT_TRUE(server.ok()) << "no Xvfb";
    {
        // A white screen, so that a captured frame is told from the black of no frame.
        DisplayOverride paintThere(server.displayName().c_str());
        ScreenPainter screen;
        ASSERT_TRUE(screen.ok());
        screen.fill(0, 0, 640, 480, cv::Scalar(255, 255, 255));
    }
    MRVN::typInputSetting input;
    MRVN::loadInputSetting(input);
    input.lastSelection = QStringLiteral("0 0 299 199");
    MRVN::saveInputSetting(input);

    MessageWatcher messages;
    DisplayOverride captureThere(server.displayName().c_str());
    act([&](XDriver& x) {
        x.focus(winId);
        x.key("Return");
        ASSERT_TRUE(waitOnGui(rangeWindowReady, 10000));
        // Enter takes the previous selection.
        x.focus(onGui([] { return static_cast<unsigned long>(SelectRangeForm->winId()); }));
        x.key("Return");
        ASSERT_TRUE(waitOnGui([] { return MainForm->Controller().Running(); }, 10000));
        // Captured frames are drawn.
        ASSERT_TRUE(waitOnGui(showsADrawnFrame, 20000));
        server.kill();
        EXPECT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }, 30000));
        EXPECT_TRUE(waitOnGui([&] { return !messages.texts().isEmpty() && noMessageBox(); }, 5000));
    });
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains("connection to the X display was lost"))
        << messages.texts()[0].toStdString();
    expectIdleButtons();
}

TEST_F(MainWindowTest, MissingHelpFileAndSampleMovieFolderSayWhy) {
    const QString helpFile = TMainForm::HelpFilePath();
    QFile::remove(helpFile);
    {
        MRVN::MRVNRegIni ini;
        ini.WriteString(INI_DEF_STANDARD, INI_SAMPLE_MOVIE_DIR,
                        QString::fromStdString(workDir() + "/no-such-folder"));
        ini.Commit();
    }
    MessageWatcher messages;
    const QPoint samples = centreOf("SampleMoviesBtn");
    act([&](XDriver& x) {
        x.focus(winId);
        x.key("F1");
        ASSERT_TRUE(waitOnGui([&] { return messages.texts().size() == 1 && noMessageBox(); }, 5000));
        x.click(samples.x(), samples.y());
        ASSERT_TRUE(waitOnGui([&] { return messages.texts().size() == 3 && noMessageBox(); }, 5000));
    });
    const QString folder = QString::fromStdString(workDir() + "/no-such-folder");
    const QStringList texts = messages.texts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[0], QString("Failed to open help file [%1].").arg(helpFile));
    EXPECT_EQ(texts[1], QString("Sample video directory [%1] does not exist.\nPlease check if the "
                                "installation is correct.").arg(folder));
    EXPECT_EQ(texts[2], QString("Failed to open sample video directory [%1].\nPlease check if the "
                                "installation is correct.").arg(folder));
}

TEST_F(MainWindowTest, HelpFileNamedAfterTheProgramIsShown) {
    const QString helpFile = TMainForm::HelpFilePath();
    ASSERT_TRUE(QFile::copy(MORVANE_HELP_SOURCE, helpFile));
    act([&](XDriver& x) {
        x.focus(winId);
        x.key("F1");
        EXPECT_TRUE(waitOnGui([] { return MainForm->HelpForm() && MainForm->HelpForm()->isVisible(); }, 5000));
    });
    QFile::remove(helpFile);
    ASSERT_NE(MainForm->HelpForm(), nullptr);
    const QString text = MainForm->HelpForm()->Browser()->toPlainText();
    for (const char* topic : {"Selecting the capture region", "Teaching classes", "Reading the detection log"})
        EXPECT_TRUE(text.contains(topic)) << topic;
}

class PlacementTest : public TempStoreTest {};

// A stored place on a monitor that is gone, or garbage, is not restored: the window
// comes up centred on the primary monitor, and is saved from there.
TEST_F(PlacementTest, APlaceOffEveryMonitorIsNotRestored) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const std::vector<std::pair<QRect, bool>> places = {
        {QRect(-30000, 40000, 829, 570), true},
        {QRect(screen.right() + 10, 0, 829, 570), true},
        {QRect(5, 5, 0, -3), false},  // a garbage size on the monitor: made usable there
    };
    for (const auto& [stored, centred] : places) {
        MRVN::saveMainFormPosition(stored);
        TMainForm probe;
        probe.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
        const QRect shown = probe.geometry();
        EXPECT_TRUE(screen.contains(shown)) << stored.x() << "," << stored.y();
        EXPECT_GT(shown.width(), 100);
        if (centred) {
            EXPECT_LE(std::abs(shown.center().x() - screen.center().x()), 1);
        }
        probe.close();
        QRect saved;
        MRVN::setMainFormPosition(saved);
        EXPECT_EQ(saved, shown);
    }
    // Garbage at the ends of the int range, as a hand-edited store may hold.
    {
        MRVN::MRVNRegIni ini;
        for (const auto& [name, value] :
             {std::pair{&INI_WINLEFT, INT_MAX}, std::pair{&INI_WINTOP, INT_MIN},
              std::pair{&INI_WINWIDTH, INT_MAX}, std::pair{&INI_WINHEIGHT, 5}})
            MRVN::writeRegInteger(&ini, INI_DEF_STANDARD, *name, value);
        ini.Commit();
        TMainForm probe;
        probe.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
        EXPECT_TRUE(screen.contains(probe.geometry()));
        probe.close();
    }
    // Partly on the monitor: kept as it is.
    MRVN::saveMainFormPosition(QRect(-200, 30, 829, 570));
    TMainForm probe;
    probe.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
    EXPECT_EQ(probe.geometry().topLeft(), QPoint(-200, 30));
    probe.close();
}

class QuitTest : public TempStoreTest {};

// The real program in a process of its own: Quit during a run closes the window
// after the two bounded waits and the process ends normally, every thread joined.
TEST_F(QuitTest, QuitDuringARunEndsTheProcess) {
    MRVN::saveMainFormPosition(kMainGeometry);
    MRVN::typOutputSetting output;
    output.logFileName = workDir() + "/mrvn.log";
    MRVN::saveOutputSetting(output);

    QPoint quit;
    {
        TMainForm probe;  // same layout as the program's window at the same place
        probe.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&probe));
        QGuiApplication::sync();  // laid out and placed as the server has it
        auto* button = probe.findChild<QWidget*>("QuitButton");
        quit = button->mapToGlobal(button->rect().center());
        probe.hide();
    }
    TScene scene;
    scene.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene));

    QProcess program;
    program.setWorkingDirectory(QString::fromStdString(workDir()));
    program.start(MORVANE_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted(5000));

    std::atomic<bool> done{false};
    qint64 closeMs = -1;
    std::thread user([&] {
        XDriver x;
        unsigned long window = 0;
        waitUntil([&] { return (window = FindMappedWindow("Morvane")) != 0; }, 10s);
        if (window) {
            // Enter once the window takes it: until the range selection comes up.
            unsigned long range = 0;
            for (int attempt = 0; attempt < 10 && !range; ++attempt) {
                x.focus(window);
                x.key("Return");
                waitUntil([&] { return (range = FindMappedWindow("SelectRangeForm")) != 0; }, 1s);
            }
            x.drag(kDragFrom.x(), kDragFrom.y(), kDragTo.x(), kDragTo.y());
            // Running: frames are logged.
            waitUntil([&] { return lastLoggedFrame(workDir() + "/mrvn.log") >= 3; }, 20s);
            x.click(quit.x(), quit.y());
            QElapsedTimer clock;
            clock.start();
            waitUntil([] { return FindMappedWindow("Morvane") == 0; }, 10s);
            closeMs = clock.elapsed();
        }
        done = true;
    });
    waitUntil([&] { return done.load(); }, 1h, testsupport::Pump::QtEvents);
    user.join();

    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_GE(closeMs, 0) << "the window never appeared";
    EXPECT_LT(closeMs, 4000) << "two bounded waits of about one second each";
    const QString errors = QString::fromUtf8(program.readAllStandardError());
    EXPECT_FALSE(errors.contains("terminate")) << errors.toStdString();
    EXPECT_FALSE(readLog(workDir() + "/mrvn.log").empty()) << "the run did run";
}

TEST(HelpFile, NamedAfterTheExecutable) {
    EXPECT_EQ(TMainForm::HelpFilePathFor("/opt/morvane/bin/morvane"), "/opt/morvane/bin/morvane.html");
    EXPECT_EQ(TMainForm::HelpFilePathFor("/opt/x/X.exe"), "/opt/x/X.html");
    EXPECT_EQ(TMainForm::HelpFilePathFor("/opt/x.d/tool"), "/opt/x.d/tool.html");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallGuiMessagePump();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
