/*
 * Cuts objects out of a grey frame by way of its edge image, then labels them against learned
 * fingerprints. Connected edge components become candidates in numbered slots; each is binarized,
 * checked and merged with those it shares pixels with. Results are cached under the component's
 * box, so a component that returns with the same box skips binarization and check. The order is
 * prepareEdges, segment, then referenceDetectionClass on the same candidate map. The cache and the
 * calm-frame count carry over from frame to frame, so frames must be fed in sequence.
 */
#include "reference/ReferenceSegmenter.h"

#include <algorithm>
#include <array>
#include <exception>
#include <opencv2/imgproc.hpp>
#include <utility>
#include <vector>

#include "recog/ClassMap.h"
#include "recog/LearnedState.h"

namespace {

constexpr int kCalmFramesPerCheck = 120;
constexpr double kCalmShare = 0.75;
constexpr int kCacheMaxAge = 5;
constexpr int kStripWidth = 4;

// The field order must match the std::get indices with which make_contour_list turns a key back
// into a box.
ReferenceSegmenter::BoxKey keyOf(const cv::Rect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

ReferenceSegmenter::ReferenceSegmenter(const MRVN::typInputSetting& inputSetting)
    : setting(inputSetting) {}

// The kernel side 2 * level + 1 is always odd, as medianBlur requires: level 1 gives 3, level 2
// gives 5.
void ReferenceSegmenter::prepareEdges(const cv::Mat& grey, int medianLevel, cv::Mat& edges) const {
    cv::Mat work;
    if (medianLevel <= 0)
        work = grey.clone();
    else
        cv::medianBlur(grey, work, 2 * medianLevel + 1);
    cv::Canny(work, edges, setting.cannyThreshold1, setting.cannyThreshold2, 3, false);
}

// The edge image is changed on the way: make_contour_list rewrites the boxes of new candidates in
// it, and calcThreshold2 works on that result. The new medianLevel comes too late for this frame
// and counts from the next prepareEdges call.
bool ReferenceSegmenter::segment(const cv::Mat& grey, cv::Mat& edges, ContourMap& contours,
                                 int& medianLevel) {
    cv::Mat labels;
    cv::Mat unused;
    make_contour_list(cv::Mat(), edges, grey, labels, contours, medianLevel);
    calcThreshold2(contours, edges, unused, grey);
    return true;
}

// Raises the level at once but lowers it slowly. With a limit of 20, a count of 21 adds a level
// and restarts the calm count; the next 120 calls at 20 or below only count, and the one after
// them lowers the level if the count is under 15.
void ReferenceSegmenter::updateMedianLevel(int labelCount, int& level) {
    const int limit = setting.maxObjDetectThread;
    if (labelCount > limit) {
        level += 1;
        calmFrames = 0;
    } else if (calmFrames < kCalmFramesPerCheck) {
        calmFrames += 1;
    } else {
        if (level > 0 && static_cast<double>(labelCount) / static_cast<double>(limit) < kCalmShare)
            level -= 1;
        // The checking call counts as the first calm one, so further checks follow 120 calls
        // apart.
        calmFrames = 1;
    }
}

bool ReferenceSegmenter::make_contour_list(const cv::Mat& /*unused*/, cv::Mat& edges,
                                           const cv::Mat& grey, cv::Mat& labels,
                                           ContourMap& contours, int& medianLevel) {
    contours.clear();
    std::array<bool, MAX_SLOTS> occupancy{};

    cv::Mat stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(edges, labels, stats, centroids, 8, CV_32S);
    updateMedianLevel(n, medianLevel);

    std::map<BoxKey, int> labelBoxes;
    // Label 0 is the background, so objects start at 1. The count given to updateMedianLevel
    // includes it.
    for (int i = 1; i < n; ++i) {
        const int left = stats.at<int>(i, cv::CC_STAT_LEFT);
        const int top = stats.at<int>(i, cv::CC_STAT_TOP);
        const int width = stats.at<int>(i, cv::CC_STAT_WIDTH);
        const int height = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // The area is that of the bounding box, not the number of edge pixels: a thin 10 x 10
        // outline counts as 100.
        if (static_cast<double>(width * height) >= setting.minObjectArea)
            labelBoxes[BoxKey(left, top, width, height)] = i;
    }

    // Keys sort by left edge, then top, width and height, so slots fill from left to right. When
    // there are more boxes than maxObjDetectThread, it is the rightmost ones that land in slots
    // binarizeAll does not binarize.
    for (const auto& [key, label] : labelBoxes) {
        int slot = -1;
        for (int s = 0; s < MAX_SLOTS; ++s) {
            if (!occupancy[static_cast<size_t>(s)]) {
                slot = s;
                break;
            }
        }
        // With all slots taken the list ends here; the candidates entered so far stay in the map
        // and segment goes on with them.
        if (slot < 0) return false;
        const cv::Rect box(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key));

        auto cached = contourCache.find(key);
        if (cached == contourCache.end()) {
            // m is a view into edges, so the call below wipes other components' pixels from this
            // box. A component nested inside starts further right, comes later, and writes its own
            // outline back from labels, which stays untouched.
            cv::Mat m = edges(box);
            setBinarizeFromLabeling(labels, label, box, m);
            // If init fails the slot stays free, and the next box reuses the same map entry.
            if (contours[slot].init(edges, box, grey, m))
                occupancy[static_cast<size_t>(slot)] = true;
        } else {
            // The stored copy already has done set, so binarizeAll and checkObjects pass over it
            // and it goes straight to merging if it is valid.
            contours[slot] = cached->second;
            // Must happen before ageAndUpdateCache runs, or an entry at the age limit would be
            // erased in the very frame that used it.
            cached->second.age = 0;
            occupancy[static_cast<size_t>(slot)] = true;
        }
    }
    return true;
}

bool ReferenceSegmenter::setBinarizeFromLabeling(const cv::Mat& labels, int label,
                                                 const cv::Rect& box, cv::Mat& out) {
    // A view of the box's size and type is zeroed in place (the assignment of a zero
    // expression writes into the existing pixels), so the edge image itself changes.
    out = cv::Mat::zeros(box.size(), CV_8U);
    // labels is in frame coordinates, out in box coordinates: for a box at x 30, y 20, out's first
    // pixel is decided by row 20, column 30 of labels.
    for (int r = 0; r < box.height; ++r) {
        for (int c = 0; c < box.width; ++c) {
            if (labels.at<int>(box.y + r, box.x + c) == label) out.at<uchar>(r, c) = 255;
        }
    }
    return true;
}

bool ReferenceSegmenter::calcThreshold2(ContourMap& contours, const cv::Mat& edges,
                                        cv::Mat& /*unused*/, const cv::Mat& grey) {
    // The order is fixed: the check needs the binary images, merging looks only at candidates the
    // check found valid, and the cache must store the state after merging.
    binarizeAll(contours, edges, grey);
    checkObjects(contours, edges);
    mergeObjects(contours, edges.size());
    ageAndUpdateCache(contours);
    return true;
}

// What the workers do in parallel, one after the other in slot order: each reads only
// the shared images and writes only its own candidate, so the order does not matter.
void ReferenceSegmenter::binarizeAll(ContourMap& contours, const cv::Mat& edges,
                                     const cv::Mat& grey) {
    // One buffer serves all candidates; binarizeFromContours clones its part out before the next
    // candidate overwrites it.
    cv::Mat dst;
    for (auto& [slot, candidate] : contours) {
        if (candidate.done) continue;
        if (slot < setting.maxObjDetectThread) {
            cv::Rect outRect;
            bool result = false;
            try {
                result =
                    binarizeFromContours(grey, edges, candidate.labelRect, dst, outRect, candidate);
            } catch (const std::exception&) {
                result = false;  // a failed binarization, as the worker reports it
            }
            // The worker's result as the collection takes it.
            candidate.done = !result;
        } else {
            candidate.done = true;
        }
    }
}

void ReferenceSegmenter::checkObjects(ContourMap& contours, const cv::Mat& edges) const {
    for (auto& [slot, candidate] : contours) {
        if (candidate.done) continue;
        // Only an object that spans every column is refused: in a 640 wide frame, width 640 at x 0
        // is dropped, while width 639 is kept.
        const bool fullWidth = candidate.rect.x == 0 && candidate.rect.width == edges.cols;
        candidate.valid = cv::countNonZero(candidate.binImage) > 0 && !fullWidth;
        candidate.done = true;
    }
}

void ReferenceSegmenter::mergeObjects(ContourMap& contours, const cv::Size& frame) const {
    std::vector<int> v;
    for (auto& [slot, candidate] : contours)
        if (candidate.valid) v.push_back(slot);
    const size_t m = v.size();
    for (size_t i = 0; i < m; ++i) {
        // The slots in v already exist in the map, so this lookup inserts nothing and the
        // references a and b stay good.
        TContour& a = contours[v[i]];
        if (!a.valid) continue;
        for (size_t j = i + 1; j < m; ++j) {
            TContour& b = contours[v[j]];
            if (!b.valid) continue;
            // Computed anew for each j because a may just have grown; later candidates are
            // compared with the grown box.
            const int aRight = a.rect.x + a.rect.width;
            const int aBottom = a.rect.y + a.rect.height;
            const int bRight = b.rect.x + b.rect.width;
            const int bBottom = b.rect.y + b.rect.height;
            // Right and bottom are exclusive, so boxes that merely touch do not overlap: one at x
            // 10 with width 5 and one at x 15 give 15 < 15, which is false.
            const bool overlap = std::max(a.rect.x, b.rect.x) < std::min(aRight, bRight) &&
                                 std::max(a.rect.y, b.rect.y) < std::min(aBottom, bBottom);
            if (!overlap) continue;

            // Overlapping boxes are not enough, the objects must share a set pixel. Frame-sized
            // masks put both in the same coordinates for that test.
            cv::Mat m1 = cv::Mat::zeros(frame, CV_8U);
            cv::Mat m2 = cv::Mat::zeros(frame, CV_8U);
            a.binImage.copyTo(m1(a.rect));
            b.binImage.copyTo(m2(b.rect));
            cv::Mat both = m1 & m2;
            if (cv::countNonZero(both) > 0) {
                cv::Mat u = m1 | m2;
                const int left = std::min(a.rect.x, b.rect.x);
                const int top = std::min(a.rect.y, b.rect.y);
                const cv::Rect grown(left, top, std::max(aRight, bRight) - left,
                                     std::max(aBottom, bBottom) - top);
                a.rect = grown;
                a.binImage = u(grown).clone();
                b.valid = false;
            }
        }
    }
}

// Ageing comes before storing, so a new entry ends its frame at age 0 and a reused one at 1. A new
// entry that is never matched ages to 5 over the next five frames and is erased in the sixth.
void ReferenceSegmenter::ageAndUpdateCache(ContourMap& contours) {
    for (auto it = contourCache.begin(); it != contourCache.end();) {
        if (it->second.age >= kCacheMaxAge) {
            it = contourCache.erase(it);
        } else {
            it->second.age += 1;
            ++it;
        }
    }
    for (auto& [slot, candidate] : contours) {
        const BoxKey key = keyOf(candidate.labelRect);
        // An existing entry is kept as it is; only its age changes while it is in use.
        if (contourCache.find(key) != contourCache.end()) continue;
        candidate.age = 0;
        contourCache[key] = candidate;
    }
}

// Tries the dark threshold first and the bright one only if that yields no object; -1 marks a
// threshold that is not there. rect and binImage are written only on success.
bool ReferenceSegmenter::binarizeFromContours(const cv::Mat& grey, const cv::Mat& edges,
                                              const cv::Rect& box, cv::Mat& dst, cv::Rect& outRect,
                                              TContour& c) const {
    int dark = -1;
    int bright = -1;
    if (!c.get_threshold(setting.minBorderRatio, &dark, &bright)) return false;

    bool ok = false;
    if (dark >= 0) {
        cv::Mat bin;
        // The inverse threshold includes its own value: with dark at 90, grey 90 becomes 255 and
        // 91 becomes 0.
        cv::threshold(grey, bin, dark, 255.0, cv::THRESH_BINARY_INV);
        ok = set_dst_mat(bin, edges, box, c, dst, outRect);
    }
    if (!ok && bright >= 0) {
        // At or above: a flat light object lies exactly at its threshold.
        cv::Mat bin;
        cv::compare(grey, cv::Scalar(bright), bin, cv::CMP_GE);
        ok = set_dst_mat(bin, edges, box, c, dst, outRect);
    }
    if (!ok) return false;
    c.rect = outRect;
    c.binImage = dst(outRect).clone();
    return true;
}

// Keeps the parts of bin that hold an edge pixel inside the box. Each such part is flooded to 127,
// even beyond the box, so its other edge pixels no longer read 255 and do not start it again.
bool ReferenceSegmenter::set_dst_mat(const cv::Mat& bin, const cv::Mat& edges, const cv::Rect& box,
                                     const TContour& c, cv::Mat& dst, cv::Rect& outRect) const {
    const int rows = bin.rows;
    const int cols = bin.cols;
    dst = cv::Mat::zeros(rows, cols, CV_8U);
    cv::Mat b = bin.clone();

    int hits = 0;
    for (int r = 0; r < box.height; ++r) {
        for (int col = 0; col < box.width; ++col) {
            const cv::Point p(box.x + col, box.y + r);
            if (b.at<uchar>(p) != 255 || edges.at<uchar>(p) != 255) continue;
            // On the second separate part, and only then, the candidate's label mask is painted in
            // as well; an object found in one piece is kept without the mask.
            if (hits == 1) {
                for (int mr = 0; mr < box.height; ++mr)
                    for (int mc = 0; mc < box.width; ++mc)
                        if (c.labelMask.at<uchar>(mr, mc) != 0)
                            b.at<uchar>(box.y + mr, box.x + mc) = 127;
                cv::floodFill(b, p, cv::Scalar(127), nullptr, cv::Scalar(), cv::Scalar(), 4);
                hits = 2;
            } else {
                cv::floodFill(b, p, cv::Scalar(127), nullptr, cv::Scalar(), cv::Scalar(), 4);
                hits += 1;
            }
        }
    }

    // These two steps keep only the flooded pixels: the first turns the untouched 255 into 0 and
    // leaves 127, the second lifts 127 to 255.
    cv::threshold(b, b, 254.0, 0.0, cv::THRESH_TOZERO_INV);
    cv::threshold(b, b, 126.0, 255.0, cv::THRESH_BINARY);
    if (cv::countNonZero(b) == 0) return false;

    // The object box: first and last rows holding a 255 pixel, and the extreme first and
    // last 255 columns over those rows.
    int top = -1;
    int bottom = -1;
    for (int r = 0; r < rows; ++r) {
        for (int col = 0; col < cols; ++col) {
            if (b.at<uchar>(r, col) == 255) {
                if (top < 0) top = r;
                bottom = r;
                break;
            }
        }
    }
    int left = cols;
    int right = -1;
    for (int r = top; r <= bottom; ++r) {
        int first = -1;
        int last = -1;
        for (int col = 0; col < cols; ++col) {
            if (b.at<uchar>(r, col) == 255) {
                if (first < 0) first = col;
                last = col;
            }
        }
        // Separate parts can leave empty rows between top and bottom.
        if (first < 0) continue;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    const cv::Rect q(left, top, right - left + 1, bottom - top + 1);

    // An object that starts at row 0 or column 0, or fills the frame's width or height, must also
    // pass check4Sides.
    if (q.height < rows && top != 0 && left != 0 && q.width < cols) {
        b(q).copyTo(dst(q));
        outRect = q;
        return true;
    }
    if (!check4Sides(b(q), edges(q), kStripWidth)) return false;
    dst.setTo(0);
    b(q).copyTo(dst(q));
    outRect = q;
    return true;
}

// Refuses the object if any one side strip is well filled with object but poor in edges. A 4 x 100
// strip with 300 object and 30 edge pixels gives 0.75 and 0.1; it fails if 0.75 is above
// minOccupationRatio and 0.1 below max4SidesEdgeRatio.
bool ReferenceSegmenter::check4Sides(const cv::Mat& bin, const cv::Mat& edges, int n) const {
    const int w = bin.cols;
    const int h = bin.rows;
    // Objects narrower or lower than n get thinner strips, so that no strip leaves the image.
    const int d = std::min(w, n);
    const int e = std::min(h, n);
    const cv::Rect strips[4] = {cv::Rect(0, 0, d, h), cv::Rect(w - d, 0, d, h),
                                cv::Rect(0, 0, w, e), cv::Rect(0, h - e, w, e)};
    for (const cv::Rect& s : strips) {
        const double area = static_cast<double>(s.width) * static_cast<double>(s.height);
        const int objectPixels = cv::countNonZero(bin(s));
        const int edgePixels = cv::countNonZero(edges(s));
        // The first test also guards the division by objectPixels below.
        if (objectPixels > 0 && objectPixels / area > setting.minOccupationRatio &&
            static_cast<double>(edgePixels) / objectPixels < setting.max4SidesEdgeRatio)
            return false;
    }
    return true;
}

double referenceMatchRatio(const cv::Mat& binImage, const MN& learned) {
    cv::Mat scaled;
    cv::resize(binImage, scaled, cv::Size(MN::kSize, MN::kSize), 0, 0, cv::INTER_LINEAR);
    double sum = 0.0;
    for (int i = 0; i < MN::kSize; ++i) {
        for (int j = 0; j < MN::kSize; ++j) {
            const std::complex<double>& unit = *learned.getNp(i, j);
            // Interpolation leaves grey values along the outline; anything above 0 counts as set
            // and takes the real part, the rest the imaginary part.
            const double v = scaled.at<uchar>(i, j) != 0 ? unit.real() : unit.imag();
            sum += v * v;
        }
    }
    // The factor is exactly 1/16384, a power of two, so it scales the sum without adding a
    // rounding error.
    return sum * 0.00006103515625;
}

bool referenceDetectionClass(const MRVN::typLearnDataSet& dataSet,
                             std::map<int, TContour>& candidates) {
    const double minimum = dataSet.minimumProbability;
    // Held until the function returns, since scores keeps pointers to the learned entries.
    MRVN::TLearnedLock lock;
    for (auto& [slot, candidate] : candidates) {
        if (!candidate.valid || candidate.classNo != 0) continue;
        std::map<std::pair<double, int>, MN*> scores;
        // The second key part is always 0, so of two equal scores the later entry in mh replaces
        // the earlier.
        for (MN* learned : lock->mh)
            scores[{referenceMatchRatio(candidate.binImage, *learned), 0}] = learned;
        if (scores.empty()) {
            candidate.classNo = 0;
            candidate.score = 0.0;
            continue;
        }
        const auto& best = *scores.rbegin();
        candidate.score = best.first.first;
        // The score is kept even when the class is refused: with a minimum of 0.8, a best of 0.79
        // gives class 0 and score 0.79.
        candidate.classNo = best.first.first < minimum ? 0 : best.second->GetClass();
    }
    return true;
}
