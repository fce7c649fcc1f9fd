#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

// The region grower of one binarization worker. Marks and the thresholded pixels are
// kept as bit planes of the frame (64 pixels per word), so that a fill handles a run of
// pixels a word at a time and a region as large as the frame costs a few hundred
// microseconds, not milliseconds.
//
// A pixel is "open" when its grey level lies within the cut-out's range and it is not
// marked. Fill marks the 4-connected region of open pixels around a seed, exactly the
// pixels that a flood fill of the thresholded image would reach. The planes are kept
// from cut-out to cut-out; Clear unmarks exactly what was marked, and the thresholded
// bits of a row are worked out once per cut-out, when a fill first reaches the row.
//
// Used by one thread at a time (its worker).
class TRegionFill {
public:
    // Starts a cut-out on src (8-bit, one channel) with the grey levels lo .. hi.
    // src must stay unchanged until Clear.
    void Begin(const cv::Mat& src, uchar lo, uchar hi);
    bool Open(int x, int y);
    void Mark(int x, int y);
    void Fill(int x, int y);
    // Box of every pixel marked since Begin; empty when none.
    cv::Rect Reached() const;
    int CountMarked(const cv::Rect& area) const;
    // out = image of area, 255 where marked, 0 elsewhere (a fresh image).
    void CopyMarked(const cv::Rect& area, cv::Mat& out) const;
    // Unmarks everything marked since Begin.
    void Clear();

private:
    struct Span {
        int y;
        int left;
        int right;
    };
    struct Seed {
        int x;
        int y;
        Span parent;  // the marked run it was found from (none: left > right)
    };

    const std::uint64_t* levelRow(int y);
    std::uint64_t* markRow(int y) { return marks.data() + static_cast<std::size_t>(y) * words; }
    const std::uint64_t* markRow(int y) const {
        return marks.data() + static_cast<std::size_t>(y) * words;
    }
    void queueRuns(int y, int from, int to, const Span& parent);
    void note(const Span& run);

    const cv::Mat* src = nullptr;
    int rows = 0;
    int cols = 0;
    int words = 0;
    uchar lo = 0;
    uchar hi = 0;
    std::vector<std::uint64_t> marks;
    std::vector<std::uint64_t> levels;
    std::vector<std::uint32_t> levelStamp;  // a row's level bits are current when == stamp
    std::uint32_t stamp = 0;
    // Box of the marks (rows top..bottom, columns left..right); none while top > bottom.
    int top = 0;
    int bottom = -1;
    int left = 0;
    int right = -1;
    std::vector<Seed> seeds;
};
