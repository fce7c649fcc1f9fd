// The range selection window in a real headless Wayland session with two
// 1280x720 outputs side by side (scripts/with-wayland.sh --outputs 2), shown
// full screen as OpenCapture shows it there. The window then fills one output:
// monitors that fit it are shown as they are; two side by side are shown at
// half size, and a drag on the second one's half must still select on the
// second monitor, in desktop pixels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "capture/CaptureRange.h"
#include "capture/gui/TSelectRangeForm.h"
#include "common/TestSupport.h"

namespace {

// Each monitor's part of the still in its own colour.
const QColor kMonitorColours[] = {QColor(20, 40, 60), QColor(160, 30, 30)};

// A colour under the light cyan layer at alpha 128, as the window tints the still.
QColor tinted(const QColor& c) {
    const double a = 128.0 / 255.0;
    const auto mix = [a](int from, int to) {
        return static_cast<int>(from + (to - from) * a + 0.5);
    };
    return QColor(mix(c.red(), 128), mix(c.green(), 255), mix(c.blue(), 255));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

struct SelectCase {
    const char* name;
    std::vector<TDesktopRect> monitors;  // as the portal shares them
    QPoint from, to;                     // the drag, in panel pixels (outputs at scale 1)
    TDesktopRect expected;               // desktop pixels, right and bottom inclusive
    int slack;                           // desktop pixels one panel pixel spans, less one
};

void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

class SelectRangeWaylandTest : public TempStoreTest,
                               public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectRangeWaylandTest, DragSelectsInDesktopPixels) {
    const SelectCase& c = GetParam();
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    ASSERT_EQ(QGuiApplication::screens().size(), 2);

    TCaptureRange range;
    range.load();
    range.useMonitors(c.monitors);
    const TDesktopRect u = range.monitorUnion();
    QImage still(u.right - u.left, u.bottom - u.top, QImage::Format_RGB32);
    {
        QPainter painter(&still);
        for (size_t i = 0; i < c.monitors.size(); ++i) {
            const TDesktopRect& m = c.monitors[i];
            painter.fillRect(
                QRect(m.left - u.left, m.top - u.top, m.right - m.left, m.bottom - m.top),
                kMonitorColours[i]);
        }
    }

    TSelectRangeForm form;
    form.prepare(range, still);
    form.setWindowState(form.windowState() | Qt::WindowFullScreen);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto* panel = form.findChild<QWidget*>(QStringLiteral("SelectRangePanel"));
    auto* settle = form.findChild<QTimer*>(QStringLiteral("ShowAfterTimer"));
    ASSERT_TRUE(panel && settle);
    // Full screen once the compositor has sized it, also after the settling pass.
    const QSize output = form.screen()->size();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !settle->isActive() && panel->size() == output; }));
    ASSERT_EQ(output, QSize(1280, 720));
    ASSERT_EQ(panel->devicePixelRatio(), 1.0);

    QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, c.from);
    QTest::mouseMove(panel, (c.from + c.to) / 2);
    QTest::mouseMove(panel, c.to);
    const QImage shown = panel->grab().toImage();
    QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, c.to);

    EXPECT_EQ(form.result(), QDialog::Accepted) << form.refusal().toStdString();
    EXPECT_FALSE(form.isVisible());
    const TDesktopRect s = form.selection();
    EXPECT_NEAR(s.left, c.expected.left, c.slack);
    EXPECT_NEAR(s.top, c.expected.top, c.slack);
    EXPECT_NEAR(s.right, c.expected.right, c.slack);
    EXPECT_NEAR(s.bottom, c.expected.bottom, c.slack);
    // The outline starts where the drag did, and the last monitor's part of the
    // still lies under where it ended.
    EXPECT_EQ(shown.pixelColor(c.from), QColor(0, 128, 255));
    EXPECT_TRUE(
        near(shown.pixelColor(c.to + QPoint(8, 8)), tinted(kMonitorColours[c.monitors.size() - 1])))
        << shown.pixelColor(c.to + QPoint(8, 8)).name().toStdString();
}

// One monitor fits the output: nothing is scaled. Two side by side (2560x720)
// are shown at half size in the 1280x720 window, 180 rows of border above and
// below: panel (x, y) is desktop (2x, 2(y - 180)), and a panel pixel spans two
// desktop pixels.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SelectRangeWaylandTest,
    ::testing::Values(
        SelectCase{
            "OneMonitor", {{0, 0, 1280, 720}}, {300, 200}, {500, 350}, {300, 200, 500, 350}, 0},
        SelectCase{"SecondOfTwo",
                   {{0, 0, 1280, 720}, {1280, 0, 2560, 720}},
                   {800, 250},
                   {1000, 400},
                   {1600, 140, 2000, 440},
                   1}),
    [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("WAYLAND_DISPLAY")) {
        std::cerr << "no Wayland session (run under scripts/with-wayland.sh); skipped\n";
        return 77;
    }
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
