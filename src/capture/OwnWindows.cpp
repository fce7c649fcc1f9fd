/*
 * Keeps one mutex-guarded list of rectangles with end times: publish starts the clock for the
 * earlier ones and adds the new ones without an end, and cover tests an area against those not yet
 * run out.
 */
#include "capture/OwnWindows.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace nsOwnWindows {

namespace {

using Clock = std::chrono::steady_clock;

struct Shown {
    cv::Rect rect;
    Clock::time_point until;  // max() while shown
};

std::mutex mutex;
std::vector<Shown> windows;

}  // namespace

void publish(const std::vector<cv::Rect>& shown) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex);
    // What went away keeps counting a little; what is still there counts on.
    for (Shown& w : windows)
        if (w.until == Clock::time_point::max())
            w.until = now + std::chrono::milliseconds(kSettleMs);
    // A window still shown stands here twice for a while, its old entry running out and its new
    // one open-ended.
    std::erase_if(windows, [now](const Shown& w) { return w.until <= now; });
    for (const cv::Rect& r : shown) windows.push_back({r, Clock::time_point::max()});
}

bool cover(const cv::Rect& area) {
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(mutex);
    return std::any_of(windows.begin(), windows.end(), [&](const Shown& w) {
        return w.until > now && (w.rect & area).area() > 0;
    });
}

}  // namespace nsOwnWindows
