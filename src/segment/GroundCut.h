#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <vector>

#include "segment/TContour.h"

// The refined cut's second way of finding objects: by their difference to the local
// ground, not by their edges. The ground of every pixel is estimated at a coarse
// scale (a median over an area larger than any object, so that objects drop out of
// it while gradients, wallpapers and window bodies stay); a pixel whose colour lies
// far from its ground is object. Object pixels within a small gap of each other are
// one object, so that an icon of several colours, a glyph with a dot or an icon with
// a separate shadow comes out whole; each part on its own is offered as well.
// Only objects whose longer side fits the sizes given are offered.
//
// One object per thread: the segmentation thread owns one and keeps its working
// images from frame to frame.
class TGroundCut {
public:
    // The longer sides an object may have, in pixels; maxSide 0 switches the cut off.
    void SetObjectSides(int minSide, int maxSide);
    bool Enabled() const { return maxSide > 0; }

    // Appends the objects of `frame` (8-bit BGR, BGRA or grey) to `contours` as valid,
    // finished candidates marked cutFromGround, in slots after the last one used.
    // Objects whose box overlaps a valid candidate already there by IoU `sameObject`
    // or more and whose masks agree are left out: the same object cut out twice.
    void AddCandidates(const cv::Mat& frame, std::map<int, TContour>& contours);

    // Tuning; the defaults are what the program uses.
    struct Tuning {
        int scale = 4;            // the ground is estimated at 1/scale of the frame
        double groundArea = 1.3;  // median side: this x the longest object side
        int colourDistance = 40;  // largest channel difference that is still ground
        int flatStep = 12;        // largest colour change within 3 x 3 pixels that is flat
        int colourJump = 80;      // a larger one between object pixels two apart parts them
        int gap = 2;              // pixels between the parts of one object
        double sameObject = 0.7;  // box overlap (IoU) of one object cut out twice
        double sameMask = 0.7;    // share of mask pixels in common of the same object
    };
    Tuning tuning;

private:
    void estimateGround(const cv::Mat& colour);
    // Offers the components of `grouping` (connectivity 4 or 8), each with the pixels
    // of objectMask under it.
    void addComponents(const cv::Mat& objectMask, const cv::Mat& grouping, int connectivity,
                       std::map<int, TContour>& contours, int& slot);

    int minSide = 0;
    int maxSide = 0;
    std::vector<cv::Mat> planes;
    cv::Mat colour, small, smallGround, ground, distance, jump, mask, parts, joined, flat;
    std::vector<char> wide;
    cv::Mat labels, stats, centroids;
};
