#pragma once

#include <opencv2/core.hpp>
#include <vector>

// The program's own menus and dialogs on the desktop, so that a picture of the
// capture rectangle taken while one of them lies over it is not taken for a new
// picture of the desktop. The GUI thread publishes where they are; the capture
// thread asks before it makes a buffer entry. Without a GUI nothing is
// published and every picture counts. Any thread.
namespace nsOwnWindows {

// Rectangles in desktop pixels of the windows now shown. A window whose place
// is unknown (Wayland tells no client) is given as kAnywhere. A window that
// goes away still counts for kSettleMs, until what it covered has repainted.
void publish(const std::vector<cv::Rect>& shown);

// True when a window published now, or gone less than kSettleMs ago, overlaps
// the desktop rectangle.
bool cover(const cv::Rect& area);

inline const cv::Rect kAnywhere(-(1 << 29), -(1 << 29), 1 << 30, 1 << 30);
constexpr int kSettleMs = 150;

}  // namespace nsOwnWindows
