#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace MRVN {

// Labels the 4-connected areas of the nonzero pixels of an 8-bit, one-channel
// picture by runs of pixels along the rows, which is several times faster than
// labelling pixel by pixel on the pictures the refined cut makes (sparse object
// masks, and large even areas).
//
// Gives what cv::connectedComponentsWithStats(picture, labels, stats, centroids, 4,
// CV_32S) gives: the same label for every pixel (the areas numbered from 1 in the
// order of their first pixel, row by row; 0 for the zero pixels), and the same
// left, top, width, height and area of every area from 1 on. Row 0 of the stats
// (the zero pixels) holds their count and the whole picture as their box. No
// centroids. Returns the number of labels, 0 included.
//
// Keeps its buffers from call to call; one call at a time.
// The root of i in a union-find forest (parent[root] == root), halving the path on
// the way.
int UnionRoot(std::vector<int>& parent, int i);

class TAreaLabels {
public:
    int Label(const cv::Mat& picture, cv::Mat& labels, cv::Mat& stats);

private:
    struct Run {
        int row, begin, end;  // end exclusive
        int label;            // provisional, then final
    };
    std::vector<Run> runs;
    std::vector<int> rowStart;  // index of each row's first run; one more for the end
    std::vector<int> parent;    // of the provisional labels
    std::vector<int> final;
};

}  // namespace MRVN
