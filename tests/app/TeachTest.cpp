#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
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
        x.focus(winId);
        x.key("Return");
        ASSERT_TRUE(waitOnGui([] { return SelectRangeForm->isVisible(); }));
        ASSERT_TRUE(waitOnGui([] { return SelectRangeForm->isActiveWindow(); }));
        x.drag(kDragFrom.x(), kDragFrom.y(), kDragTo.x(), kDragTo.y());
        ASSERT_TRUE(waitOnGui([] { return MainForm->Controller().Running(); }));
        ASSERT_TRUE(
            waitOnGui([] { return MainForm->findChild<TImageView*>("image2")->shownFrame() > 0; }));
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallGuiMessagePump();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
