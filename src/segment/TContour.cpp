#include "segment/TContour.h"

#include <algorithm>
#include <cstring>

TContour::TContour()
    : done(false),
      valid(false),
      classNo(0),
      score(0.0),
      runnerUpClass(-1),
      runnerUpScore(0.0),
      age(0) {}

TContour::TContour(const TContour& src) : TContour() { _copy(src); }

TContour& TContour::operator=(const TContour& src) {
    if (this != &src) _copy(src);
    return *this;
}

// Cached candidates are copied into later frames; each copy must own its pixels so
// that no two frames share (and scribble on) one buffer. The cache itself keeps the
// images of the frame that stored it (SharingImages).
void TContour::_copy(const TContour& src) {
    labelRect = src.labelRect;
    labelMask = src.labelMask.clone();
    done = src.done;
    valid = src.valid;
    classNo = src.classNo;
    score = src.score;
    runnerUpClass = src.runnerUpClass;
    runnerUpScore = src.runnerUpScore;
    age = src.age;
    cutFromGround = src.cutFromGround;
    innerSamples = src.innerSamples;
    outerSamples = src.outerSamples;
    rect = src.rect;
    binImage = src.binImage.clone();
}

TContour TContour::SharingImages() const {
    TContour c;
    c.labelRect = labelRect;
    c.labelMask = labelMask;
    c.done = done;
    c.valid = valid;
    c.classNo = classNo;
    c.score = score;
    c.runnerUpClass = runnerUpClass;
    c.runnerUpScore = runnerUpScore;
    c.age = age;
    c.cutFromGround = cutFromGround;
    c.innerSamples = innerSamples;
    c.outerSamples = outerSamples;
    c.rect = rect;
    c.binImage = binImage;
    return c;
}

bool TContour::init(const cv::Mat& edges, const cv::Rect& box, const cv::Mat& grey,
                    const cv::Mat& mask) {
    labelRect = box;
    labelMask = mask.clone();
    return measure(grey(box), edges(box));
}

bool TContour::initFromMask(const cv::Rect& box, const cv::Mat& grey, const cv::Mat& mask) {
    CV_Assert(mask.size() == box.size() && mask.type() == CV_8UC1);
    labelRect = box;
    labelMask = mask;
    return measure(grey(box), mask);
}

bool TContour::measure(const cv::Mat& g, const cv::Mat& e) {
    const cv::Rect whole(0, 0, g.cols, g.rows);

    innerSamples.clear();
    outerSamples.clear();
    // One sample per row and about ten per column scan.
    innerSamples.reserve(static_cast<std::size_t>(g.rows) + 12);
    outerSamples.reserve(static_cast<std::size_t>(g.rows) + 12);
    if (!getLuminancecY(g, e, whole)) return false;
    getLuminancecX(g, e, whole);

    std::sort(innerSamples.begin(), innerSamples.end());
    std::sort(outerSamples.begin(), outerSamples.end());
    return true;
}

// Row scan: the first edge pixel of each row from the left; the inner sample lies two
// pixels to its right, the outer two to its left. Near the box's left border the outer
// sample falls back to column 0, near the right border the inner one to the edge pixel.
bool TContour::getLuminancecY(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& range) {
    const int w = range.width;
    bool found = false;
    for (int r = range.y; r < range.y + range.height; ++r) {
        const uchar* e = edges.ptr<uchar>(r);
        const uchar* g = grey.ptr<uchar>(r);
        const void* first = std::memchr(e + range.x, 255, static_cast<std::size_t>(w));
        if (first == nullptr) continue;
        const int c = static_cast<int>(static_cast<const uchar*>(first) - e);
        found = true;
        const int inner = (c < w - 3) ? g[c + 2] : g[c];
        const int outer = (c >= 3) ? g[c - 2] : g[0];
        innerSamples.push_back(inner);
        outerSamples.push_back(outer);
    }
    return found;
}

// Column scan on a coarse grid (about ten columns and ten rows per box): the first edge
// pixel of each sampled column from the top. The scan ends at the first sampled column
// that has no edge pixel in its sampled rows. Near the top or bottom border both samples
// fall back to the edge pixel's own row.
void TContour::getLuminancecX(const cv::Mat& grey, const cv::Mat& edges, const cv::Rect& range) {
    const int w = range.width;
    const int h = range.height;
    const int stepX = w / 10 + 1;
    const int stepY = h / 10 + 1;
    for (int c = range.x; c < range.x + w; c += stepX) {
        int r = -1;
        for (int y = range.y; y < range.y + h; y += stepY) {
            if (edges.at<uchar>(y, c) == 255) {
                r = y;
                break;
            }
        }
        if (r < 0) return;
        const int inner = (r < h - 3) ? grey.at<uchar>(r + 2, c) : grey.at<uchar>(r, c);
        const int outer = (r > 2) ? grey.at<uchar>(r - 2, c) : grey.at<uchar>(r, c);
        innerSamples.push_back(inner);
        outerSamples.push_back(outer);
    }
}

// Dark threshold: the smaller of the ratio-quantile of the inner samples and the
// (1 - ratio)-quantile of the outer ones; bright threshold: the larger of the
// (1 - ratio)-quantile of the inner samples and the ratio-quantile of the outer ones.
bool TContour::get_threshold(double ratio, int* darkThreshold, int* brightThreshold) const {
    const int nA = static_cast<int>(innerSamples.size());
    const int nB = static_cast<int>(outerSamples.size());
    if (nA == 0 || nB == 0) return false;
    const int kA = static_cast<int>(nA * ratio);
    const int kB = static_cast<int>(nB * ratio);

    if (kA > 0 && kB > 0 && nB - kB > 0)
        *darkThreshold = std::min(innerSamples[kA - 1], outerSamples[nB - kB - 1]);
    else
        *darkThreshold = -1;

    if (kA > 0 && nA - kA > 0 && kB > 0)
        *brightThreshold = std::max(innerSamples[nA - kA - 1], outerSamples[kB - 1]);
    else
        *brightThreshold = -1;
    return true;
}
