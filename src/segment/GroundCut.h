#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <vector>

#include "segment/AreaLabels.h"
#include "segment/TContour.h"

// The refined cut's second way of finding objects: by their difference to the local
// ground, not by their edges. The ground of every pixel is estimated at a coarse
// scale (a median over an area larger than any object, so that objects drop out of
// it while gradients, wallpapers and window bodies stay); a pixel whose colour lies
// far from its ground is object, unless it belongs to a flat area larger than any
// object (a window's body, a panel, a smooth gradient), which is ground wherever it
// reaches. Objects of different colours that touch are parted where the colour
// jumps. Parts within a small gap of each other are one object, so that an icon of
// several colours, a glyph with a dot or an icon with a separate shadow comes out
// whole; each part on its own is offered as well. A fill of one colour that reaches
// from a contrasting area onto a ground of nearly its own colour is offered whole.
// Only objects whose longer side fits the sizes given are offered.
//
// The segmentation thread owns one and keeps its images from frame to frame; Find
// runs on a task of its own (ThresholdTh::nsThreshold), handed over by its future.
// One call at a time.
class TGroundCut {
public:
    // The longer sides an object may have, in pixels; maxSide 0 switches the cut off.
    void SetObjectSides(int minSide, int maxSide);
    bool Enabled() const { return maxSide > 0; }

    // Appends the objects of `frame` (8-bit BGR, BGRA or grey; any other picture has
    // none) to `contours` as valid,
    // finished candidates marked cutFromGround, in slots after the last one used.
    // An object whose box overlaps a valid candidate already there by IoU `sameObject`
    // or more and whose masks agree is left out: the same object cut out twice.
    void AddCandidates(const cv::Mat& frame, std::map<int, TContour>& contours);
    // The same in two steps: Find needs only the frame (and may run while the frame's
    // other candidates are made, on another thread), Add then adds what it found.
    // Find reads the frame until it returns and keeps nothing of it.
    void Find(const cv::Mat& frame);
    void Add(std::map<int, TContour>& contours);

    // Tuning; the defaults are what the program uses.
    struct Tuning {
        int groundCells = 17;     // the median's side in cells of the ground's grid
        double groundArea = 1.3;  // the median's side in longest object sides
        int colourDistance = 72;  // largest channel difference that is still ground
        int flatStep = 12;        // largest colour change within 3 x 3 pixels that is flat
        int colourJump = 50;      // a larger one between object pixels two apart parts them
        int gap = 2;              // pixels between the parts of one object
        int maxPieces = 6;        // parts of one object at most
        double mainPiece = 0.5;   // its largest part spans at least this share of it
        double sameObject = 0.7;  // box overlap (IoU) of one object cut out twice
        double sameMask = 0.7;    // share of mask pixels in common of the same object
        int evenStep = 2;         // largest colour change within 3 x 3 pixels of one even fill
        double contrasting = 0.15;  // share of an even fill's surroundings of a clearly
                                    // other colour that, with
        double blended = 0.25;      // the share of nearly its own colour, offers it
        double evenFill = 0.3;    // share of its box an offered even fill covers at least
    };
    Tuning tuning;

private:
    void estimateGround();
    void findParts();
    // Offers the object made of the areas `members` (labels of `areas`) found within
    // `box`, its mask grown by `widen` pixels all round.
    void offer(const cv::Mat& areas, const cv::Rect& box, const std::vector<int>& members,
               int widen = 0);
    // Even fills of an object's size that lie partly on a ground of nearly their colour.
    void findBlended();

    int minSide = 0;
    int maxSide = 0;
    std::vector<cv::Mat> planes;
    cv::Mat colour;     // the frame as BGR, during Find
    cv::Mat converted;  // a frame of another layout, as BGR
    cv::Mat ground;     // the ground of every pixel
    MRVN::TAreaLabels areaLabels;
    cv::Mat small, smallGround, distance, largest, coarse, mask, flat, labels, stats;
    cv::Mat partLabels, partStats;
    std::vector<cv::Point> cut;  // the pixels the parting cut, by their label - parts
    cv::Mat even, evenLabels, evenStats, fill, rim, ring;
    cv::Mat footprint;
    std::vector<char> wide;
    std::vector<int> groupOf;
    // The parted areas, grouped by their root.
    std::vector<std::size_t> rootOfLabel, groupStart, filled;
    std::vector<int> grouped;
    // What Find found, for Add: each object's box and mask in frame pixels.
    struct Found {
        cv::Rect rect;
        cv::Mat mask;
        int pixels = 0;
    };
    std::vector<Found> found;
    cv::Mat common;
    // Per kept candidate: its box and its mask's pixel count.
    struct Kept {
        const TContour* candidate;
        int pixels;
    };
    std::vector<Kept> kept;
};
