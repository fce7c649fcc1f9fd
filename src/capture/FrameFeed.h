#pragma once

#include <opencv2/core.hpp>

// Where the frames of a run come from: the live picture of a desktop rectangle
// (FramesTh, whatever captures it) or files and movies read one after the other.
// The run driver takes the frames one by one on its own thread.
class TFrameFeed {
public:
    virtual ~TFrameFeed();

    // The oldest frame not taken yet, 8-bit BGR at most 1280 wide, with its number;
    // the feed keeps nothing of it. False when no frame is ready now.
    virtual bool take(int& frameNo, cv::Mat& frame) = 0;
    // True when every frame must be labelled (files): a frame that finds the
    // segmentation queue full waits for room. False for a live picture, where a
    // newer frame follows and a frame without room is dropped.
    virtual bool keepsEveryFrame() const = 0;
};
