#include "segment/binarize_th.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Non-zero pixels of an 8-bit image (a view of any stride): cv::countNonZero walks a
// narrow strip of a large image row by row through its generic iterator, which costs
// more than the counting.
int nonZeroPixels(const cv::Mat& image) {
    int count = 0;
    for (int r = 0; r < image.rows; ++r) {
        const uchar* p = image.ptr<uchar>(r);
        int c = 0;
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128();
        const __m128i one = _mm_set1_epi8(1);
        for (; c + 16 <= image.cols; c += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + c));
            // 1 per zero byte, summed in two halves.
            const __m128i zeros = _mm_sad_epu8(_mm_and_si128(_mm_cmpeq_epi8(v, zero), one), zero);
            count += 16 - (_mm_cvtsi128_si32(zeros) + _mm_extract_epi16(zeros, 4));
        }
#endif
        // Four pixels a step: the top bit of each byte of `t` tells whether it is non-zero.
        for (; c + 4 <= image.cols; c += 4) {
            std::uint32_t v;
            std::memcpy(&v, p + c, sizeof v);
            const std::uint32_t t = (((v & 0x7f7f7f7fu) + 0x7f7f7f7fu) | v) & 0x80808080u;
            count += static_cast<int>(((t >> 7) * 0x01010101u) >> 24);
        }
        for (; c < image.cols; ++c) count += p[c] != 0 ? 1 : 0;
    }
    return count;
}

}  // namespace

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
    prepareRequest(greyImage, edgeImage, slot, candidate);
    request.store(true, std::memory_order_release);
    // Taking the mutex orders this wake-up after a worker that has just found no request
    // and is about to sleep: it cannot miss it.
    { std::lock_guard lock(wakeMutex); }
    wake.notify_one();
    return true;
}

void binarize_th::prepareRequest(const cv::Mat& greyImage, const cv::Mat& edgeImage, int slot,
                                 TContour& candidate) {
    grey = &greyImage;
    edges = &edgeImage;
    labelCopy = candidate.labelRect;
    slotNo = slot;
    contour = &candidate;
    isEnd.store(false, std::memory_order_release);
}

void binarize_th::help() noexcept {
    helping.store(true, std::memory_order_release);
    { std::lock_guard lock(wakeMutex); }
    wake.notify_one();
}

void binarize_th::DoneSignal::CountOff() noexcept {
    if (outstanding.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The owner checks the count under this mutex, so it cannot miss the wake-up.
    { std::lock_guard lock(mutex); }
    finished.notify_all();
}

void binarize_th::runShared(DoneSignal& signal) noexcept {
    const std::size_t count = signal.count.load(std::memory_order_acquire);
    for (;;) {
        const std::size_t k = signal.next.fetch_add(1, std::memory_order_acq_rel);
        if (k >= count) break;
        binarize_th& job = *signal.jobs[k];
        job.runRequest();
        signal.CountOff();
    }
}

void binarize_th::runRequest() noexcept {
    try {
        result = binarizeFromContours(*grey, *edges, labelCopy, dst, outRect, *contour);
    } catch (...) {
        result = false;
    }
    isEnd.store(true, std::memory_order_release);
}

void binarize_th::setDoneSignal(DoneSignal* signal) { doneSignal = signal; }

void binarize_th::setFillMemo(TFillMemo* memo) { fillMemo = memo; }

void binarize_th::setFillPool(TRegionFillPool* pool) { fillPool = pool; }

void binarize_th::setObjectSideLimit(int pixels) { objectSideLimit = std::max(0, pixels); }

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

void binarize_th::OnTerminate() {
    { std::lock_guard lock(wakeMutex); }
    wake.notify_all();
}

void binarize_th::Execute() {
    isEnd.store(false, std::memory_order_release);
    isRunning.store(true, std::memory_order_release);
    while (!Terminated()) {
        if (request.load(std::memory_order_acquire)) {
            // request drops before isEnd rises: once the caller sees isEnd it may hand
            // over the next candidate at once, and that request must not be wiped out.
            try {
                result = binarizeFromContours(*grey, *edges, labelCopy, dst, outRect, *contour);
            } catch (...) {
                result = false;
            }
            request.store(false, std::memory_order_release);
            isEnd.store(true, std::memory_order_release);
            if (doneSignal != nullptr) doneSignal->CountOff();
        }
        if (helping.load(std::memory_order_acquire)) {
            helping.store(false, std::memory_order_relaxed);
            runShared(*doneSignal);
            doneSignal->CountOff();
        }
        std::unique_lock lock(wakeMutex);
        wake.wait(lock, [this] {
            return request.load(std::memory_order_acquire) ||
                   helping.load(std::memory_order_acquire) || Terminated();
        });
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

    // A grower borrowed from the owner's pool (its planes are warm from the last
    // cut-out on this core), else the worker's own.
    struct Borrowed {
        TRegionFillPool* pool;
        std::unique_ptr<TRegionFill> fill;
        ~Borrowed() {
            if (fill) pool->Give(std::move(fill));
        }
    } borrowed{fillPool, fillPool != nullptr ? fillPool->Take() : nullptr};
    TRegionFill& fill = borrowed.fill ? *borrowed.fill : ownFill;

    cv::Mat object;
    bool ok = false;
    if (dark >= 0) {
        // Dark object on a lighter surround: every grey level at or below the threshold.
        const LevelRange levels{0, static_cast<uchar>(dark)};
        ok = cutObject(fill, greyImage, levels, edgeImage, box, c.labelMask, fillMemo, object,
                       outBox);
    }
    if (!ok && bright >= 0) {
        // Bright object on a darker surround: every grey level at or above the threshold.
        // The threshold is the lowest grey level of the object's own border samples, so a
        // flat light object lies exactly at it and a strict "above" would lose it whole.
        const LevelRange levels{static_cast<uchar>(bright), 255};
        ok = cutObject(fill, greyImage, levels, edgeImage, box, c.labelMask, fillMemo, object,
                       outBox);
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
    // A fresh image: the caller's may share its pixels with a candidate's binImage.
    out = cv::Mat(bin.size(), CV_8U, cv::Scalar(0));
    cv::Mat object;
    cv::Rect objectBox;
    // The memo holds regions of the frame's grey image, not of this thresholded image.
    if (!cutObject(ownFill, bin, levels, edgeImage, box, contour->labelMask, nullptr, object,
                   objectBox))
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
bool binarize_th::cutObject(TRegionFill& fill, const cv::Mat& src, LevelRange levels,
                            const cv::Mat& edgeImage, const cv::Rect& box,
                            const cv::Mat& labelMask, TFillMemo* memo, cv::Mat& object,
                            cv::Rect& objectBox) {
    fill.Begin(src, levels.lo, levels.hi, memo != nullptr ? memo->Generation() : 0);
    // The marks go on every way out, also when an exception leaves: the next cut-out
    // (and the memo) must start from a clean plane.
    struct Unmark {
        TRegionFill& fill;
        ~Unmark() { fill.Clear(); }
    } unmark{fill};
    // The edge pixels along each side of the frame are counted once per frame (memo).
    const auto sideEdges = [&](int side, const cv::Rect& strip) {
        const auto count = [&] { return nonZeroPixels(edgeImage(strip)); };
        return memo != nullptr ? memo->SideEdges(side, count) : count();
    };
    // A region's box only grows, so one longer than the limit stays too long.
    const auto tooLong = [&](const cv::Rect& reached) {
        return objectSideLimit > 0 && std::max(reached.width, reached.height) > objectSideLimit;
    };
    const auto failsAlready = [&] {
        if (tooLong(fill.Reached())) return true;
        return frameStripFails(
            fill.Reached(), src.size(),
            [&](const cv::Rect& strip) { return fill.CountMarked(strip); }, sideEdges);
    };
    int hits = 0;
    for (int r = 0; r < box.height; ++r) {
        const int y = box.y + r;
        const uchar* e = edgeImage.ptr<uchar>(y);
        const uchar* end = e + box.x + box.width;
        for (const uchar* at = e + box.x;; ++at) {
            // The next edge pixel of the row.
            at = static_cast<const uchar*>(std::memchr(at, 255, static_cast<std::size_t>(end - at)));
            if (at == nullptr) break;
            const int x = static_cast<int>(at - e);
            if (!fill.Open(x, y)) continue;
            if (hits == 1) {
                for (int pr = 0; pr < box.height; ++pr) {
                    const uchar* own = labelMask.ptr<uchar>(pr);
                    for (int pc = 0; pc < box.width; ++pc)
                        if (own[pc] != 0) fill.Mark(box.x + pc, box.y + pr);
                }
                if (fill.Open(x, y)) fill.Fill(x, y);
                hits = 2;
            } else {
                if (hits == 0) {
                    if (!fill.FirstFill(x, y, memo, failsAlready)) return false;
                } else
                    fill.Fill(x, y);
                ++hits;
            }
        }
    }
    const cv::Rect q = fill.Reached();
    if (q.empty() || tooLong(q)) return false;

    // An object touching the frame's top or left edge (or spanning the frame) must be
    // bounded by edges along its border strips, not just cut off by the frame.
    const bool ok =
        (q.height < src.rows && q.y != 0 && q.x != 0 && q.width < src.cols) ||
        bordersBounded(q.width, q.height, kBorderStrip, edgeImage(q),
                       [&](const cv::Rect& strip) { return fill.CountMarked(strip + q.tl()); });
    if (ok) {
        fill.CopyMarked(q, object);
        objectBox = q;
    }
    return ok;
}

bool binarize_th::check4Sides(const cv::Mat& bin, const cv::Mat& edgeImage, int n) const {
    return bordersBounded(bin.cols, bin.rows, n, edgeImage,
                          [&](const cv::Rect& strip) { return nonZeroPixels(bin(strip)); });
}

bool binarize_th::bordersBounded(int w, int h, int n, const cv::Mat& edgeImage,
                                 const std::function<int(const cv::Rect&)>& objectPixels) {
    const int d = std::min(w, n);
    const int e = std::min(h, n);
    const cv::Rect strips[4] = {cv::Rect(0, 0, d, h), cv::Rect(w - d, 0, d, h),
                                cv::Rect(0, 0, w, e), cv::Rect(0, h - e, w, e)};
    for (const cv::Rect& s : strips)
        if (stripUnbounded(s, objectPixels(s), nonZeroPixels(edgeImage(s)))) return false;
    return true;
}

bool binarize_th::stripUnbounded(const cv::Rect& strip, int objectPixels, int edgePixels) {
    return mostlyObject(strip, objectPixels) &&
           static_cast<double>(edgePixels) / objectPixels < MAX_4SIDES_EDGE_RATIO.load();
}

bool binarize_th::mostlyObject(const cv::Rect& strip, int objectPixels) {
    const double area = static_cast<double>(strip.area());
    return objectPixels > 0 && objectPixels / area > MIN_OCCUPATION_RATIO.load();
}

// A cut-out's box only widens and its marks only add up, all within its final box. Once
// its box touches the frame's edge it cannot lie inside the frame, and the border strip
// along that side of the final box lies within the strip along the whole side of the
// frame, with the same object pixels in it. When that frame-long strip already fails
// the test (mostly object, nearly no edge), the final one fails too: its object pixels
// are as many or more over an area as large or smaller, its edge pixels as few or
// fewer.
bool binarize_th::frameStripFails(const cv::Rect& q, const cv::Size& frame,
                                  const std::function<int(const cv::Rect&)>& objectPixels,
                                  const std::function<int(int, const cv::Rect&)>& sideEdges) {
    if (q.empty()) return false;
    // A box on the right or bottom edge alone may still pass as lying inside.
    if (q.x != 0 && q.y != 0 && q.width < frame.width && q.height < frame.height) return false;
    const int n = kBorderStrip;
    const int w = frame.width;
    const int h = frame.height;
    const struct {
        bool reached;
        cv::Rect strip;
    } sides[4] = {
        {q.width >= n && q.x == 0, cv::Rect(0, 0, n, h)},
        {q.width >= n && q.x + q.width == w, cv::Rect(w - n, 0, n, h)},
        {q.height >= n && q.y == 0, cv::Rect(0, 0, w, n)},
        {q.height >= n && q.y + q.height == h, cv::Rect(0, h - n, w, n)},
    };
    for (int side = 0; side < 4; ++side) {
        if (!sides[side].reached) continue;
        const cv::Rect& strip = sides[side].strip;
        // The edges are counted only for a strip that is mostly object.
        const int b = objectPixels(strip);
        if (mostlyObject(strip, b) && stripUnbounded(strip, b, sideEdges(side, strip))) return true;
    }
    return false;
}
