#pragma once

#include <opencv2/core.hpp>

namespace MRVN {

// Intersection over union of two boxes (right and bottom exclusive); 0 when both
// are empty. Boxes of whole pixels give the same result as when computed in
// integers: their corners and areas are exact in double.
double BoxIoU(const cv::Rect2d& a, const cv::Rect2d& b);

}  // namespace MRVN
