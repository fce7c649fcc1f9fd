#pragma once

#include <opencv2/core.hpp>

// The width limit of the frames: the live frame source and the command line scale
// every frame wider than kMaxFrameWidth pixels down to that width. Pure functions,
// any thread.
namespace nsFrameScale {

constexpr int kMaxFrameWidth = 1280;

// The size a frame of this size is handed on in: its own, or kMaxFrameWidth wide
// with the height scaled by the same factor (rounded down).
cv::Size ScaledSize(cv::Size size);

// False for a frame that cannot be handed on: wider than the limit and so flat that
// scaling leaves no row (a 1281 x 1 picture), or with no pixel at all.
bool CanScale(cv::Size size);

}  // namespace nsFrameScale
