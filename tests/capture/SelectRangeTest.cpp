// The range selection window driven by real pointer and key events on the
// test display, through the main window's OpenCapture. The same tests run at
// Qt scale factor 1 and 2: every coordinate is in device pixels either way.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <functional>

#include "FakeInput.h"
#include "ScreenPainter.h"
#include "TestMonitors.h"
#include "capture/gui/OpenCapture.h"
#include "capture/gui/TSelectRangeForm.h"
#include "common/TestSupport.h"
#include "settings/MorvaneDef.h"

namespace {

const cv::Scalar kDesktop(20, 40, 60);  // blue, green, red of the test desktop

// Keeps Qt's event loop turning while the test waits, so that the window can react to the injected
// input. The body runs at least once, even for 0 ms, and the short sleep gives the X server time
// to deliver events.
void pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qSleep(2);
    } while (timer.elapsed() < ms);
}

// Tests the condition before waiting, so one that already holds returns at once. False means that
// the time ran out.
bool waitUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) return false;
        pump(5);
    }
    return true;
}

// The desktop colour with the light cyan layer at alpha 128 over it.
cv::Vec3b tinted(cv::Scalar bgr) {
    const double a = 128.0 / 255.0;
    const double cyan[3] = {255, 255, 128};
    cv::Vec3b out;
    // Blends each channel as desktop + (cyan - desktop) * 128 / 255, where adding 0.5 rounds to
    // the nearest value. For kDesktop, blue 20 becomes 138, green 40 becomes 148 and red 60
    // becomes 94.
    for (int i = 0; i < 3; ++i) out[i] = static_cast<uchar>(bgr[i] + (cyan[i] - bgr[i]) * a + 0.5);
    return out;
}

// Allows a difference of 2 per channel, since the painted blend may round differently from
// tinted().
bool near(cv::Vec3b a, cv::Vec3b b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > 2) return false;
    return true;
}

class SelectRangeTest : public TempStoreTest {
protected:
    struct Outcome {
        bool ok = false;
        // The -1 values let a test see that a cancelled run left the output arguments alone.
        TDesktopRect rect{-1, -1, -1, -1};
        TCaptureSize size{-1, -1};
    };

    void SetUp() override {
        TempStoreTest::SetUp();
        ASSERT_TRUE(input.ok());
        ASSERT_TRUE(screen.ok());
        // A uniform desktop makes every expected pixel computable, and the pointer is then parked
        // near the bottom right corner, away from the pixels the tests sample.
        screen.fill(0, 0, screen.screenWidth(), screen.screenHeight(), kDesktop);
        input.move(1910, 1070);
    }

    void storeSelection(const char* text) {
        MRVN::typInputSetting setting;
        // Loading first keeps the other settings as they are; only the selection text is replaced.
        MRVN::loadInputSetting(setting);
        setting.lastSelection = QString::fromUtf8(text);
        ASSERT_TRUE(MRVN::saveInputSetting(setting));
    }

    QString storedSelection() {
        MRVN::typInputSetting setting;
        MRVN::loadInputSetting(setting);
        return setting.lastSelection;
    }

    // Runs OpenCapture while `actions` works the window with real input. The
    // window must be closed by the actions; if it is not, the run is failed
    // and the window cancelled.
    Outcome open(const std::function<void()>& actions) {
        Outcome outcome;
        // OpenCapture does not return until the window closes, so the actions are queued
        // beforehand and run from the window's own event loop. If the window does not become
        // visible within three seconds, they are skipped.
        QTimer::singleShot(0, [&] {
            if (!waitUntil([&] { return form.isVisible(); })) return;
            pump(250);  // mapped, painted and holding the keyboard
            actions();
            if (!waitUntil([&] { return !form.isVisible(); }, 2000)) {
                // ADD_FAILURE records the failure without leaving the lambda, so reject() still
                // runs and OpenCapture can return.
                ADD_FAILURE() << "the range window stayed open";
                form.reject();
            }
        });
        outcome.ok = OpenCapture(form, false, outcome.rect, outcome.size);
        return outcome;
    }

    void drag(QPoint from, QPoint to) {
        input.move(from.x(), from.y());
        pump(30);
        input.press();
        pump(30);
        // Moves in five steps, like a hand would, with time for the window to handle each one.
        // Multiplying before dividing makes the last step land exactly on the end point: from 300
        // to 100 the x values are 260, 220, 180, 140, 100.
        for (int i = 1; i <= 5; ++i) {
            input.move(from.x() + (to.x() - from.x()) * i / 5, from.y() + (to.y() - from.y()) * i / 5);
            pump(20);
        }
        input.release();
        pump(30);
    }

    void click(QPoint at) {
        input.move(at.x(), at.y());
        pump(30);
        input.press();
        pump(20);
        input.release();
        pump(50);
    }

    cv::Vec3b screenPixel(int x, int y) { return screen.read(x, y, 1, 1).at<cv::Vec3b>(0, 0); }

    FakeInput input;
    ScreenPainter screen;
    TSelectRangeForm form;
};

TEST_F(SelectRangeTest, DragGivesTheOrderedRectangleWhicheverTheDirection) {
    // Drags from the bottom right corner to the top left, so the result has to be put in order
    // before it is returned and stored.
    const Outcome o = open([&] { drag({300, 200}, {100, 50}); });
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.rect.left, 100);
    EXPECT_EQ(o.rect.top, 50);
    EXPECT_EQ(o.rect.right, 300);
    EXPECT_EQ(o.rect.bottom, 200);
    EXPECT_EQ(storedSelection(), QStringLiteral("100 50 300 200"));
}

TEST_F(SelectRangeTest, ConfirmedDragStoresInclusiveSize) {
    const Outcome o = open([&] { drag({401, 303}, {501, 353}); });
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.rect.right - o.rect.left, 100);
    EXPECT_EQ(o.size.width, 101);
    EXPECT_EQ(o.size.height, 51);
    EXPECT_EQ(storedSelection(), QStringLiteral("401 303 501 353"));
}

TEST_F(SelectRangeTest, PlainClickWithoutPreviousSelectionLeavesTheWindowOpen) {
    // Text that is not four numbers counts as no previous selection, so the click has nothing to
    // confirm. Cancelling must also leave that text in the store.
    storeSelection("not a selection");
    bool openAfterClick = false;
    const Outcome o = open([&] {
        click({600, 400});
        openAfterClick = form.isVisible();
        input.key(XK_Escape);
    });
    EXPECT_TRUE(openAfterClick);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.rect.left, -1);
    EXPECT_EQ(storedSelection(), QStringLiteral("not a selection"));
}

TEST_F(SelectRangeTest, EscapeCancelsAndSavesNothing) {
    storeSelection("150 120 450 320");
    const Outcome o = open([&] {
        input.move(700, 700);
        input.press();
        pump(20);
        input.move(800, 800);
        pump(30);
        // Escape arrives while the button is still held in the middle of a drag, and the release
        // comes after the cancel. Neither may turn the unfinished rectangle into a result.
        input.key(XK_Escape);
        pump(30);
        input.release();
    });
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.size.width, -1);
    EXPECT_EQ(storedSelection(), QStringLiteral("150 120 450 320"));
}

TEST_F(SelectRangeTest, ClickOrEnterConfirmsThePreviousSelection) {
    // Both rounds use the same form, so the second one also shows that a window which has been
    // confirmed can be opened again.
    for (const bool useEnter : {false, true}) {
        SCOPED_TRACE(useEnter ? "Enter" : "click");
        storeSelection("150 120 450 320");
        const Outcome o = open([&] {
            if (useEnter)
                input.key(XK_Return);
            else
                click({900, 600});
        });
        ASSERT_TRUE(o.ok);
        EXPECT_EQ(o.rect.left, 150);
        EXPECT_EQ(o.rect.top, 120);
        EXPECT_EQ(o.rect.right, 450);
        EXPECT_EQ(o.rect.bottom, 320);
        EXPECT_EQ(o.size.width, 301);
        EXPECT_EQ(o.size.height, 201);
    }
}

TEST_F(SelectRangeTest, SmallMovesAreNotADrag) {
    // Nine pixels of movement stay a click: with no previous selection the
    // window stays open; a drag that crosses the threshold is taken.
    bool openAfterSmallMove = false;
    const Outcome o = open([&] {
        // The two axes are not added up: this move covers 9 + 5 = 14 pixels in total and still
        // counts as a click, while 10 pixels along x alone are enough for a drag.
        drag({500, 500}, {509, 505});
        openAfterSmallMove = form.isVisible();
        drag({500, 500}, {510, 505});
    });
    EXPECT_TRUE(openAfterSmallMove);
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.rect.left, 500);
    EXPECT_EQ(o.rect.right, 510);
    EXPECT_EQ(o.rect.bottom, 505);
}

TEST_F(SelectRangeTest, RangeThatCannotBeCapturedIsRefusedWithAReason) {
    QString reason;
    const Outcome o = open([&] {
        // Three pixels wide: frames would be empty.
        drag({700, 300}, {702, 500});
        reason = form.refusal();
        input.key(XK_Return);  // no previous selection: nothing to confirm either
        pump(50);
        // Escape is sent only while the window is open, so that the key does not go to whatever
        // else holds the keyboard.
        if (form.isVisible()) input.key(XK_Escape);
    });
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(reason.contains(QStringLiteral("4 pixels")));
    EXPECT_TRUE(storedSelection().isEmpty());
}

TEST_F(SelectRangeTest, WindowShowsTheTintedScreenAndThePreviousSelection) {
    storeSelection("1100 150 1300 400");
    const Outcome o = open([&] {
        EXPECT_EQ(form.deviceBounds(), QRect(0, 0, 1920, 1080));
        // QRect takes a width and a height, here 1300 - 1100 = 200 and 400 - 150 = 250. The drawn
        // shape therefore ends at column 1299 and row 399, one short of the inclusive size that a
        // confirmation reports.
        EXPECT_EQ(form.rangeShapeRect(), QRect(1100, 150, 200, 250));
        EXPECT_TRUE(form.rangeShapeVisible());
        const cv::Vec3b outline(255, 128, 0);
        // The outline is compared exactly because it is opaque, and column 1102 shows that it is
        // at least three pixels wide. The tinted samples lie inside the shape, just left of it and
        // near the screen corner, so the layer covers all three alike.
        EXPECT_EQ(screenPixel(1100, 150), outline);
        EXPECT_EQ(screenPixel(1102, 300), outline);
        EXPECT_EQ(screenPixel(1299, 300), outline);
        EXPECT_EQ(screenPixel(1200, 399), outline);
        EXPECT_TRUE(near(screenPixel(1200, 275), tinted(kDesktop)));
        EXPECT_TRUE(near(screenPixel(1099, 300), tinted(kDesktop)));
        EXPECT_TRUE(near(screenPixel(5, 5), tinted(kDesktop)));
        input.key(XK_Escape);
    });
    EXPECT_FALSE(o.ok);
}

TEST_F(SelectRangeTest, TwoMonitorsWindowCoversTheirUnionOnly) {
    TestMonitors layout({{"MRVN-A", 0, 0, 1024, 768}, {"MRVN-B", 1024, 100, 800, 600}});
    ASSERT_TRUE(layout.ok());
    pump(200);  // lets Qt learn the new screens
    storeSelection("1100 150 1300 400");
    const Outcome o = open([&] {
        EXPECT_EQ(form.deviceBounds(), QRect(0, 0, 1824, 768));
        const cv::Vec3b outline(255, 128, 0);
        EXPECT_EQ(screenPixel(1100, 150), outline);
        EXPECT_EQ(screenPixel(1299, 399), outline);
        // This corner lies on neither monitor, as the second one ends at row 700, but it belongs
        // to the bounding rectangle and is tinted too.
        EXPECT_TRUE(near(screenPixel(1823, 767), tinted(kDesktop)));
        // Outside the union the desktop is untouched.
        EXPECT_EQ(screenPixel(1824, 100), cv::Vec3b(20, 40, 60));
        EXPECT_EQ(screenPixel(100, 768), cv::Vec3b(20, 40, 60));
        input.key(XK_Escape);
    });
    EXPECT_FALSE(o.ok);
}

TEST_F(SelectRangeTest, PreviousSelectionOffEveryMonitorIsRefused) {
    TestMonitors layout({{"MRVN-A", 0, 0, 1024, 768}, {"MRVN-B", 1024, 100, 800, 600}});
    ASSERT_TRUE(layout.ok());
    pump(200);
    // Its columns lie within the second monitor, but its last row, 90, is above that monitor's top
    // at 100, and the first monitor ends at column 1024. The text parses, so the refusal comes
    // from the monitor check when the click tries to confirm it.
    storeSelection("1100 0 1300 90");  // above the second monitor
    QString reason;
    const Outcome o = open([&] {
        click({500, 500});
        reason = form.refusal();
        input.key(XK_Escape);
    });
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(reason.contains(QStringLiteral("outside every monitor")));
    EXPECT_EQ(storedSelection(), QStringLiteral("1100 0 1300 90"));
}

TEST_F(SelectRangeTest, ReuseShowsNothingAndChangesNothing) {
    TDesktopRect rect{1, 2, 3, 4};
    TCaptureSize size{5, 6};
    // With the second argument true, the call succeeds without opening the window and leaves the
    // caller's rectangle and size as they were.
    EXPECT_TRUE(OpenCapture(form, true, rect, size));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(rect.left, 1);
    EXPECT_EQ(size.height, 6);
}

}  // namespace

int main(int argc, char** argv) {
    // The application object has to exist before the tests run, because the fixture holds a form
    // and Qt widgets need a QApplication.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
