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

    cv::Mat bin;
    bool ok = false;
    if (dark >= 0) {
        // Dark object on a lighter surround: everything at or below the threshold.
        cv::threshold(greyImage, bin, dark, 255.0, cv::THRESH_BINARY_INV);
        ok = set_dst_mat(bin, edgeImage, box, out, outBox);
    }
    if (!ok && bright >= 0) {
        // Bright object on a darker surround: everything at or above the threshold. The
        // threshold is the lowest grey level of the object's own border samples, so a
        // flat light object lies exactly at it and a strict "above" would lose it whole.
        cv::compare(greyImage, cv::Scalar(bright), bin, cv::CMP_GE);
        ok = set_dst_mat(bin, edgeImage, box, out, outBox);
    }
    if (!ok) return false;
    c.rect = outBox;
    c.binImage = out(outBox).clone();
    return true;
}

bool binarize_th::set_dst_mat(const cv::Mat& bin, const cv::Mat& edgeImage, const cv::Rect& box,
                              cv::Mat& out, cv::Rect& outBox) {
    const int rows = bin.rows;
    const int cols = bin.cols;
    out = cv::Mat::zeros(rows, cols, CV_8U);
    cv::Mat b = bin.clone();

    // Seeding: the first qualifying edge pixel fills its region; a second one (which that
    // region did not reach) first turns the component's own edge pixels into object.
    // Filled and painted pixels hold 127, so they no longer qualify as seeds.
    int hits = 0;
    for (int r = 0; r < box.height; ++r) {
        const int y = box.y + r;
        const uchar* e = edgeImage.ptr<uchar>(y);
        for (int c = 0; c < box.width; ++c) {
            const int x = box.x + c;
            if (b.at<uchar>(y, x) != 255 || e[x] != 255) continue;
            if (hits == 1) {
                b(box).setTo(127, contour->labelMask);
                cv::floodFill(b, cv::Point(x, y), cv::Scalar(127), nullptr, cv::Scalar(),
                              cv::Scalar(), 4);
                hits = 2;
            } else {
                cv::floodFill(b, cv::Point(x, y), cv::Scalar(127), nullptr, cv::Scalar(),
                              cv::Scalar(), 4);
                ++hits;
            }
        }
    }

    // Keep what was filled or painted: 255 (not reached) -> 0, then 127 -> 255.
    cv::threshold(b, b, 254.0, 0.0, cv::THRESH_TOZERO_INV);
    cv::threshold(b, b, 126.0, 255.0, cv::THRESH_BINARY);
    if (cv::countNonZero(b) == 0) return false;

    const cv::Rect q = cv::boundingRect(b);
    if (q.height < rows && q.y != 0 && q.x != 0 && q.width < cols) {
        b(q).copyTo(out(q));
        outBox = q;
        return true;
    }
    // The object touches the frame's top or left edge (or spans the frame): it must be
    // bounded by edges along its border strips, not just cut off by the frame.
    if (!check4Sides(b(q), edgeImage(q), 4)) return false;
    out.setTo(0);
    b(q).copyTo(out(q));
    outBox = q;
    return true;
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
