#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

// Large regions already filled in the current frame (and the edge counts along the
// frame's sides), shared by the workers of one segmentation thread. The first fill of a
// cut-out starts with nothing marked, so its region is the whole connected region of its
// grey-level range around the seed. A stored region of the same range that meets the
// first pixels filled from the seed is that region: the worker copies it instead of
// filling on. A stored region of a narrower range (lo' >= lo, hi' <= hi) that meets
// them lies inside it: the worker copies it and only grows it by the pixels of the wider
// range around it. A stored part of a region (a cut-out that stopped early) is grown the
// same way. Desktop frames have large background areas that many small candidates
// reach, at thresholds a few grey levels apart.
//
// Reset by the owner between frames, while no worker runs; Store and Apply from any
// worker (one mutex). The region buffers are kept from frame to frame.
class TFillMemo {
public:
    // A region of this many pixels of box or more is worth storing.
    static constexpr int kMinArea = 16384;

    struct Hit {
        cv::Rect box;        // empty: no stored region meets the marks
        bool exact = false;  // the whole region of the asked range
    };

    void Reset();
    // Names the current frame: unique among all memos and frames, never 0.
    std::uint64_t Generation() const { return generation; }
    // Stores the marks within box: a whole region just filled, or (whole false) a part
    // of one, which a later cut-out grows to the rest.
    void Store(uchar lo, uchar hi, const cv::Rect& box, int words, const std::uint64_t* marks,
               bool whole = true);
    // Edge pixels of the border strip along one side of the frame (0 left, 1 right,
    // 2 top, 3 bottom): `count` runs for the first cut-out of the frame that asks, later
    // ones get its answer. The frame has one edge image.
    int SideEdges(int side, const std::function<int()>& count);
    // ORs into marks the stored region that shares a marked pixel within `area`: the
    // whole region of the range [lo, hi] if there is one, else the one of the widest
    // range within [lo, hi]; returns its box.
    Hit Apply(uchar lo, uchar hi, const cv::Rect& area, int words, std::uint64_t* marks) const;

private:
    struct Region {
        uchar lo = 0;
        uchar hi = 0;
        bool whole = true;
        cv::Rect box;
        int firstWord = 0;
        int rowWords = 0;
        std::vector<std::uint64_t> bits;  // box rows x rowWords, from firstWord on

        bool Meets(const cv::Rect& area, int words, const std::uint64_t* marks) const;
    };
    mutable std::mutex mutex;
    std::uint64_t generation = 0;  // changed by Reset only, while no worker runs
    std::vector<Region> regions;  // the first `used` belong to the current frame
    std::size_t used = 0;
    int sideEdges[4] = {-1, -1, -1, -1};  // -1: not counted yet in this frame
};

// A region grower, used by one binarization worker at a time. Marks and the thresholded
// pixels are kept as bit planes of the frame (64 pixels per word), so that a fill
// handles a run of pixels a word at a time. A small fill goes run by run; the first fill
// of a cut-out goes on row by row once it is large, a whole row's runs at a time, and a
// region as large as the frame costs about a hundred microseconds.
//
// A pixel is "open" when its grey level lies within the cut-out's range and it is not
// marked. Fill marks the 4-connected region of open pixels around a seed, exactly the
// pixels that a flood fill of the thresholded image would reach. The planes are kept
// from cut-out to cut-out; Clear unmarks the box of the marks, and the thresholded
// bits of a row are worked out once per cut-out, when a fill first reaches the row.
//
// Used by one thread at a time (its worker).
class TRegionFill {
public:
    // Starts a cut-out on src (8-bit, one channel) with the grey levels lo .. hi.
    // src must stay unchanged until Clear. `frame` names the contents of src (a fill
    // memo's Generation): a cut-out of the same non-zero frame, image and range as the
    // last one on the same side (dark ranges start at 0) reuses the thresholded rows
    // already worked out. 0: never.
    void Begin(const cv::Mat& src, uchar lo, uchar hi, std::uint64_t frame = 0);
    bool Open(int x, int y);
    void Mark(int x, int y);
    void Fill(int x, int y);
    // First fill of a cut-out through the memo (null: none): copies the stored region
    // when there is one, else fills and stores the region when it is large.
    // `fails` (may be empty) tells from the marks so far whether the cut-out fails
    // however many more pixels it marks. It is asked once a stored region is copied in,
    // before that region is grown to the rest, and between the sweeps of a long fill;
    // when it answers true, FirstFill stops there and returns false (the marks are then
    // only part of the region, which the memo keeps as such).
    bool FirstFill(int x, int y, TFillMemo* memo, const std::function<bool()>& fails = {});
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
    // Fills from the queued seeds; stops after `budget` runs (< 0: none) and returns
    // false when seeds are left.
    bool Spread(int budget);
    // The row-wise fill of large regions, for marks that all belong to the region being
    // filled: each row takes in, a word at a time, every open run that holds one of its
    // pending pixels, and hands its new runs on to the rows above and below as pending
    // pixels. Rows go in sweeps, down then up, until none is pending; `fails` (may be
    // empty) is asked between sweeps. False when it answered true (nothing is pending
    // then, the marks are a part of the region).
    bool SpreadRows(const std::function<bool()>& fails);
    // Moves the queued seeds into the pending pixels of their rows.
    void seedsToRows();
    void pendBits(int y, int first, int last, const std::uint64_t* bits);
    // Forgets every pending pixel.
    void dropPending();
    // Widens the pending pixels of row y to their open runs and marks them; the new runs
    // are left in `runs`, words first..last. False when there were none.
    bool widenRow(int y, int& first, int& last);
    void note(const Span& run);
    // Completes a region of a narrower range, marked within box, to the region of this
    // cut-out's range: fills from every open pixel next to it.
    void Grow(const cv::Rect& box);

    const cv::Mat* src = nullptr;
    int rows = 0;
    int cols = 0;
    int words = 0;
    uchar lo = 0;
    uchar hi = 0;
    std::vector<std::uint64_t> marks;
    // Thresholded rows, one plane for dark ranges and one for the others.
    struct Levels {
        std::vector<std::uint64_t> bits;
        std::vector<std::uint32_t> stamp;  // a row's bits are current when == current
        std::uint32_t current = 0;
        const uchar* data = nullptr;  // what they were worked out for
        uchar lo = 0;
        uchar hi = 0;
        std::uint64_t frame = 0;
    };
    Levels sides[2];
    int side = 0;  // of the current cut-out
    // Box of the marks (rows top..bottom, columns left..right); none while top > bottom.
    int top = 0;
    int bottom = -1;
    int left = 0;
    int right = -1;
    std::vector<Seed> seeds;
    // Row-wise fill: pending pixels per row (words pendFirst..pendLast of the row; none
    // while first > last), the rows that may hold some (none while pendTop > pendBottom),
    // and one row's new runs.
    std::vector<std::uint64_t> pend;
    std::vector<int> pendFirst;
    std::vector<int> pendLast;
    int pendTop = 0;  // set by Begin
    int pendBottom = -1;
    std::vector<std::uint64_t> runs;
};

// Region growers shared by the workers of one segmentation thread. A worker borrows one
// for a binarization and gives it back, so that only as many bit planes are in use as
// binarizations run at once (about one per processor core), and the most recently used
// ones, still in the processor's caches, are lent first. Any thread.
class TRegionFillPool {
public:
    std::unique_ptr<TRegionFill> Take();
    void Give(std::unique_ptr<TRegionFill> fill);

private:
    std::mutex mutex;
    std::vector<std::unique_ptr<TRegionFill>> idle;
};

// The variants of the row thresholding that this processor can run (wide vector units
// first), for tests: each writes the level bits of whole 64-pixel words of a row, of
// the pixels at or below `at` (below) or at or above it, and returns the first pixel it
// did not handle.
struct TLevelBitsVariant {
    const char* name;
    int (*run)(const uchar* row, int cols, uchar at, bool below, std::uint64_t* out);
};
std::vector<TLevelBitsVariant> LevelBitsVariants();
