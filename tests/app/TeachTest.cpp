#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "UserThread.h"
#include "XDriver.h"
#include "app/gui/AppForms.h"
#include "app/gui/GuiPump.h"
#include "app/TRunController.h"
#include "app/gui/MainFrm.h"
#include "app/gui/TTeachMenu.h"
#include "capture/gui/TSelectRangeForm.h"
#include "common/TestSupport.h"
#include "output/PictureLayout.h"
#include "output/gui/TImageView.h"
#include "recog/LearnData.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

const QRect kMainGeometry(0, 0, 829, 570);
const QRect kSceneGeometry(1000, 120, 640, 400);
const QPoint kDragFrom(1010, 130);
const QPoint kDragTo(1629, 509);
// The object the user teaches: a black box of the scene, in scene pixels.
const QRect kBox(60, 50, 80, 60);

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
        p.fillRect(kBox, Qt::black);
    }
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Log lines that give the box (in frame pixels: left, top, right, bottom) the class.
int linesNaming(const std::string& log, const std::string& name) {
    const QPoint origin = kDragFrom - kSceneGeometry.topLeft();
    const QRect box = kBox.translated(-origin);
    const std::string tail = "," + name + "," + std::to_string(box.left()) + "," +
                             std::to_string(box.top()) + "," +
                             std::to_string(box.left() + box.width()) + "," +
                             std::to_string(box.top() + box.height()) + "\r\n";
    int n = 0;
    for (std::size_t at = log.find(tail); at != std::string::npos; at = log.find(tail, at + 1)) ++n;
    return n;
}

QMenu* visibleMenu() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible() &&
                                                  menu->objectName() == "TeachMenu")
            return menu;
    return nullptr;
}

class TeachTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        ASSERT_TRUE(driver.ok()) << "no X display with XTest";
        MRVN::saveMainFormPosition(kMainGeometry);
        MRVN::typOutputSetting output;
        output.useLogFile = true;
        output.logFileName = logPath();
        MRVN::saveOutputSetting(output);
        // The scene stands still; every pass must still give a frame, so that the
        // frames after the filing show whether the class learned it.
        MRVN::typInputSetting input;
        MRVN::loadInputSetting(input);
        input.skipUnchangedFrames = false;
        MRVN::saveInputSetting(input);

        // The data set "teach": Unknown, and Box with one example unlike the scene's
        // box (a thin cross), so that the box is not named before it is taught.
        dataSet.name = "teach";
        dataSet.directory = workDir() + "/teach";
        for (const char* name : {"Unknown", "Box"}) {
            MRVN::typClassSetting cls;
            cls.name = name;
            cls.color[1] = 200;
            dataSet.classes.push_back(cls);
        }
        ASSERT_TRUE(MRVN::saveLearnDataSetSetting("teach", dataSet));
        cv::Mat cross = cv::Mat::zeros(60, 60, CV_8UC1);
        cv::line(cross, {0, 0}, {59, 59}, 255, 3);
        cv::line(cross, {59, 0}, {0, 59}, 255, 3);
        cv::imwrite(folder() + "/cross.png", cross);
        MRVN::typLearnSetting learn;
        MRVN::loadLearnSetting(learn);
        learn.selectDataSetName = "teach";
        MRVN::saveMainLearnSetting(learn);

        scene = std::make_unique<TScene>();
        scene->show();
        CreateApplicationForms();
        MainForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.get()));
        winId = MainForm->winId();
    }
    void TearDown() override {
        DestroyApplicationForms();
        scene.reset();
        TempStoreTest::TearDown();
    }
    std::string logPath() const { return workDir() + "/mrvn.log"; }
    std::string folder() const { return dataSet.directory + "/Box"; }

    void act(const std::function<void(XDriver&)>& script) { actAsUser(driver, script); }

    // The screen point of the box's centre in the shown picture.
    static QPoint boxOnScreen() {
        return onGui([] {
            auto* view = MainForm->findChild<TImageView*>("image2");
            const QSize shown = view->shownImage().size();
            const QSize frame(kDragTo.x() - kDragFrom.x() + 1, kDragTo.y() - kDragFrom.y() + 1);
            const QPointF centre = QRectF(kBox).center() + QPointF(kSceneGeometry.topLeft() - kDragFrom);
            // The frame sits in its own proportions between the bars of the panel.
            const cv::Rect area = nsPictureLayout::FitPicture({frame.width(), frame.height()},
                                                              {shown.width(), shown.height()});
            const QPoint at(area.x + static_cast<int>(centre.x() * area.width / frame.width()),
                            area.y + static_cast<int>(centre.y() * area.height / frame.height()));
            return view->mapToGlobal(at);
        });
    }

    // Starts a run over the scene and waits for its first shown frame.
    void startRun(XDriver& x) {
        x.focus(winId);
        x.key("Return");
        ASSERT_TRUE(waitOnGui([] { return SelectRangeForm->isVisible(); }));
        ASSERT_TRUE(waitOnGui([] { return SelectRangeForm->isActiveWindow(); }));
        x.drag(kDragFrom.x(), kDragFrom.y(), kDragTo.x(), kDragTo.y());
        ASSERT_TRUE(waitOnGui([] { return MainForm->Controller().Running(); }));
        ASSERT_TRUE(
            waitOnGui([] { return MainForm->findChild<TImageView*>("image2")->shownFrame() > 0; }));
    }

    // Right click on the box, then a click on the menu entry of that text.
    void choose(XDriver& x, const QString& entry) {
        const QPoint box = boxOnScreen();
        x.rightClick(box.x(), box.y());
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() != nullptr; }));
        const QPoint item = onGui([&] {
            QMenu* menu = visibleMenu();
            for (QAction* a : menu->actions())
                if (a->text() == entry) return menu->mapToGlobal(menu->actionGeometry(a).center());
            return QPoint(-1, -1);
        });
        ASSERT_NE(item, QPoint(-1, -1)) << entry.toStdString();
        x.click(item.x(), item.y());
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() == nullptr; }));
    }

    MRVN::typLearnDataSet dataSet;
    XDriver driver;
    std::unique_ptr<TScene> scene;
    unsigned long winId = 0;
};

TEST_F(TeachTest, ARightClickFilesTheObjectAndTheClassLearnsItAtOnce) {
    std::string learnedBefore, learnedAfter, rebuilt, status;
    act([&](XDriver& x) {
        startRun(x);
        // Before: the box is not a Box.
        EXPECT_EQ(linesNaming(readAll(logPath()), "Box"), 0);
        EXPECT_GT(linesNaming(readAll(logPath()), "Unknown"), 0);
        learnedBefore = readAll(MRVN::LearnDataFilePath(dataSet, "Box"));
        ASSERT_FALSE(learnedBefore.empty());

        choose(x, "Box");
        ASSERT_TRUE(waitOnGui([&] {
            status = MainForm->findChild<QStatusBar*>("StatusBar")->currentMessage().toStdString();
            return status == "Box: example 2 added";
        })) << status;
        ASSERT_TRUE(fs::exists(folder() + "/example_0002.png"));
        learnedAfter = readAll(MRVN::LearnDataFilePath(dataSet, "Box"));
        // The next frames name the box.
        EXPECT_TRUE(waitOnGui([&] { return linesNaming(readAll(logPath()), "Box") > 0; }));

        choose(x, "Undo last example");
        EXPECT_TRUE(waitOnGui([&] {
            return MainForm->findChild<QStatusBar*>("StatusBar")->currentMessage() ==
                   "Box: example removed";
        }));
        x.focus(winId);
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }));
    });

    // The example is what the export writes of the box: a white 80 x 60 box.
    // The learned data after the filing was what a rebuild from the folder gives.
    EXPECT_NE(learnedAfter, learnedBefore);
    const std::string copy = workDir() + "/copy";
    fs::create_directories(copy + "/Box");
    fs::copy_file(folder() + "/cross.png", copy + "/Box/cross.png");
    cv::Mat box(kBox.height(), kBox.width(), CV_8UC1, cv::Scalar(255));
    cv::imwrite(copy + "/Box/example_0002.png", box);
    MRVN::typLearnDataSet other = dataSet;
    other.directory = copy;
    ASSERT_TRUE(MRVN::LoadClassLearnData(other, 1, "Box", true));
    EXPECT_EQ(readAll(MRVN::LearnDataFilePath(other, "Box")), learnedAfter);
    // Undo restored the learned data byte for byte and removed the example.
    EXPECT_EQ(readAll(MRVN::LearnDataFilePath(dataSet, "Box")), learnedBefore);
    EXPECT_FALSE(fs::exists(folder() + "/example_0002.png"));
}

// The teaching menu over the captured rectangle of a still scene: the pictures
// taken while it is open show the menu, not the desktop, and make no frame; nor
// does the repaint of what it covered once it is gone.
TEST_F(TeachTest, APictureWithTheTeachingMenuOverTheRectangleMakesNoFrame) {
    MRVN::typInputSetting input;
    MRVN::loadInputSetting(input);
    input.skipUnchangedFrames = true;  // a still scene gives one frame, then none
    MRVN::saveInputSetting(input);
    const auto shown = [] {
        return onGui([] { return MainForm->findChild<TImageView*>("image2")->shownFrame(); });
    };
    const auto passesGoBy = [](long long count) {
        const long long from = onGui([] { return MainForm->Controller().CapturePasses(); });
        return waitOnGui(
            [&] { return MainForm->Controller().CapturePasses() >= from + count; });
    };
    int before = 0, after = 0;
    act([&](XDriver& x) {
        startRun(x);
        // The first frames of the run (the screen settling after the selection).
        ASSERT_TRUE(passesGoBy(20));
        before = shown();
        const QPoint box = boxOnScreen();
        x.rightClick(box.x(), box.y());
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() != nullptr; }));
        // Dragged over the rectangle (it opened over the window, beside it).
        onGui([] { visibleMenu()->move(kDragFrom + QPoint(40, 40)); });
        const bool passed = passesGoBy(4);
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() == nullptr; }));
        ASSERT_TRUE(passed);
        ASSERT_TRUE(passesGoBy(8));
        after = shown();
        x.focus(winId);
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }));
    });
    EXPECT_GT(before, 0);
    EXPECT_EQ(after, before);
}

// A pixel of a bar: black, or the green of the frame texts drawn on it.
bool onABar(const QImage& shown, int x, int y) {
    const QColor c = shown.pixelColor(x, y);
    return c.red() == 0 && c.blue() == 0;
}

// After a resize to a tall window the frame keeps its proportions between black bars
// above and below; a right click on the box goes through the bars to the box, which
// the menu's first line names and the picture outlines; a click on a bar takes nothing.
TEST_F(TeachTest, AResizedPictureKeepsItsProportionsAndAClickMapsThroughTheBars) {
    const QSize frame(kDragTo.x() - kDragFrom.x() + 1, kDragTo.y() - kDragFrom.y() + 1);
    QImage shown;
    QRectF picture, box;
    QString title, onBar;
    QRect outline, outlineAfter;
    act([&](XDriver& x) {
        startRun(x);
        onGui([] { MainForm->resize(700, 820); });
        // A frame drawn at the new size (the black picture of the resize has no scene).
        ASSERT_TRUE(waitOnGui([&] {
            shown = MainForm->findChild<TImageView*>("image2")->shownImage();
            return shown.size() == MainForm->findChild<QWidget*>("SrcPanel")->size() &&
                   !onABar(shown, shown.width() / 2, shown.height() / 2);
        }));
        // Where the frame belongs: as large as fits, its proportions kept, centred.
        const double scale = std::min(static_cast<double>(shown.width()) / frame.width(),
                                      static_cast<double>(shown.height()) / frame.height());
        const QSizeF size = QSizeF(frame) * scale;
        picture = QRectF(QPointF((shown.width() - size.width()) / 2,
                                 (shown.height() - size.height()) / 2),
                         size);
        const QPointF origin = QPointF(kSceneGeometry.topLeft() - kDragFrom);
        box = QRectF(picture.topLeft() + (QPointF(kBox.topLeft()) + origin) * scale,
                     QSizeF(kBox.size()) * scale);
        const QPoint click = onGui([&] {
            return MainForm->findChild<TImageView*>("image2")->mapToGlobal(box.center().toPoint());
        });
        x.rightClick(click.x(), click.y());
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() != nullptr; }));
        onGui([&] {
            title = visibleMenu()->actions().value(0)->text();
            outline = MainForm->findChild<TImageView*>("image2")->outline();
        });
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return visibleMenu() == nullptr; }));
        outlineAfter = onGui([] { return MainForm->findChild<TImageView*>("image2")->outline(); });

        // In the middle of the bar above the picture.
        const QPoint bar = onGui([&] {
            return MainForm->findChild<TImageView*>("image2")->mapToGlobal(
                QPoint(shown.width() / 2, static_cast<int>(picture.top() / 2)));
        });
        x.rightClick(bar.x(), bar.y());
        EXPECT_TRUE(waitOnGui([&] {
            onBar = MainForm->findChild<QStatusBar*>("StatusBar")->currentMessage();
            return onBar == "No object here.";
        })) << onBar.toStdString();
        EXPECT_EQ(onGui([] { return visibleMenu(); }), nullptr);
        x.focus(winId);
        x.key("Escape");
        ASSERT_TRUE(waitOnGui([] { return !MainForm->Controller().Running(); }));
    });
    // Bars above and below (the window is taller than the frame), the picture between
    // them over the full width. Boxes and labels are drawn on the picture, so a row is
    // picture where three quarters of its pixels are neither black nor green.
    ASSERT_GT(picture.top(), 50);
    const auto rowIsPicture = [&](int y) {
        int seen = 0;
        for (int x = 0; x < shown.width(); ++x) seen += onABar(shown, x, y) ? 0 : 1;
        return seen * 4 >= shown.width() * 3;
    };
    int first = 0, last = shown.height() - 1;
    while (first < last && !rowIsPicture(first)) ++first;
    while (last > first && !rowIsPicture(last)) --last;
    EXPECT_NEAR(first, picture.top(), 2);
    EXPECT_NEAR(last, picture.bottom(), 2);
    const int middleX = shown.width() / 2;
    for (int y = 0; y < shown.height(); ++y) {
        if (y < picture.top() - 2 || y > picture.bottom() + 2) {
            EXPECT_TRUE(onABar(shown, middleX, y)) << "bar at row " << y;
        }
    }
    EXPECT_TRUE(QRegularExpression("^Object \\d+: 80 x 60, now Unknown$").match(title).hasMatch())
        << title.toStdString();
    EXPECT_NEAR(outline.x(), box.x(), 2);
    EXPECT_NEAR(outline.y(), box.y(), 2);
    EXPECT_NEAR(outline.width(), box.width(), 2);
    EXPECT_NEAR(outline.height(), box.height(), 2);
    EXPECT_TRUE(outlineAfter.isEmpty()) << "the outline goes with the menu";
}

// Which object a right click takes among the boxes that hold the point: one of a
// class's size before a smaller strip or a larger container, never a speck below the
// smallest example size (kMinTeachSide where no size is known), a container only
// where nothing of a class's size holds the point.
TEST(TeachPick, TakesAnObjectOfAClassSizeNeverASpeck) {
    using Object = TRunController::TShownObject;
    const std::vector<Object> objects = {
        {0, cv::Rect(100, 100, 2, 2), {}, {}, 0, {}},    // a speck
        {1, cv::Rect(90, 90, 40, 40), {}, {}, 0, {}},    // an icon
        {2, cv::Rect(0, 108, 200, 4), {}, {}, 0, {}},    // a thin strip across it
        {3, cv::Rect(50, 50, 400, 300), {}, {}, 0, {}},  // the window that holds them
        {4, cv::Rect(500, 500, 3, 3), {}, {}, 0, {}},    // a speck alone
    };
    struct Case {
        cv::Point2d at;
        int minSide, maxSide;
        int taken;  // ordinal; -1: nothing
    } cases[] = {
        {{100.5, 100.5}, 30, 80, 1},  // speck, icon, window: the icon
        {{100.5, 100.5}, 0, 0, 1},    // no sizes known: the speck is still below kMinTeachSide
        {{100.5, 100.5}, 2, 80, 0},   // a speck of the smallest example size is an object
        {{110, 110}, 30, 80, 1},      // the strip is smaller, but no class is that long
        {{110, 110}, 0, 0, 2},        // no sizes known: the smallest box
        {{300, 300}, 30, 80, 3},      // only the window holds the point
        {{501, 501}, 30, 80, -1},     // only a speck
        {{501, 501}, 0, 0, -1},
        {{600, 20}, 30, 80, -1},      // nothing there
    };
    for (const Case& c : cases) {
        const Object* taken = TRunController::PickObject(objects, c.at, c.minSide, c.maxSide);
        EXPECT_EQ(taken ? taken->ordinal : -1, c.taken)
            << "at " << c.at.x << "," << c.at.y << " sides " << c.minSide << "-" << c.maxSide;
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallGuiMessagePump();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
