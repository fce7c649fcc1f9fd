/*
 * Turns a rectangle selected in window pixels into a capture rectangle in virtual-screen pixels,
 * and remembers it for the next run. load() comes first, since it resets the monitor list that
 * useMonitors() may then replace; both recompute the union whose top-left confirm() adds to the
 * selection. confirm() stores nothing until check() finds the shifted rectangle usable.
 */
#include "capture/CaptureRange.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <string>

#include "capture/FrameScale.h"
#include "capture/nsFrameSource.h"
#include "capture/nsMultiDisplay.h"
#include "settings/MorvaneDef.h"

void TCaptureRange::load() {
    MRVN::loadInputSetting(input);
    monitorList.clear();
    shared = false;
    // Through the desktop portal the monitors are the shared ones (useMonitors);
    // a Wayland session need not have an X display at all.
    nsMultiDisplay display;
    if (nsFrameSource::resolve(input.captureSource) != MRVN::CaptureSource::Portal)
        display.getMinitorsInfo();
    for (int i = 0; i < display.getMonitorNum(); ++i) {
        nsMultiDisplay::MONITORS m;
        if (display.getMonitorRECT(i, m)) monitorList.push_back({m.left, m.top, m.right, m.bottom});
    }
    unionRect = unionOf(monitorList);
    // A failed parse leaves `last` as it was, so lastValid has to be asked before it is used.
    lastValid = parseSelection(input.lastSelection, last);
}

void TCaptureRange::useMonitors(const std::vector<TDesktopRect>& monitors) {
    monitorList = monitors;
    shared = true;
    unionRect = unionOf(monitorList);
}

TDesktopRect TCaptureRange::unionOf(const std::vector<TDesktopRect>& monitors) {
    // Starting from zeros keeps the origin inside: a lone monitor at 1920 0 3840 1080 gives 0 0
    // 3840 1080.
    TDesktopRect u;
    for (const TDesktopRect& m : monitors) {
        u.left = std::min(u.left, m.left);
        u.top = std::min(u.top, m.top);
        u.right = std::max(u.right, m.right);
        u.bottom = std::max(u.bottom, m.bottom);
    }
    return u;
}

// The numbers go into a local array first, so `rect` is untouched on failure. Blanks between
// numbers are optional: "10-5 30 40" reads as 10, -5, 30, 40.
bool TCaptureRange::parseSelection(const QString& text, TDesktopRect& rect) {
    const std::string s = text.trimmed().toStdString();
    size_t pos = 0;
    int32_t values[4];
    for (int32_t& value : values) {
        while (pos < s.size() && std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
        bool negative = false;
        if (pos < s.size() && (s[pos] == '-' || s[pos] == '+')) negative = s[pos++] == '-';
        if (pos >= s.size() || !std::isdigit(static_cast<unsigned char>(s[pos]))) return false;
        long long v = 0;
        while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
            v = v * 10 + (s[pos++] - '0');
            // Stops long digit strings before `v` can overflow, yet lets 2147483648 through, which
            // is valid only after a minus sign; the range test below refuses it without one.
            if (v > static_cast<long long>(INT32_MAX) + 1) return false;
        }
        if (negative) v = -v;
        if (v < INT32_MIN || v > INT32_MAX) return false;
        value = static_cast<int32_t>(v);
    }
    rect = TDesktopRect{values[0], values[1], values[2], values[3]};
    return true;
}

QString TCaptureRange::formatSelection(const TDesktopRect& rect) {
    return QString::asprintf("%d %d %d %d", rect.left, rect.top, rect.right, rect.bottom);
}

CaptureRangeCheck TCaptureRange::check(const TDesktopRect& rect) const {
    return check(rect, monitorList);
}

CaptureRangeCheck TCaptureRange::check(const TDesktopRect& rect,
                                       const std::vector<TDesktopRect>& monitors) {
    // 64-bit, because the span between two 32-bit edges may not fit in 32 bits.
    long long width = static_cast<long long>(rect.right) - rect.left + 1;
    // Columns 100 to 109 are 10 wide and count as 8. A reversed rectangle ends below 4 and is
    // refused as too narrow.
    width -= width % 4;
    const long long height = static_cast<long long>(rect.bottom) - rect.top + 1;
    if (width < 4 || height < 1) return CaptureRangeCheck::TooNarrow;
    // cv::Size holds ints, so larger spans skip this test. 4000 x 3 is too flat: 3 * 0.32 leaves
    // no row.
    if (width <= INT32_MAX && height <= INT32_MAX &&
        !nsFrameScale::CanScale(cv::Size(static_cast<int>(width), static_cast<int>(height))))
        return CaptureRangeCheck::TooFlat;
    // Dropped columns do not count as overlap: -10 to 0 is 11 wide, rounds to 8 and ends at -2,
    // outside a monitor that starts at 0.
    const long long right = rect.left + width;  // exclusive, after rounding
    const long long bottom = rect.top + height;
    for (const TDesktopRect& m : monitors)
        if (rect.left < m.right && right > m.left && rect.top < m.bottom && bottom > m.top)
            return CaptureRangeCheck::Usable;
    return CaptureRangeCheck::OutsideMonitors;
}

bool TCaptureRange::confirm(const TDesktopRect& selectRect, TDesktopRect& captureRect,
                            TCaptureSize& captureSize) {
    // With a union starting at -1920, window columns 100 to 499 become -1820 to -1421.
    const long long dx = unionRect.left;
    const long long dy = unionRect.top;
    const long long l = selectRect.left + dx, t = selectRect.top + dy;
    const long long r = selectRect.right + dx, b = selectRect.bottom + dy;
    if (std::min({l, t, r, b}) < INT32_MIN || std::max({l, t, r, b}) > INT32_MAX) return false;
    const TDesktopRect rect{static_cast<int32_t>(l), static_cast<int32_t>(t),
                            static_cast<int32_t>(r), static_cast<int32_t>(b)};
    if (check(rect) != CaptureRangeCheck::Usable) return false;

    captureRect = rect;
    // The size as selected, not rounded down to a multiple of 4 as in check().
    captureSize = TCaptureSize{rect.right - rect.left + 1, rect.bottom - rect.top + 1};
    input.lastSelection = formatSelection(rect);
    last = rect;
    lastValid = true;
    // Saving comes last; if it throws, the outputs and `last` already hold the new rectangle.
    MRVN::saveInputSetting(input);
    return true;
}
