#include "segment/GroundCut.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "segment/BoxOverlap.h"

namespace {

// out = the largest of the three channels of an 8-bit BGR image.
void largestChannel(const cv::Mat& bgr, std::vector<cv::Mat>& planes, cv::Mat& out) {
    cv::split(bgr, planes);
    cv::max(planes[0], planes[1], out);
    cv::max(out, planes[2], out);
}

}  // namespace

void TGroundCut::SetObjectSides(int smallest, int largest) {
    minSide = std::max(1, smallest);
    maxSide = std::max(0, largest);
}

void TGroundCut::estimateGround(const cv::Mat& frame) {
    if (frame.channels() == 1)
        cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
    else if (frame.channels() == 4)
        cv::cvtColor(frame, colour, cv::COLOR_BGRA2BGR);
    else
        colour = frame;
    const int scale = std::max(1, tuning.scale);
    const cv::Size coarse(std::max(1, colour.cols / scale), std::max(1, colour.rows / scale));
    cv::resize(colour, small, coarse, 0, 0, cv::INTER_AREA);
    // An object covers less than half of any window this wide, so the median
    // of the window is the ground around it.
    int side = static_cast<int>(tuning.groundArea * maxSide / scale) | 1;
    side = std::clamp(side, 3, 255);
    if (side > std::min(coarse.width, coarse.height))
        side = std::max(3, (std::min(coarse.width, coarse.height) - 1) | 1);
    cv::medianBlur(small, smallGround, side);
    cv::resize(smallGround, ground, colour.size(), 0, 0, cv::INTER_LINEAR);
}

void TGroundCut::AddCandidates(const cv::Mat& frame, std::map<int, TContour>& contours) {
    if (!Enabled() || frame.empty() || frame.depth() != CV_8U) return;
    estimateGround(frame);

    // Object: some channel lies far from the ground's.
    cv::absdiff(colour, ground, distance);
    largestChannel(distance, planes, jump);
    cv::threshold(jump, mask, tuning.colourDistance, 255, cv::THRESH_BINARY);

    // A flat area larger than any object is ground whatever the median says: the
    // body of a window, a panel, a smooth gradient. Flat: the colour changes little
    // within each pixel's 3 x 3 neighbourhood.
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::morphologyEx(colour, distance, cv::MORPH_GRADIENT, square);
    largestChannel(distance, planes, jump);
    cv::threshold(jump, flat, tuning.flatStep, 255, cv::THRESH_BINARY_INV);
    const int areas = cv::connectedComponentsWithStats(flat, labels, stats, centroids, 4, CV_32S);
    wide.assign(static_cast<std::size_t>(areas), 0);
    for (int i = 1; i < areas; ++i)
        wide[static_cast<std::size_t>(i)] =
            std::max(stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)) >
            maxSide;
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (wide[static_cast<std::size_t>(l[x])]) m[x] = 0;
    }

    // Objects of different colours that touch (a button on a bar) are parted where
    // the colour jumps between object pixels two apart; the pixel between is cut.
    // An anti-aliased rim next to the ground cuts nothing, as the ground is no
    // object pixel, nor does a thin stroke.
    mask.copyTo(parts);
    const int w = colour.cols;
    const int h = colour.rows;
    const auto cutAcross = [&](const cv::Rect& from, const cv::Rect& to, const cv::Rect& between) {
        if (from.width <= 0 || from.height <= 0) return;
        cv::absdiff(colour(from), colour(to), distance);
        largestChannel(distance, planes, jump);
        cv::threshold(jump, jump, tuning.colourJump, 255, cv::THRESH_BINARY);
        cv::bitwise_and(jump, mask(from), jump);
        cv::bitwise_and(jump, mask(to), jump);
        cv::Mat target = parts(between);
        target.setTo(0, jump);
    };
    cutAcross(cv::Rect(0, 0, w - 2, h), cv::Rect(2, 0, w - 2, h), cv::Rect(1, 0, w - 2, h));
    cutAcross(cv::Rect(0, 0, w, h - 2), cv::Rect(0, 2, w, h - 2), cv::Rect(0, 1, w, h - 2));

    int slot = contours.empty() ? 0 : contours.rbegin()->first + 1;
    // Each part on its own, and the parts within the gap of each other together.
    addComponents(parts, parts, 4, contours, slot);
    if (tuning.gap > 0) {
        const int k = 2 * tuning.gap + 1;
        cv::dilate(mask, joined, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(k, k)));
        addComponents(mask, joined, 8, contours, slot);
    }
}

void TGroundCut::addComponents(const cv::Mat& objectMask, const cv::Mat& grouping, int connectivity,
                               std::map<int, TContour>& contours, int& slot) {
    const int count =
        cv::connectedComponentsWithStats(grouping, labels, stats, centroids, connectivity, CV_32S);
    const std::size_t existing = contours.size();
    std::vector<const TContour*> kept;
    kept.reserve(existing);
    for (const auto& [at, candidate] : contours)
        if (candidate.valid) kept.push_back(&candidate);

    for (int i = 1; i < count; ++i) {
        const cv::Rect grown(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                             stats.at<int>(i, cv::CC_STAT_WIDTH),
                             stats.at<int>(i, cv::CC_STAT_HEIGHT));
        // The box of the joined group still holds the gap around its parts.
        if (std::max(grown.width, grown.height) < minSide ||
            std::max(grown.width, grown.height) > maxSide + 2 * tuning.gap)
            continue;
        cv::Mat own = labels(grown) == i;
        cv::bitwise_and(own, objectMask(grown), own);
        const cv::Rect tight = cv::boundingRect(own);
        if (tight.empty()) continue;
        const int longer = std::max(tight.width, tight.height);
        if (longer < minSide || longer > maxSide) continue;
        const cv::Rect box = tight + grown.tl();
        cv::Mat object = own(tight).clone();
        const int pixels = cv::countNonZero(object);

        // The same object cut out again (by the edges, or as a single part).
        bool same = false;
        for (const TContour* other : kept) {
            if (MRVN::BoxIoU(box, other->rect) < tuning.sameObject) continue;
            const cv::Rect meet = box & other->rect;
            cv::Mat common;
            cv::bitwise_and(object(meet - box.tl()), other->binImage(meet - other->rect.tl()),
                            common);
            const int shared = cv::countNonZero(common);
            const int otherPixels = cv::countNonZero(other->binImage);
            if (shared >= tuning.sameMask * std::max(pixels, otherPixels)) {
                same = true;
                break;
            }
        }
        if (same) continue;

        TContour& candidate = contours[slot++];
        candidate.labelRect = box;
        candidate.labelMask = object;
        candidate.rect = box;
        candidate.binImage = object;
        candidate.done = true;
        candidate.valid = true;
        candidate.cutFromGround = true;
        kept.push_back(&candidate);
    }
}
