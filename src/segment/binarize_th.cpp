#include "segment/binarize_th.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

    cv::Mat object;
    bool ok = false;
    if (dark >= 0) {
        // Dark object on a lighter surround: every grey level at or below the threshold.
        const LevelRange levels{0, static_cast<uchar>(dark)};
        ok = cutObject(greyImage, levels, edgeImage, box, c.labelMask, object, outBox);
    }
    if (!ok && bright >= 0) {
        // Bright object on a darker surround: every grey level at or above the threshold.
        // The threshold is the lowest grey level of the object's own border samples, so a
        // flat light object lies exactly at it and a strict "above" would lose it whole.
        const LevelRange levels{static_cast<uchar>(bright), 255};
        ok = cutObject(greyImage, levels, edgeImage, box, c.labelMask, object, outBox);
    }
    if (!ok) return false;
    out = object;
    c.rect = outBox;
    c.binImage = object;
    return true;
}

bool binarize_th::set_dst_mat(const cv::Mat& bin, const cv::Mat& edgeImage, const cv::Rect& box,
                              cv::Mat& out, cv::Rect& outBox) {
    const LevelRange levels{255, 255};
    out = cv::Mat::zeros(bin.size(), CV_8U);
    cv::Mat object;
    cv::Rect objectBox;
    if (!cutObject(bin, levels, edgeImage, box, contour->labelMask, object, objectBox))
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
bool binarize_th::cutObject(const cv::Mat& src, LevelRange levels,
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
            if (e[x] != 255 || m[x] != 0 || s[x] < levels.lo || s[x] > levels.hi) continue;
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
                if (m[x] == 0) fillRegion(src, levels, x, y, reached);
                hits = 2;
            } else {
                fillRegion(src, levels, x, y, reached);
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

namespace {

// Bit i of the result is set when pixel x + i (i < n, n <= 16) of the row lies within
// [lo, hi] and is not marked yet: sixteen pixels per step where the processor allows.
inline __attribute__((always_inline)) unsigned openPixels(const uchar* grey, const uchar* marks,
                                                          int x, int n, uchar lo, uchar hi) {
#if defined(__SSE2__)
    if (n == 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(grey + x));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(marks + x));
        const __m128i atLeastLo =
            _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(lo))), v);
        const __m128i atMostHi =
            _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(static_cast<char>(hi))), v);
        const __m128i unmarked = _mm_cmpeq_epi8(m, _mm_setzero_si128());
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(atLeastLo, atMostHi), unmarked)));
    }
#endif
    unsigned bits = 0;
    for (int i = 0; i < n; ++i)
        if (marks[x + i] == 0 && grey[x + i] >= lo && grey[x + i] <= hi) bits |= 1u << i;
    return bits;
}

unsigned lowBits(int n) { return n >= 32 ? ~0u : (1u << n) - 1u; }

}  // namespace

// Span fill: each popped seed is widened to its whole run on the row, the run is marked,
// and the runs touching it on the neighbouring rows are queued by their first pixel. On
// the row it was found from, the part under that parent run is skipped: the parent run
// is marked whole, so nothing there is open.
void binarize_th::fillRegion(const cv::Mat& src, LevelRange levels, int x, int y,
                             cv::Rect& reached) {
    const int rows = src.rows;
    const int cols = src.cols;
    int top = reached.empty() ? y : reached.y;
    int bottom = reached.empty() ? y : reached.y + reached.height - 1;
    int left = reached.empty() ? x : reached.x;
    int right = reached.empty() ? x : reached.x + reached.width - 1;

    // Queues the first pixel of every open run of row ny within [from, to].
    const auto queueRuns = [&](int ny, int from, int to, const Span& parent) {
        const uchar* ns = src.ptr<uchar>(ny);
        const uchar* nm = marked.ptr<uchar>(ny);
        bool previousOpen = false;
        for (int at = from; at <= to; at += 16) {
            const int n = std::min(16, to - at + 1);
            const unsigned open = openPixels(ns, nm, at, n, levels.lo, levels.hi);
            unsigned starts = open & ~((open << 1) | (previousOpen ? 1u : 0u));
            while (starts != 0) {
                seeds.push_back({cv::Point(at + __builtin_ctz(starts), ny), parent});
                starts &= starts - 1;
            }
            previousOpen = ((open >> (n - 1)) & 1u) != 0;
        }
    };

    seeds.clear();
    seeds.push_back({cv::Point(x, y), Span{-1, 0, -1}});
    while (!seeds.empty()) {
        const Seed seed = seeds.back();
        seeds.pop_back();
        const int sy = seed.at.y;
        const uchar* s = src.ptr<uchar>(sy);
        uchar* m = marked.ptr<uchar>(sy);
        if (m[seed.at.x] != 0 || s[seed.at.x] < levels.lo || s[seed.at.x] > levels.hi) continue;

        // Widen to the left: l is the first open pixel of the run.
        int l = seed.at.x;
        while (l > 0) {
            const int n = std::min(16, l);
            const unsigned closed =
                ~openPixels(s, m, l - n, n, levels.lo, levels.hi) & lowBits(n);
            if (closed == 0) {
                l -= n;
                continue;
            }
            l = l - n + (31 - __builtin_clz(closed)) + 1;
            break;
        }
        // Widen to the right: r is the last open pixel of the run.
        int next = seed.at.x + 1;
        while (next < cols) {
            const int n = std::min(16, cols - next);
            const unsigned closed = ~openPixels(s, m, next, n, levels.lo, levels.hi) & lowBits(n);
            if (closed == 0) {
                next += n;
                continue;
            }
            next += __builtin_ctz(closed);
            break;
        }
        const int r = next - 1;

        std::fill(m + l, m + r + 1, uchar{255});
        const Span run{sy, l, r};
        filled.push_back(run);
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
        left = std::min(left, l);
        right = std::max(right, r);

        for (const int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= rows) continue;
            if (ny != seed.parent.y || seed.parent.left > seed.parent.right) {
                queueRuns(ny, l, r, run);
                continue;
            }
            if (l < seed.parent.left) queueRuns(ny, l, std::min(r, seed.parent.left - 1), run);
            if (r > seed.parent.right) queueRuns(ny, std::max(l, seed.parent.right + 1), r, run);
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
