/*
 * Scores how closely two boxes coincide.
 */
#include "segment/BoxOverlap.h"

namespace MRVN {

double BoxIoU(const cv::Rect2d& a, const cv::Rect2d& b) {
    const double inter = (a & b).area();
    // Both areas contain the overlap, so it comes off once.
    const double uni = a.area() + b.area() - inter;
    return uni > 0.0 ? inter / uni : 0.0;
}

}  // namespace MRVN
