#pragma once

#include <opencv2/core.hpp>
#include <vector>

// Which part of a desktop rectangle the monitors a screen cast shares show.
// Rectangles are x, y, width, height in desktop pixels.
namespace nsPortalCoverage {

// True when every pixel of `rect` lies on one of `monitors`.
bool covers(const std::vector<cv::Rect>& monitors, const cv::Rect& rect);

// `rect` itself when the monitors show all of it. Otherwise the rectangle of
// its pixels that they show: the bounding box of its parts on the monitors when
// they fill it (monitors side by side), else its largest part on one monitor.
// Empty when no monitor shows any of it.
cv::Rect sharedPart(const cv::Rect& rect, const std::vector<cv::Rect>& monitors);

}  // namespace nsPortalCoverage
