/*
 * Computes the size at which frames are handed on, and whether any pixel is left at that size.
 */
#include "capture/FrameScale.h"

namespace nsFrameScale {

cv::Size ScaledSize(cv::Size size) {
    if (size.width <= kMaxFrameWidth) return size;
    const double scale = static_cast<double>(kMaxFrameWidth) / size.width;
    // The casts cut fractions off: 2560 x 1441 halves to 1280 x 720.
    return cv::Size(static_cast<int>(size.width * scale), static_cast<int>(size.height * scale));
}

bool CanScale(cv::Size size) {
    const cv::Size scaled = ScaledSize(size);
    return size.width > 0 && size.height > 0 && scaled.width > 0 && scaled.height > 0;
}

}  // namespace nsFrameScale
