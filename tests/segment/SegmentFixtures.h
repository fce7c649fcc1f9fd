#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>

#include "common/TestSupport.h"
#include "segment/ThresholdTh.h"
#include "settings/MorvaneDef.h"

// A segmentation thread object on a private settings store. The thread is not started
// unless a test starts it: its segmentation steps can then be called from the test.
class SegmentTest : public TempStoreTest {
protected:
    // Stores the input settings changed by `edit` and makes the thread object from them.
    std::unique_ptr<ThresholdTh> makeThread(
        const std::function<void(MRVN::typInputSetting&)>& edit = {}) {
        MRVN::typInputSetting setting;
        MRVN::loadInputSetting(setting);
        if (edit) edit(setting);
        EXPECT_TRUE(MRVN::saveInputSetting(setting));
        binarize_th::setShareParams(0.85, 0.3, 0.0081);
        return std::make_unique<ThresholdTh>(true);
    }
};

// The edge image the segmentation thread makes of an unsmoothed grey frame.
inline cv::Mat cannyEdges(const cv::Mat& grey) {
    cv::Mat edges;
    cv::Canny(grey, edges, 100.0, 200.0, 3, false);
    return edges;
}

// The pixels of a binary image that differ from the expected mask.
inline int differingPixels(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size()) return -1;
    return cv::countNonZero(a != b);
}
