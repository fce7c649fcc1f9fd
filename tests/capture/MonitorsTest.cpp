// Monitors from RandR and the window-free half of opening the capture: the
// monitor union, the stored previous selection, and what a confirmation stores.
#include <gtest/gtest.h>

#include "TestMonitors.h"
#include "capture/CaptureRange.h"
#include "capture/nsMultiDisplay.h"
#include "common/TestSupport.h"
#include "settings/MorvaneDef.h"

namespace {

bool sameRect(const TDesktopRect& a, const TDesktopRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MultiDisplayTest, OneMonitorCoversTheTestScreen) {
    nsMultiDisplay display;
    ASSERT_TRUE(display.getMinitorsInfo());
    ASSERT_EQ(display.getMonitorNum(), 1);
    nsMultiDisplay::MONITORS m;
    ASSERT_TRUE(display.getMonitorRECT(0, m));
    EXPECT_EQ(m.left, 0);
    EXPECT_EQ(m.top, 0);
    EXPECT_EQ(m.right, 1920);
    EXPECT_EQ(m.bottom, 1080);

    // Index 1 is one past the last monitor and -1 is below the first. Both must return false and
    // leave the caller's struct as it was, which the values 1 to 4 make visible.
    nsMultiDisplay::MONITORS untouched{1, 2, 3, 4};
    EXPECT_FALSE(display.getMonitorRECT(1, untouched));
    EXPECT_FALSE(display.getMonitorRECT(-1, untouched));
    EXPECT_EQ(untouched.left, 1);
    EXPECT_EQ(untouched.bottom, 4);
}

TEST(MultiDisplayTest, TwoRandrMonitorsAreListedInOrderAndUnited) {
    // Each entry gives a name, left, top, width and height, while getMonitorRECT reports edges.
    // Right and bottom are exclusive: 1024 + 800 = 1824 and 100 + 600 = 700 for the second
    // monitor.
    TestMonitors layout({{"MRVN-A", 0, 0, 1024, 768}, {"MRVN-B", 1024, 100, 800, 600}});
    ASSERT_TRUE(layout.ok());
    nsMultiDisplay display;
    ASSERT_TRUE(display.getMinitorsInfo());
    ASSERT_EQ(display.getMonitorNum(), 2);
    nsMultiDisplay::MONITORS a, b;
    ASSERT_TRUE(display.getMonitorRECT(0, a));
    ASSERT_TRUE(display.getMonitorRECT(1, b));
    EXPECT_EQ(a.right, 1024);
    EXPECT_EQ(a.bottom, 768);
    EXPECT_EQ(b.left, 1024);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.right, 1824);
    EXPECT_EQ(b.bottom, 700);

    TCaptureRange range;
    range.load();
    ASSERT_EQ(range.monitors().size(), 2u);
    // The union takes the outermost edge on each side: the right edge 1824 comes from the second
    // monitor, the bottom 768 from the first, because the second ends higher, at 700.
    EXPECT_TRUE(sameRect(range.monitorUnion(), {0, 0, 1824, 768}));
}

TEST(MonitorUnionTest, AlwaysContainsTheOrigin) {
    struct Case {
        std::vector<TDesktopRect> monitors;
        TDesktopRect expected;
    };
    // The union grows from the point (0, 0), so no monitors give an empty rectangle there, and a
    // lone monitor at {100, 200, 300, 400} gives {0, 0, 300, 400}. A monitor left of the origin
    // still pulls the left edge negative, here to -1600.
    const Case cases[] = {
        {{}, {0, 0, 0, 0}},
        {{{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {0, 0, 3840, 1080}},
        {{{0, 0, 1920, 1080}, {-1600, 0, 0, 900}}, {-1600, 0, 1920, 1080}},
        {{{100, 200, 300, 400}}, {0, 0, 300, 400}},
        {{{0, 0, 1920, 1080}, {0, 1080, 1280, 2104}}, {0, 0, 1920, 2104}},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(sameRect(TCaptureRange::unionOf(c.monitors), c.expected));
}

TEST(SelectionTextTest, OnlyFourNumbersMakeAPreviousSelection) {
    struct Case {
        const char* text;
        bool valid;
        TDesktopRect rect;
    };
    // The first four whitespace-separated integers count, with an optional sign, and text after
    // them is ignored. Fewer than four, a word among them, a sign standing alone, or a number too
    // large for a 32-bit int (99999999999) makes the whole text invalid.
    const Case cases[] = {
        {"10 20 300 400", true, {10, 20, 300, 400}},
        {"  -1500 100 -1000 400 \t", true, {-1500, 100, -1000, 400}},
        {"1 2 3 4 trailing", true, {1, 2, 3, 4}},
        {"+5 6 7 8", true, {5, 6, 7, 8}},
        {"1\t2\n3  4", true, {1, 2, 3, 4}},
        {"", false, {}},
        {"   ", false, {}},
        {"1 2 3", false, {}},
        {"garbage", false, {}},
        {"1 2 x 4", false, {}},
        {"1 2 3 99999999999", false, {}},
        {"- 1 2 3 4", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The rectangle is compared only for valid text, so these tests do not settle what it
        // holds after a failed parse.
        TDesktopRect rect{-7, -7, -7, -7};
        EXPECT_EQ(TCaptureRange::parseSelection(QString::fromUtf8(c.text), rect), c.valid)
;
        if (c.valid) {
            EXPECT_TRUE(sameRect(rect, c.rect));
        }
    }
    EXPECT_EQ(TCaptureRange::formatSelection({-1500, 100, -1000, 400}),
              QStringLiteral("-1500 100 -1000 400"));
}

TEST(CaptureRangeCheckTest, NarrowOrOffMonitorRectanglesCannotBeCaptured) {
    const std::vector<TDesktopRect> monitors = {{0, 0, 1024, 768}, {1024, 100, 1824, 700}};
    struct Case {
        TDesktopRect rect;
        CaptureRangeCheck expected;
    };
    // Selection edges are inclusive, so the width is right - left + 1, while monitor edges are
    // exclusive: row 99 misses the second monitor, which starts at row 100. The flat cases follow
    // from the frame size. A width is rounded down to a multiple of 4 and then limited to 1280,
    // with the height scaled along: 1284 x 1 gives 1 * 1280 / 1284, which truncates to 0 rows, but
    // 1283 rounds to 1280 and needs no scaling.
    const Case cases[] = {
        {{100, 50, 200, 100}, CaptureRangeCheck::Usable},
        {{100, 50, 103, 50}, CaptureRangeCheck::Usable},       // 4 x 1
        {{100, 50, 102, 300}, CaptureRangeCheck::TooNarrow},   // 3 wide
        {{0, 0, 0, 0}, CaptureRangeCheck::TooNarrow},           // a 1 x 1 click
        {{300, 200, 100, 50}, CaptureRangeCheck::TooNarrow},    // reversed
        {{100, 60, 200, 50}, CaptureRangeCheck::TooNarrow},     // no row
        {{1100, 0, 1300, 99}, CaptureRangeCheck::OutsideMonitors},  // above the second
        {{1100, 0, 1300, 100}, CaptureRangeCheck::Usable},          // one row on it
        {{2000, 0, 2100, 100}, CaptureRangeCheck::OutsideMonitors},
        {{-500, -500, -100, -100}, CaptureRangeCheck::OutsideMonitors},
        {{-100, -100, 10, 10}, CaptureRangeCheck::Usable},
        {{0, 0, 1283, 0}, CaptureRangeCheck::TooFlat},     // 1284 x 1: no row at 1280 wide
        {{0, 0, 1283, 1}, CaptureRangeCheck::Usable},      // 1284 x 2 scales to 1280 x 1
        {{0, 0, 1282, 0}, CaptureRangeCheck::Usable},      // 1280 x 1 after rounding down
    };
    for (const Case& c : cases)
        EXPECT_EQ(TCaptureRange::check(c.rect, monitors), c.expected)
            << c.rect.left << " " << c.rect.top << " " << c.rect.right << " " << c.rect.bottom;
}

class CaptureRangeStoreTest : public TempStoreTest {};

TEST_F(CaptureRangeStoreTest, ConfirmStoresTheSelectionAndTheInclusiveSize) {
    TCaptureRange range;
    range.load();
    EXPECT_FALSE(range.hasLastSelection());

    TDesktopRect captureRect;
    TCaptureSize captureSize;
    // Both corners belong to the selection, so the size is 200 - 100 + 1 = 101 by 100 - 50 + 1 =
    // 51.
    ASSERT_TRUE(range.confirm({100, 50, 200, 100}, captureRect, captureSize));
    EXPECT_TRUE(sameRect(captureRect, {100, 50, 200, 100}));
    EXPECT_EQ(captureSize.width, 101);
    EXPECT_EQ(captureSize.height, 51);

    MRVN::typInputSetting stored;
    MRVN::loadInputSetting(stored);
    EXPECT_EQ(stored.lastSelection, QStringLiteral("100 50 200 100"));

    // A second object has to get the selection from the stored settings, since it shares nothing
    // in memory with the one that confirmed it.
    TCaptureRange again;
    again.load();
    ASSERT_TRUE(again.hasLastSelection());
    EXPECT_TRUE(sameRect(again.lastRect(), {100, 50, 200, 100}));
}

TEST_F(CaptureRangeStoreTest, UnusableSelectionIsRefusedAndNothingIsStored) {
    MRVN::typInputSetting input;
    // Text that cannot be parsed counts as no previous selection, yet it must survive refused
    // confirmations unchanged. The maxImage value shows that the other settings are not rewritten
    // either.
    input.lastSelection = QStringLiteral("garbage 1 2");
    input.maxImage = 9;
    ASSERT_TRUE(MRVN::saveInputSetting(input));

    TCaptureRange range;
    range.load();
    EXPECT_FALSE(range.hasLastSelection());
    TDesktopRect captureRect{1, 2, 3, 4};
    TCaptureSize captureSize{5, 6};
    // The two refusals have different causes: the first rectangle is a single pixel, the second
    // lies beyond the 1920 x 1080 screen. Neither may touch the output arguments.
    EXPECT_FALSE(range.confirm({0, 0, 0, 0}, captureRect, captureSize));
    EXPECT_FALSE(range.confirm({5000, 5000, 5100, 5100}, captureRect, captureSize));
    EXPECT_TRUE(sameRect(captureRect, {1, 2, 3, 4}));
    EXPECT_EQ(captureSize.width, 5);

    MRVN::typInputSetting stored;
    MRVN::loadInputSetting(stored);
    EXPECT_EQ(stored.lastSelection, QStringLiteral("garbage 1 2"));
    EXPECT_EQ(stored.maxImage, 9);
}

}  // namespace
