#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "output/DrawTh.h"
#include "output/gui/TImageView.h"

namespace {

// One QApplication for the whole program, made before the first test.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "output_view_test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    std::unique_ptr<QApplication> app;
};

[[maybe_unused]] ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

cv::Mat filled(cv::Size size, cv::Scalar bgr) { return cv::Mat(size, CV_8UC3, bgr); }

class TImageViewTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        panel = std::make_unique<QWidget>();
        panel->setObjectName("SrcPanel");
        panel->resize(800, 600);
        view = new TImageView("image2", panel.get());
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override {
        panel.reset();
        TempStoreTest::TearDown();
    }

    bool waitForSize(QSize size) {
        return testsupport::waitUntil([&] { return view->size() == size; },
                                      std::chrono::seconds(10), testsupport::Pump::QtEvents);
    }

    std::unique_ptr<QWidget> panel;
    TImageView* view = nullptr;  // owned by panel
};

TEST_F(TImageViewTest, ImagePostedFromAnotherThreadShowsUnscaledAtItsSize) {
    EXPECT_EQ(view->objectName(), "image2");
    std::thread worker([] {
        EXPECT_TRUE(nsDisplay::showImage("image2", filled({320, 200}, {10, 20, 200})));
    });
    worker.join();
    ASSERT_TRUE(waitForSize({320, 200}));
    EXPECT_EQ(view->pos(), QPoint(0, 0));
    const QImage rendered = view->grab().toImage();
    ASSERT_EQ(rendered.size(), QSize(320, 200));
    EXPECT_EQ(rendered.pixelColor(0, 0), QColor(200, 20, 10));
    EXPECT_EQ(rendered.pixelColor(319, 199), QColor(200, 20, 10));

    // A later image of another size changes the view to that size.
    std::thread second([] { nsDisplay::showImage("image2", filled({64, 48}, {0, 255, 0})); });
    second.join();
    ASSERT_TRUE(waitForSize({64, 48}));
    EXPECT_EQ(view->grab().toImage().pixelColor(63, 47), QColor(0, 255, 0));
}

// The drawing thread shows while the GUI thread may be blocked on the drawing lock:
// showing must return without the GUI thread running.
TEST_F(TImageViewTest, ShowingNeverWaitsForTheGuiThread) {
    std::mutex drawLock;
    std::unique_lock guiHolds(drawLock);  // the GUI thread blocked, pumping nothing
    auto shown = std::async(std::launch::async, [] {
        for (int i = 0; i < 5; ++i)
            nsDisplay::showImage("image2", filled({100, 80}, cv::Scalar(0, 0, 50.0 * i)));
        return true;
    });
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    guiHolds.unlock();
    // The last image is what stays shown.
    ASSERT_TRUE(waitForSize({100, 80}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return view->shownImage().pixelColor(1, 1) == QColor(200, 0, 0); }, 10000));
}

// On the GUI thread a show takes effect before the call returns (the black frame of
// a new panel size comes before the drawing thread is rebuilt).
TEST_F(TImageViewTest, ShowingOnTheGuiThreadTakesEffectAtOnce) {
    // A frame of the old size still on its way from the drawing thread...
    std::thread worker([] { nsDisplay::showImage("image2", filled({320, 200}, {0, 0, 255})); });
    worker.join();
    view->showImage(filled({800, 600}, {0, 0, 0}));
    EXPECT_EQ(view->size(), QSize(800, 600));
    EXPECT_EQ(view->shownImage().pixelColor(799, 599), QColor(0, 0, 0));
    // ...does not replace the newer one shown on the GUI thread, once it is handled.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(800, 600));
}

TEST_F(TImageViewTest, DrawingThreadShowsItsFramesAtTheDisplaySize) {
    DrawTh drawTh(true);
    const cv::Size display(320, 180);
    ASSERT_TRUE(drawTh.Init("image2", display, 4, false));
    drawTh.Start();
    cv::Mat frame = filled({640, 360}, {40, 40, 40});
    auto candidates = std::make_unique<DrawTh::ContourMap>();
    TContour c;
    c.valid = true;
    c.classNo = 3;  // no data set selected: drawn as "Unknown", red
    c.score = 0.5;
    c.rect = cv::Rect(200, 100, 120, 80);
    (*candidates)[0] = c;
    ASSERT_TRUE(drawTh.add(1, frame, candidates));
    drawTh.end();
    ASSERT_TRUE(waitForSize({320, 180}));
    const QImage shown = view->shownImage();
    EXPECT_EQ(shown.pixelColor(100, 70), QColor(255, 0, 0));   // left edge of the box
    EXPECT_EQ(shown.pixelColor(120, 70), QColor(40, 40, 40));  // inside it
}

TEST(TImageViewLifetime, NoDisplayAfterTheViewIsGone) {
    {
        TImageView view("image2");
        EXPECT_TRUE(nsDisplay::showImage("image2", filled({8, 8}, {0, 0, 0})));
    }
    EXPECT_FALSE(nsDisplay::showImage("image2", filled({8, 8}, {0, 0, 0})));
}

}  // namespace
