#include "segment/binarize_th.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

std::atomic<double> binarize_th::MIN_BORDER_RATIO{0.85};
std::atomic<double> binarize_th::MIN_OCCUPATION_RATIO{0.3};
std::atomic<double> binarize_th::MAX_4SIDES_EDGE_RATIO{0.0081};

binarize_th::binarize_th(bool createSuspended) {
    if (!createSuspended) Start();
}

binarize_th::~binarize_th() {
    Terminate();
    WaitFor();
}

bool binarize_th::setShareParams(double minBorderRatio, double minOccupationRatio,
                                 double max4SidesEdgeRatio) {
    MIN_BORDER_RATIO.store(minBorderRatio);
    MIN_OCCUPATION_RATIO.store(minOccupationRatio);
    MAX_4SIDES_EDGE_RATIO.store(max4SidesEdgeRatio);
    return true;
}

bool binarize_th::setRequiredData(const cv::Mat& greyImage, const cv::Mat& edgeImage, int slot,
                                  TContour& candidate) {
    grey = &greyImage;
    edges = &edgeImage;
    labelCopy = candidate.labelRect;
    slotNo = slot;
    contour = &candidate;
    isEnd.store(false, std::memory_order_release);
    request.store(true, std::memory_order_release);
    // Taking the mutex orders this wake-up after a worker that has just found no request
    // and is about to sleep: it cannot miss it.
    { std::lock_guard lock(wakeMutex); }
    wake.notify_one();
    return true;
}

void binarize_th::setDoneSignal(DoneSignal* signal) { doneSignal = signal; }

bool binarize_th::getIsEnd() const { return isEnd.load(std::memory_order_acquire); }

bool binarize_th::getIsRunning() const { return isRunning.load(std::memory_order_acquire); }

bool binarize_th::getResultData(int& slot) {
    if (result) {
        contour->done = false;
        slot = slotNo;
        return true;
    }
    contour->done = true;
    return false;
}

void binarize_th::Terminate() {
    nsPlatform::ThreadBase::Terminate();
    { std::lock_guard lock(wakeMutex); }
    wake.notify_all();
}

void binarize_th::Execute() {
    isEnd.store(false, std::memory_order_release);
    isRunning.store(true, std::memory_order_release);
    while (!Terminated()) {
        if (request.load(std::memory_order_acquire)) {
            try {
                result = binarizeFromContours(*grey, *edges, labelCopy, dst, outRect, *contour);
            } catch (...) {
                result = false;
            }
            // request drops before isEnd rises: once the caller sees isEnd it may hand
            // over the next candidate at once, and that request must not be wiped out.
            request.store(false, std::memory_order_release);
            isEnd.store(true, std::memory_order_release);
            if (doneSignal != nullptr) {
                // As with the idle wait: the owner checks the flags under this mutex,
                // so it cannot miss the wake-up.
                { std::lock_guard lock(doneSignal->mutex); }
                doneSignal->finished.notify_all();
            }
        }
        std::unique_lock lock(wakeMutex);
        wake.wait(lock,
                  [this] { return request.load(std::memory_order_acquire) || Terminated(); });
    }
    isRunning.store(false, std::memory_order_release);
}

bool binarize_th::binarizeFromContours(const cv::Mat& greyImage, const cv::Mat& edgeImage,
                                       const cv::Rect& box, cv::Mat& out, cv::Rect& outBox,
                                       TContour& c) {
    // set_dst_mat reads the candidate's mask through `contour`; in the body both name the
    // same candidate already.
    contour = &c;
    int dark = -1;
    int bright = -1;
    if (!c.get_threshold(MIN_BORDER_RATIO.load(), &dark, &bright)) return false;

    bool inside[256];
    cv::Mat object;
    bool ok = false;
    if (dark >= 0) {
        // Dark object on a lighter surround: every grey level at or below the threshold.
        for (int v = 0; v < 256; ++v) inside[v] = v <= dark;
        ok = cutObject(greyImage, inside, edgeImage, box, c.labelMask, object, outBox);
    }
    if (!ok && bright >= 0) {
        // Bright object on a darker surround: every grey level at or above the threshold.
        // The threshold is the lowest grey level of the object's own border samples, so a
        // flat light object lies exactly at it and a strict "above" would lose it whole.
        for (int v = 0; v < 256; ++v) inside[v] = v >= bright;
        ok = cutObject(greyImage, inside, edgeImage, box, c.labelMask, object, outBox);
    }
    if (!ok) return false;
    out = object;
    c.rect = outBox;
    c.binImage = object;
    return true;
}

bool binarize_th::set_dst_mat(const cv::Mat& bin, const cv::Mat& edgeImage, const cv::Rect& box,
                              cv::Mat& out, cv::Rect& outBox) {
    bool inside[256] = {};
    inside[255] = true;
    out = cv::Mat::zeros(bin.size(), CV_8U);
    cv::Mat object;
    cv::Rect objectBox;
    if (!cutObject(bin, inside, edgeImage, box, contour->labelMask, object, objectBox))
        return false;
    object.copyTo(out(objectBox));
    outBox = objectBox;
    return true;
}

// Seeding, in row-major order over the box: the first thresholded edge pixel fills its
// region; the second one (which that region did not reach) first paints the component's
// own edge pixels as object, then fills its region unless the paint already covered it;
// every later one fills its region. Filled and painted pixels are marked and no longer
// count as thresholded, so a region is filled at most once and the paint blocks later
// fills just as the marks do.
bool binarize_th::cutObject(const cv::Mat& src, const bool (&inside)[256],
                            const cv::Mat& edgeImage, const cv::Rect& box,
                            const cv::Mat& labelMask, cv::Mat& object, cv::Rect& objectBox) {
    const int rows = src.rows;
    const int cols = src.cols;
    if (marked.size() != src.size() || marked.type() != CV_8UC1)
        marked = cv::Mat::zeros(src.size(), CV_8UC1);

    cv::Rect reached;  // box of every marked pixel, empty while nothing is marked
    int hits = 0;
    for (int r = 0; r < box.height; ++r) {
        const int y = box.y + r;
        const uchar* s = src.ptr<uchar>(y);
        const uchar* e = edgeImage.ptr<uchar>(y);
        const uchar* m = marked.ptr<uchar>(y);
        for (int c = 0; c < box.width; ++c) {
            const int x = box.x + c;
            if (e[x] != 255 || m[x] != 0 || !inside[s[x]]) continue;
            if (hits == 1) {
                for (int pr = 0; pr < box.height; ++pr) {
                    const uchar* own = labelMask.ptr<uchar>(pr);
                    uchar* paint = marked.ptr<uchar>(box.y + pr);
                    for (int pc = 0; pc < box.width; ++pc) {
                        if (own[pc] == 0) continue;
                        paint[box.x + pc] = 255;
                        reached |= cv::Rect(box.x + pc, box.y + pr, 1, 1);
                    }
                }
                if (m[x] == 0) fillRegion(src, inside, x, y, reached);
                hits = 2;
            } else {
                fillRegion(src, inside, x, y, reached);
                ++hits;
            }
        }
    }
    if (reached.empty()) return false;

    const cv::Rect& q = reached;
    // An object touching the frame's top or left edge (or spanning the frame) must be
    // bounded by edges along its border strips, not just cut off by the frame.
    const bool ok = (q.height < rows && q.y != 0 && q.x != 0 && q.width < cols) ||
                    check4Sides(marked(q), edgeImage(q), 4);
    if (ok) {
        object = marked(q).clone();
        objectBox = q;
    }

    // Unmark exactly what was marked, so that the cost follows the object, not its box.
    for (const Span& span : filled)
        std::fill(marked.ptr<uchar>(span.y) + span.left, marked.ptr<uchar>(span.y) + span.right + 1,
                  uchar{0});
    filled.clear();
    if (hits > 1) {
        for (int pr = 0; pr < box.height; ++pr) {
            const uchar* own = labelMask.ptr<uchar>(pr);
            uchar* paint = marked.ptr<uchar>(box.y + pr) + box.x;
            for (int pc = 0; pc < box.width; ++pc)
                if (own[pc] != 0) paint[pc] = 0;
        }
    }
    return ok;
}

// Span fill: each popped seed is widened to its whole run on the row, the run is marked,
// and the runs touching it on the rows above and below are queued by their first pixel.
void binarize_th::fillRegion(const cv::Mat& src, const bool (&inside)[256], int x, int y,
                             cv::Rect& reached) {
    const int rows = src.rows;
    const int cols = src.cols;
    int top = reached.empty() ? y : reached.y;
    int bottom = reached.empty() ? y : reached.y + reached.height - 1;
    int left = reached.empty() ? x : reached.x;
    int right = reached.empty() ? x : reached.x + reached.width - 1;

    spans.clear();
    spans.emplace_back(x, y);
    while (!spans.empty()) {
        const cv::Point seed = spans.back();
        spans.pop_back();
        const uchar* s = src.ptr<uchar>(seed.y);
        uchar* m = marked.ptr<uchar>(seed.y);
        if (m[seed.x] != 0 || !inside[s[seed.x]]) continue;
        int l = seed.x;
        while (l > 0 && m[l - 1] == 0 && inside[s[l - 1]]) --l;
        int r = seed.x;
        while (r < cols - 1 && m[r + 1] == 0 && inside[s[r + 1]]) ++r;
        std::fill(m + l, m + r + 1, uchar{255});
        filled.push_back({seed.y, l, r});
        top = std::min(top, seed.y);
        bottom = std::max(bottom, seed.y);
        left = std::min(left, l);
        right = std::max(right, r);

        for (const int ny : {seed.y - 1, seed.y + 1}) {
            if (ny < 0 || ny >= rows) continue;
            const uchar* ns = src.ptr<uchar>(ny);
            const uchar* nm = marked.ptr<uchar>(ny);
            bool inRun = false;
            for (int i = l; i <= r; ++i) {
                const bool in = nm[i] == 0 && inside[ns[i]];
                if (in && !inRun) spans.emplace_back(i, ny);
                inRun = in;
            }
        }
    }
    reached = cv::Rect(left, top, right - left + 1, bottom - top + 1);
}

bool binarize_th::check4Sides(const cv::Mat& bin, const cv::Mat& edgeImage, int n) const {
    const int w = bin.cols;
    const int h = bin.rows;
    const int d = std::min(w, n);
    const int e = std::min(h, n);
    const cv::Rect strips[4] = {cv::Rect(0, 0, d, h), cv::Rect(w - d, 0, d, h),
                                cv::Rect(0, 0, w, e), cv::Rect(0, h - e, w, e)};
    const double occupation = MIN_OCCUPATION_RATIO.load();
    const double edgeRatio = MAX_4SIDES_EDGE_RATIO.load();
    for (const cv::Rect& s : strips) {
        const double area = static_cast<double>(s.area());
        const int b = cv::countNonZero(bin(s));
        const int k = cv::countNonZero(edgeImage(s));
        if (b > 0 && b / area > occupation && static_cast<double>(k) / b < edgeRatio)
            return false;
    }
    return true;
}
