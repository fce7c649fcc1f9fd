#include "segment/GroundCut.h"

#include <algorithm>
#include <numeric>
#include <opencv2/imgproc.hpp>

#include "segment/BoxOverlap.h"

namespace {

// out = the largest of the three channels of an 8-bit BGR image.
void largestChannel(const cv::Mat& bgr, std::vector<cv::Mat>& planes, cv::Mat& out) {
    cv::split(bgr, planes);
    cv::max(planes[0], planes[1], out);
    cv::max(out, planes[2], out);
}

cv::Rect boxOf(const cv::Mat& stats, int i) {
    return {stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
            stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)};
}

}  // namespace

void TGroundCut::SetObjectSides(int smallest, int largest) {
    minSide = std::max(1, smallest);
    maxSide = std::max(0, largest);
}

void TGroundCut::estimateGround() {
    // An object covers less than half of any square of the median's side, so the
    // median is the ground around it. The ground's grid is coarse: a cell is a
    // fraction of the largest object.
    const int cells = std::max(3, tuning.groundCells | 1);
    const int cell = std::max(1, static_cast<int>(tuning.groundArea * maxSide / cells + 0.5));
    const cv::Size grid(std::max(1, colour.cols / cell), std::max(1, colour.rows / cell));
    cv::resize(colour, small, grid, 0, 0, cv::INTER_AREA);
    int side = cells;
    const int shorter = std::min(grid.width, grid.height);
    if (side > shorter) side = std::max(1, (shorter - 1) | 1);
    if (side >= 3)
        cv::medianBlur(small, smallGround, side);
    else
        small.copyTo(smallGround);
    cv::resize(smallGround, ground, colour.size(), 0, 0, cv::INTER_LINEAR);
}

void TGroundCut::findParts() {
    // Object: some channel lies far from the ground's.
    cv::absdiff(colour, ground, distance);
    largestChannel(distance, planes, largest);
    cv::threshold(largest, mask, tuning.colourDistance, 255, cv::THRESH_BINARY);

    // A flat area larger than any object is ground whatever the median says. Flat:
    // the colour changes little within each pixel's 3 x 3 neighbourhood. The areas
    // are told apart at half the resolution, where a cell is flat when its four
    // pixels are: only their size matters.
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::morphologyEx(colour, distance, cv::MORPH_GRADIENT, square);
    largestChannel(distance, planes, largest);
    cv::dilate(largest, coarse, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2, 2)),
               cv::Point(0, 0));
    // Cell (x, y) is pixel (2x, 2y) of the dilated image: exactly what the look-up
    // below reads for pixel (x, y) as x / 2, y / 2, whatever the frame's size.
    flat.create(std::max(1, colour.rows / 2), std::max(1, colour.cols / 2), CV_8UC1);
    for (int y = 0; y < flat.rows; ++y) {
        const uchar* c = coarse.ptr<uchar>(std::min(coarse.rows - 1, 2 * y));
        uchar* f = flat.ptr<uchar>(y);
        for (int x = 0; x < flat.cols; ++x)
            f[x] = c[std::min(coarse.cols - 1, 2 * x)] <= tuning.flatStep ? 255 : 0;
    }
    const int areas = areaLabels.Label(flat, labels, stats);
    wide.assign(static_cast<std::size_t>(areas), 0);
    for (int i = 1; i < areas; ++i) {
        const cv::Rect box = boxOf(stats, i);
        wide[static_cast<std::size_t>(i)] = 2 * std::max(box.width, box.height) > maxSide;
    }
    for (int y = 0; y < mask.rows; ++y) {
        const int* l = labels.ptr<int>(std::min(labels.rows - 1, y / 2));
        const uchar* g = largest.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (g[x] <= tuning.flatStep &&
                wide[static_cast<std::size_t>(l[std::min(labels.cols - 1, x / 2)])])
                m[x] = 0;
    }
    // The even fills, for findBlended: pixels whose 3 x 3 neighbourhood is of one colour.
    cv::threshold(largest, even, tuning.evenStep, 255, cv::THRESH_BINARY_INV);

    // Objects of different colours that touch (a button on a bar) are parted where
    // the colour jumps between object pixels two apart; the pixel between is cut.
    // An anti-aliased rim next to the ground cuts nothing, as the ground is no
    // object pixel, nor does a thin stroke.
    flat.create(mask.size(), CV_8UC1);
    mask.copyTo(flat);  // the parts, from here on
    const int w = colour.cols;
    const int h = colour.rows;
    const auto cutAcross = [&](const cv::Rect& from, const cv::Rect& to, const cv::Rect& between) {
        if (from.width <= 0 || from.height <= 0) return;
        cv::absdiff(colour(from), colour(to), distance);
        largestChannel(distance, planes, largest);
        cv::threshold(largest, largest, tuning.colourJump, 255, cv::THRESH_BINARY);
        cv::bitwise_and(largest, mask(from), largest);
        cv::bitwise_and(largest, mask(to), largest);
        cv::Mat target = flat(between);
        target.setTo(0, largest);
    };
    cutAcross(cv::Rect(0, 0, w - 2, h), cv::Rect(2, 0, w - 2, h), cv::Rect(1, 0, w - 2, h));
    cutAcross(cv::Rect(0, 0, w, h - 2), cv::Rect(0, 2, w, h - 2), cv::Rect(0, 1, w, h - 2));
    areaLabels.Label(flat, partLabels, partStats);
}

void TGroundCut::AddCandidates(const cv::Mat& frame, std::map<int, TContour>& contours) {
    Find(frame);
    Add(contours);
}

void TGroundCut::Find(const cv::Mat& frame) {
    found.clear();
    colour.release();
    const int channels = frame.channels();
    if (!Enabled() || frame.empty() || frame.depth() != CV_8U ||
        (channels != 1 && channels != 3 && channels != 4))
        return;
    // A picture of another layout is converted into a buffer of this object's own; a
    // BGR frame is read where it is, and let go of before Find returns.
    if (channels == 1)
        cv::cvtColor(frame, converted, cv::COLOR_GRAY2BGR);
    else if (channels == 4)
        cv::cvtColor(frame, converted, cv::COLOR_BGRA2BGR);
    colour = channels == 3 ? frame : converted;
    estimateGround();
    findParts();

    // The longer side of an object's box lies within the sizes given.
    const int lowest = minSide;
    const int highest = maxSide;
    const auto fits = [&](const cv::Rect& box) {
        const int longer = std::max(box.width, box.height);
        return longer >= lowest && longer <= highest;
    };

    // Each part on its own.
    const int parts = partStats.rows;
    groupOf.assign(static_cast<std::size_t>(parts), 0);
    std::vector<int> members(1);
    for (int i = 1; i < parts; ++i) {
        const cv::Rect box = boxOf(partStats, i);
        if (!fits(box)) continue;
        members[0] = i;
        offer(partLabels, box, members);
    }

    // Parts within the gap of each other together: boxes that come as close, swept
    // in order of their left edge.
    const int gap = std::max(1, tuning.gap);
    std::vector<int> order;
    for (int i = 1; i < parts; ++i)
        if (std::max(partStats.at<int>(i, cv::CC_STAT_WIDTH),
                     partStats.at<int>(i, cv::CC_STAT_HEIGHT)) <= highest)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return partStats.at<int>(a, cv::CC_STAT_LEFT) < partStats.at<int>(b, cv::CC_STAT_LEFT);
    });
    std::vector<int> parent(static_cast<std::size_t>(parts));
    std::iota(parent.begin(), parent.end(), 0);
    for (std::size_t a = 0; a < order.size(); ++a) {
        const cv::Rect ra = boxOf(partStats, order[a]);
        for (std::size_t b = a + 1; b < order.size(); ++b) {
            const cv::Rect rb = boxOf(partStats, order[b]);
            if (rb.x > ra.x + ra.width + gap) break;
            if (rb.y > ra.y + ra.height + gap || ra.y > rb.y + rb.height + gap) continue;
            parent[static_cast<std::size_t>(MRVN::UnionRoot(parent, order[a]))] =
                MRVN::UnionRoot(parent, order[b]);
        }
    }
    std::map<int, std::vector<int>> groups;
    for (int i : order) groups[MRVN::UnionRoot(parent, i)].push_back(i);
    // An object in pieces has a few, and one of them spans much of it; a word or a
    // line of text has many of about one size.
    for (auto& [root, group] : groups) {
        if (group.size() < 2 || group.size() > static_cast<std::size_t>(tuning.maxPieces)) continue;
        cv::Rect box = boxOf(partStats, group.front());
        int largestPiece = 0;
        for (int i : group) {
            const cv::Rect piece = boxOf(partStats, i);
            box |= piece;
            largestPiece = std::max(largestPiece, std::max(piece.width, piece.height));
        }
        if (largestPiece < tuning.mainPiece * std::max(box.width, box.height)) continue;
        if (fits(box)) offer(partLabels, box, group);
    }
    // Each area of object pixels as it was before the parting (an icon of shaded
    // facets, which the parting takes apart), where it was parted and is of the right
    // size: its parts and the pixels cut between them, which are labelled after the
    // parts and joined with every part and cut pixel beside them.
    int labelled = parts;
    cut.clear();
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* m = mask.ptr<uchar>(y);
        const uchar* p = flat.ptr<uchar>(y);
        int* l = partLabels.ptr<int>(y);
        for (int x = 0; x < mask.cols; ++x)
            if (m[x] && !p[x]) {
                l[x] = labelled++;
                cut.emplace_back(x, y);
            }
    }
    parent.resize(static_cast<std::size_t>(labelled));
    std::iota(parent.begin(), parent.end(), 0);
    for (const cv::Point& at : cut) {
        const int self = partLabels.at<int>(at);
        const auto join = [&](int x, int y) {
            const int other = partLabels.at<int>(y, x);
            if (other > 0)
                parent[static_cast<std::size_t>(MRVN::UnionRoot(parent, self))] =
                    MRVN::UnionRoot(parent, other);
        };
        if (at.x > 0) join(at.x - 1, at.y);
        if (at.x + 1 < mask.cols) join(at.x + 1, at.y);
        if (at.y > 0) join(at.x, at.y - 1);
        if (at.y + 1 < mask.rows) join(at.x, at.y + 1);
    }
    // The groups, each in the order of its labels (its parts first, then its cut
    // pixels), taken in the order of their roots: a counting sort by root.
    const auto count = static_cast<std::size_t>(labelled);
    rootOfLabel.resize(count);
    groupStart.assign(count + 1, 0);
    for (std::size_t i = 1; i < count; ++i) {
        const auto root = static_cast<std::size_t>(MRVN::UnionRoot(parent, static_cast<int>(i)));
        rootOfLabel[i] = root;
        ++groupStart[root + 1];
    }
    for (std::size_t r = 1; r <= count; ++r) groupStart[r] += groupStart[r - 1];
    grouped.resize(count);
    filled.assign(groupStart.begin(), groupStart.end() - 1);
    for (std::size_t i = 1; i < count; ++i) grouped[filled[rootOfLabel[i]]++] = static_cast<int>(i);
    groupOf.assign(static_cast<std::size_t>(labelled), 0);
    for (int root = 1; root < labelled; ++root) {
        const auto first = grouped.begin() +
                           static_cast<std::ptrdiff_t>(groupStart[static_cast<std::size_t>(root)]);
        const auto last = grouped.begin() + static_cast<std::ptrdiff_t>(
                                                groupStart[static_cast<std::size_t>(root) + 1]);
        // Two parts at least, and a cut pixel between them.
        if (last - first < 3 || first[1] >= parts) continue;
        cv::Rect box = boxOf(partStats, first[0]);
        for (auto i = first; i != last; ++i)
            box |= *i < parts ? boxOf(partStats, *i)
                              : cv::Rect(cut[static_cast<std::size_t>(*i - parts)], cv::Size(1, 1));
        if (!fits(box)) continue;
        members.assign(first, last);
        offer(partLabels, box, members);
    }
    findBlended();
    colour.release();  // the frame is the caller's again
}

void TGroundCut::findBlended() {
    // A fill of one colour reaching from a contrasting area onto a ground of nearly its
    // own colour (a white shape from a title bar into a white window) is object only
    // where it lies on the contrast: the ground takes the rest, and its edge there is
    // too faint for the edges. It still is an area of its own with a visible border.
    // Where it is of an object's size, fills a fair share of its box, and its
    // surroundings are partly of a clearly other colour and partly of nearly its own,
    // it is offered whole. The fill's pixels stop one short of its border (the 3 x 3
    // test); its mask is widened by that pixel, and its surroundings are the pixels
    // one further out.
    const int fills = areaLabels.Label(even, evenLabels, evenStats);
    groupOf.assign(static_cast<std::size_t>(fills), 0);
    std::vector<int> members(1);
    const cv::Rect whole(0, 0, even.cols, even.rows);
    const cv::Mat near = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    const cv::Mat around = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5));
    for (int i = 1; i < fills; ++i) {
        const cv::Rect box = boxOf(evenStats, i);
        const int longer = std::max(box.width, box.height) + 2;
        if (longer < minSide || longer > maxSide) continue;
        const int area = evenStats.at<int>(i, cv::CC_STAT_AREA);
        if (area < tuning.evenFill * box.area()) continue;

        const cv::Rect grown = (box + cv::Point(-2, -2) + cv::Size(4, 4)) & whole;
        cv::compare(evenLabels(grown), i, fill, cv::CMP_EQ);
        cv::dilate(fill, rim, near);
        cv::dilate(fill, ring, around);
        cv::subtract(ring, rim, ring);
        const cv::Scalar inside = cv::mean(colour(grown), fill);
        const cv::Mat ground = colour(grown);
        int contrast = 0, alike = 0, all = 0;
        for (int y = 0; y < grown.height; ++y) {
            const uchar* r = ring.ptr<uchar>(y);
            const cv::Vec3b* c = ground.ptr<cv::Vec3b>(y);
            for (int x = 0; x < grown.width; ++x) {
                if (!r[x]) continue;
                double apart = 0;
                for (int k = 0; k < 3; ++k) apart = std::max(apart, std::abs(c[x][k] - inside[k]));
                ++all;
                if (apart > tuning.colourDistance)
                    ++contrast;
                else if (apart <= tuning.flatStep)
                    ++alike;
            }
        }
        if (contrast < tuning.contrasting * all || alike < tuning.blended * all) continue;
        members[0] = i;
        offer(evenLabels, box, members, 1);
    }
}

void TGroundCut::offer(const cv::Mat& areas, const cv::Rect& box, const std::vector<int>& members,
                       int widen) {
    // The parts' pixels in the box.
    for (int i : members) groupOf[static_cast<std::size_t>(i)] = 1;
    footprint.create(box.size(), CV_8UC1);
    for (int y = 0; y < box.height; ++y) {
        const int* l = areas.ptr<int>(box.y + y) + box.x;
        uchar* f = footprint.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x)
            f[x] = groupOf[static_cast<std::size_t>(l[x])] ? 255 : 0;
    }
    for (int i : members) groupOf[static_cast<std::size_t>(i)] = 0;

    cv::Rect tight = cv::boundingRect(footprint);
    if (tight.empty()) return;
    Found object;
    if (widen > 0) {
        // Grown by `widen` pixels all round, as far as the frame reaches.
        const cv::Rect grown = (box + cv::Point(-widen, -widen) + cv::Size(2 * widen, 2 * widen)) &
                               cv::Rect(0, 0, areas.cols, areas.rows);
        cv::Mat wider = cv::Mat::zeros(grown.size(), CV_8UC1);
        footprint.copyTo(wider(box - grown.tl()));
        cv::dilate(
            wider, wider,
            cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * widen + 1, 2 * widen + 1)));
        tight = cv::boundingRect(wider);
        object.rect = tight + grown.tl();
        object.mask = wider(tight).clone();
    } else {
        object.rect = tight + box.tl();
        object.mask = footprint(tight).clone();
    }
    const int longer = std::max(tight.width, tight.height);
    if (longer < minSide || longer > maxSide) return;
    object.pixels = cv::countNonZero(object.mask);
    found.push_back(std::move(object));
}

void TGroundCut::Add(std::map<int, TContour>& contours) {
    kept.clear();
    for (const auto& [at, candidate] : contours)
        if (candidate.valid && !candidate.binImage.empty()) kept.push_back({&candidate, -1});
    int slot = contours.empty() ? 0 : contours.rbegin()->first + 1;
    for (const Found& object : found) {
        // The same object cut out again (by the edges, or as a single part).
        const auto same = [&](Kept& other) {
            const cv::Rect& at = other.candidate->rect;
            if (MRVN::BoxIoU(object.rect, at) < tuning.sameObject) return false;
            const cv::Rect meet = object.rect & at;
            cv::bitwise_and(object.mask(meet - object.rect.tl()),
                            other.candidate->binImage(meet - at.tl()), common);
            if (other.pixels < 0) other.pixels = cv::countNonZero(other.candidate->binImage);
            return cv::countNonZero(common) >=
                   tuning.sameMask * std::max(object.pixels, other.pixels);
        };
        if (std::any_of(kept.begin(), kept.end(), same)) continue;

        TContour& candidate = contours[slot++];
        candidate.labelRect = object.rect;
        candidate.labelMask = object.mask;
        candidate.rect = object.rect;
        candidate.binImage = object.mask;
        candidate.done = true;
        candidate.valid = true;
        candidate.cutFromGround = true;
        kept.push_back({&candidate, object.pixels});
    }
}
