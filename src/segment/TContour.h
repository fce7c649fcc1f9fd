#pragma once

#include <opencv2/core.hpp>
#include <vector>

// One object candidate of one frame. The candidates of a frame travel together in
// a std::map<int, TContour> (slot number -> candidate) handed from stage to stage
// through a std::unique_ptr. A candidate is touched by one thread at a time.
class TContour {
public:
    TContour();
    TContour(const TContour& src);
    TContour& operator=(const TContour& src);
    // Moves hand the images and samples over; only a candidate about to be dropped is
    // moved from.
    TContour(TContour&& src) noexcept = default;
    TContour& operator=(TContour&& src) noexcept = default;

    // A copy that shares the images instead of copying their pixels, for a keeper that
    // never writes into them (the candidate cache). Safe because no stage writes into a
    // candidate's images once they are made: a change always makes a new image.
    TContour SharingImages() const;

    // Fills labelRect, labelMask and the grey-level samples around the outline.
    // edges: the frame's edge image, box: the component box, grey: the frame's grey
    // image, mask: the component mask of the box's size. False when no row of the
    // box holds an edge pixel.
    bool init(const cv::Mat& edges, const cv::Rect& box, const cv::Mat& grey, const cv::Mat& mask);
    // The same for a component whose box of the edge image holds (or is about to hold)
    // exactly `mask`: the samples are read from the mask, which becomes labelMask as it
    // is (shared, not copied).
    bool initFromMask(const cv::Rect& box, const cv::Mat& grey, const cv::Mat& mask);

    // Dark- and bright-object thresholds from the sample quantiles; -1 = none.
    // False (outputs untouched) when either sample vector is empty.
    bool get_threshold(double ratio, int* darkThreshold, int* brightThreshold) const;

    // Row scan and column scan of init: append to innerSamples / outerSamples.
    // grey and edges are the box's views; the range is the whole box.
    bool getLuminancecY(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& range);
    void getLuminancecX(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& range);

    cv::Rect labelRect;
    cv::Mat labelMask;  // CV_8UC1, size of labelRect; never written in place
    bool done;
    bool valid;
    int classNo;
    double score;
    // The best-scoring class other than classNo and its score, as the labelling found
    // them (-1 and 0.0 when no other class took part); for the detection formats.
    int runnerUpClass;
    double runnerUpScore;
    int age;
    // Cut out by the refined cut against the local ground (TGroundCut), not from the
    // frame's edges.
    bool cutFromGround = false;
    std::vector<int> innerSamples;
    std::vector<int> outerSamples;
    cv::Rect rect;     // box of the binarized object in frame pixels
    cv::Mat binImage;  // CV_8UC1, size of rect, 255 = object; never written in place

private:
    void _copy(const TContour& src);
    // The samples of init from the box's views of the grey and edge images.
    bool measure(const cv::Mat& greyBox, const cv::Mat& edgeBox);
};
