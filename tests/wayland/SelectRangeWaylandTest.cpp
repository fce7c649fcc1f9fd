// The range selection window in a real headless Wayland session with two
// 1280x720 outputs side by side (scripts/with-wayland.sh --outputs 2), shown
// full screen as OpenCapture shows it there. The window then fills one output:
// monitors that fit it are shown as they are; two side by side are shown at
// half size, and a drag on the second one's half must still select on the
// second monitor, in desktop pixels. The selection as the main window opens it
// again and again, with both outputs shared, must stay full screen every time.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureRange.h"
#include "capture/gui/OpenCapture.h"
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

// The selection as the main window opens it (OpenCapture), in the session's
// two outputs with both shared through the portal: the still shows each output's
// own picture at its place, and a drag on the second output, and one across
// both, select those rectangles in desktop pixels. One form serves both drags,
// as the main window's does every run.
class SelectSharedOutputsTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        for (const QString& name : qEnvironmentVariable("MORVANE_WAYLAND_OUTPUTS")
                                       .split(u' ', Qt::SkipEmptyParts))
            outputs.push_back(name);
        ASSERT_EQ(outputs.size(), 2U);
        QFile choice(qEnvironmentVariable("XDG_RUNTIME_DIR") +
                     QStringLiteral("/morvane-screencast-output"));
        ASSERT_TRUE(choice.open(QIODevice::WriteOnly | QIODevice::Truncate));
        choice.write("*");
        choice.close();
        // Each output in a colour of its own.
        for (size_t i = 0; i < outputs.size(); ++i) {
            shows.push_back(std::make_unique<QProcess>());
            shows.back()->start(QStringLiteral("swaybg"),
                                {QStringLiteral("-o"), outputs[i], QStringLiteral("-c"),
                                 kMonitorColours[i].name()});
            ASSERT_TRUE(shows.back()->waitForStarted(10000));
        }
        // The still must not be taken before swaybg has painted.
        for (size_t i = 0; i < outputs.size(); ++i) {
            const QString file = QString::fromStdString(workDir()) + QStringLiteral("/shot.png");
            const bool painted = QTest::qWaitFor(
                [&] {
                    QProcess grim;
                    grim.start(QStringLiteral("grim"), {QStringLiteral("-o"), outputs[i], file});
                    if (!grim.waitForFinished(10000) || grim.exitCode() != 0) return false;
                    const QImage shot(file);
                    return !shot.isNull() && shot.pixelColor(shot.width() / 2, shot.height() / 2) ==
                                                 kMonitorColours[i];
                },
                30000);
            ASSERT_TRUE(painted) << "swaybg did not paint " << outputs[i].toStdString();
        }
    }
    void TearDown() override {
        for (const auto& show : shows) {
            show->terminate();
            show->waitForFinished();
        }
        TempStoreTest::TearDown();
    }

    std::vector<QString> outputs;
    std::vector<std::unique_ptr<QProcess>> shows;
};

struct SharedDrag {
    const char* name;
    QPoint from, to;        // panel pixels: the 2560x720 desktop at half size, 180 rows down
    TDesktopRect expected;  // desktop pixels, right and bottom inclusive
};

TEST_F(SelectSharedOutputsTest, StillShowsEveryOutputAndDragsSelectOnThem) {
    const SharedDrag drags[] = {
        {"on the second output", {800, 250}, {1000, 400}, {1600, 140, 2000, 440}},
        {"across both outputs", {400, 300}, {900, 450}, {800, 240, 1800, 540}},
    };
    TSelectRangeForm form;
    for (const SharedDrag& d : drags) {
        SCOPED_TRACE(d.name);
        QImage shown;
        QString refusal;
        // OpenCapture takes the still, then shows the form modally: the drag is
        // made from the form's event loop once it has settled full screen (the
        // still's portal requests run event loops of their own before).
        auto* panel = form.findChild<QWidget*>(QStringLiteral("SelectRangePanel"));
        auto* settle = form.findChild<QTimer*>(QStringLiteral("ShowAfterTimer"));
        ASSERT_TRUE(panel && settle);
        QTimer poll;
        int polls = 0;
        QObject::connect(&poll, &QTimer::timeout, &form, [&] {
            if (++polls > 600) {  // no selection window within a minute
                poll.stop();
                if (form.isVisible()) form.reject();
                return;
            }
            if (!form.isVisible() || settle->isActive() || panel->size() != form.screen()->size())
                return;
            poll.stop();
            shown = panel->grab().toImage();
            QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, d.from);
            QTest::mouseMove(panel, (d.from + d.to) / 2);
            QTest::mouseMove(panel, d.to);
            QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, d.to);
            refusal = form.refusal();
            if (form.isVisible()) form.reject();
        });
        poll.start(100);
        TDesktopRect rect;
        TCaptureSize size;
        std::string why;
        const bool chosen = OpenCapture(form, false, rect, size, &why);
        ASSERT_FALSE(shown.isNull()) << why;
        ASSERT_EQ(shown.size(), QSize(1280, 720));
        // Both outputs' pictures, each at its half of the panel.
        EXPECT_TRUE(near(shown.pixelColor(320, 360), tinted(kMonitorColours[0])))
            << shown.pixelColor(320, 360).name().toStdString();
        EXPECT_TRUE(near(shown.pixelColor(960, 360), tinted(kMonitorColours[1])))
            << shown.pixelColor(960, 360).name().toStdString();
        EXPECT_EQ(shown.pixelColor(640, 90), QColor(Qt::black));
        ASSERT_TRUE(chosen) << why << " " << refusal.toStdString();
        EXPECT_NEAR(rect.left, d.expected.left, 1);
        EXPECT_NEAR(rect.top, d.expected.top, 1);
        EXPECT_NEAR(rect.right, d.expected.right, 4);  // widths are whole fours
        EXPECT_NEAR(rect.bottom, d.expected.bottom, 1);
    }
}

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
