#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <tuple>

#include "recog/MN.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

// The plain, single-threaded form of the segmentation steps that ThresholdTh and its
// binarization workers run on every frame: candidate list, whole-frame binarization,
// check, merging on frame-sized images, cache aging and update, and the smoothing
// control. Every step is written the obvious way, pixel by pixel where that is how
// the procedure reads, so that the fast production path can be checked against it
// frame by frame (tests/segment) and measured against it (bench/).
//
// Shares with the production path: TContour (init, get_threshold, copying), and the
// two agreed departures from the first design: a bright object is everything AT OR
// ABOVE its threshold (a flat light object lies exactly at it), and slots at or above
// maxObjDetectThread are set done and stay invalid.
//
// One instance stands for one segmentation thread object: it keeps the candidate
// cache and the calm-frame count between frames. Not thread-safe; nothing here starts
// a thread.
class ReferenceSegmenter {
public:
    using ContourMap = std::map<int, TContour>;
    using BoxKey = std::tuple<int, int, int, int>;

    static constexpr int MAX_SLOTS = 512;

    explicit ReferenceSegmenter(const MRVN::typInputSetting& setting);

    // Grey -> edge image with the median strength of `medianLevel` (0 = none).
    void prepareEdges(const cv::Mat& grey, int medianLevel, cv::Mat& edges) const;

    // make_contour_list, then calcThreshold2, on a prepared frame.
    bool segment(const cv::Mat& grey, cv::Mat& edges, ContourMap& contours, int& medianLevel);

    // Same signatures as the segmentation thread's steps.
    bool make_contour_list(const cv::Mat& unused, cv::Mat& edges, const cv::Mat& grey,
                           cv::Mat& labels, ContourMap& contours, int& medianLevel);
    bool setBinarizeFromLabeling(const cv::Mat& labels, int label, const cv::Rect& box,
                                 cv::Mat& out);
    bool calcThreshold2(ContourMap& contours, const cv::Mat& edges, cv::Mat& unused,
                        const cv::Mat& grey);

    // The parts of calcThreshold2, in the order it runs them; public so that a
    // benchmark can time them one by one.
    void binarizeAll(ContourMap& contours, const cv::Mat& edges, const cv::Mat& grey);
    void checkObjects(ContourMap& contours, const cv::Mat& edges) const;
    void mergeObjects(ContourMap& contours, const cv::Size& frame) const;
    void ageAndUpdateCache(ContourMap& contours);

    // One worker's job on one candidate.
    bool binarizeFromContours(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& box,
                              cv::Mat& dst, cv::Rect& outRect, TContour& c) const;
    bool set_dst_mat(const cv::Mat& bin, const cv::Mat& edges, const cv::Rect& box,
                     const TContour& c, cv::Mat& dst, cv::Rect& outRect) const;
    bool check4Sides(const cv::Mat& bin, const cv::Mat& edges, int n) const;

    void updateMedianLevel(int labelCount, int& level);

    int inLimitCount() const { return calmFrames; }
    const std::map<BoxKey, TContour>& cache() const { return contourCache; }

private:
    MRVN::typInputSetting setting;
    int calmFrames = 0;
    std::map<BoxKey, TContour> contourCache;
};

// Labels the valid, unlabelled candidates against the class map mh the plain
// way: a fresh fingerprint per candidate and the sequential sum over all cells per
// class; the highest score wins, ties go to the higher class number.
bool referenceDetectionClass(const MRVN::typLearnDataSet& dataSet,
                             std::map<int, TContour>& candidates);

// Score of a binary image against one learned fingerprint, summed cell by cell in
// row-major order.
double referenceMatchRatio(const cv::Mat& binImage, const MN& learned);
