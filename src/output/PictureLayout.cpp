/*
 * Computes where a scaled picture sits in a panel and where its labels go, all in integer panel
 * pixels. FitPicture gives the picture's rectangle, and PanelToSource inverts that same rectangle,
 * so both directions agree. PlaceLabels is greedy: for each request it measures a text, lists
 * candidate positions around the box and takes the first free one. A placed band is never moved
 * again, so earlier requests have priority over later ones.
 */
#include "output/PictureLayout.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace nsPictureLayout {

namespace {

// Text drawn with another font, scale or thickness than measured here would not match its band.
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kScale = 0.4;
constexpr int kPadX = 2;  // text to band edge, left and right
constexpr int kPadTop = 3;
constexpr int kPadBottom = 4;  // room for descenders

// Rectangles that merely share an edge have an intersection of area 0 and do not count as
// overlapping.
bool intersects(const cv::Rect& a, const cv::Rect& b) { return (a & b).area() > 0; }

bool contains(const cv::Rect& outer, const cv::Rect& inner) {
    return (outer & inner) == inner;
}

// The band moved the least distance that brings it inside the area; unchanged when
// it is larger than the area along an axis.
cv::Rect clampInto(cv::Rect band, const cv::Rect& area) {
    if (band.width <= area.width)
        band.x = std::clamp(band.x, area.x, area.x + area.width - band.width);
    if (band.height <= area.height)
        band.y = std::clamp(band.y, area.y, area.y + area.height - band.height);
    return band;
}

// Where a band of size s may go around box b, best first.
std::vector<cv::Point> positionsAround(const cv::Rect& b, cv::Size s) {
    // Right-aligned bands end at the box's right edge. For a box at y 50 of height 20 and a band
    // of height 15, above is 35 and below is 71; the first stacked steps are 19 and 87, one pixel
    // row apart.
    const int right = b.x + b.width - s.width;
    const int left = b.x;
    const int above = b.y - s.height;
    const int below = b.y + b.height + 1;
    std::vector<cv::Point> at{{right, above}, {left, above}, {right, below}, {left, below}};
    for (int n = 1; n <= 3; ++n) {
        at.push_back({right, above - n * (s.height + 1)});
        at.push_back({left, above - n * (s.height + 1)});
        at.push_back({right, below + n * (s.height + 1)});
        at.push_back({left, below + n * (s.height + 1)});
    }
    at.push_back({right, b.y + 1});
    at.push_back({left, b.y + 1});
    return at;
}

}  // namespace

cv::Rect FitPicture(cv::Size source, cv::Size panel) {
    if (source.width <= 0 || source.height <= 0 || panel.width <= 0 || panel.height <= 0)
        return {};
    // Compared in integers: the wider side decides, the other side is rounded.
    cv::Size fit;
    // The products are 64-bit so that large sizes cannot overflow. Source 1920x1080 in panel
    // 800x600 compares 864000 with 1152000, so the width decides: 800x450, placed at (0, 75).
    if (static_cast<int64_t>(panel.width) * source.height <=
        static_cast<int64_t>(panel.height) * source.width) {
        fit.width = panel.width;
        fit.height = static_cast<int>(
            std::lround(static_cast<double>(panel.width) * source.height / source.width));
    } else {
        fit.height = panel.height;
        fit.width = static_cast<int>(
            std::lround(static_cast<double>(panel.height) * source.width / source.height));
    }
    // Rounding can give 0 for a very thin picture (10000x1 in 100x100); at least one pixel keeps
    // the rectangle non-empty and PanelToSource's divisions valid.
    fit.width = std::clamp(fit.width, 1, panel.width);
    fit.height = std::clamp(fit.height, 1, panel.height);
    return {(panel.width - fit.width) / 2, (panel.height - fit.height) / 2, fit.width,
            fit.height};
}

bool PanelToSource(cv::Point at, cv::Size source, cv::Size panel, cv::Point2d& point) {
    const cv::Rect area = FitPicture(source, panel);
    // The right and bottom edges are exclusive, so the resulting point stays below the source's
    // width and height.
    if (area.empty() || !area.contains(at)) return false;
    point = cv::Point2d((at.x - area.x) * static_cast<double>(source.width) / area.width,
                        (at.y - area.y) * static_cast<double>(source.height) / area.height);
    return true;
}

cv::Size LabelBandSize(const std::string& text) {
    int baseline = 0;
    // The measured height stops at the baseline; kPadBottom, not the returned baseline, makes room
    // for what hangs below it.
    const cv::Size size = cv::getTextSize(text, kFont, kScale, 1, &baseline);
    return {size.width + 2 * kPadX, size.height + kPadTop + kPadBottom};
}

std::vector<TPlacedLabel> PlaceLabels(const std::vector<TLabelRequest>& requests, cv::Rect area,
                                      const std::vector<cv::Rect>& keepClear) {
    std::vector<TPlacedLabel> placed(requests.size());
    std::vector<cv::Rect> taken;
    taken.reserve(requests.size());

    for (std::size_t i = 0; i < requests.size(); ++i) {
        const TLabelRequest& request = requests[i];
        // The boxes of other objects that this label should leave visible; a box that
        // holds this one (a window around its icons) is no reason to move.
        std::vector<const cv::Rect*> others;
        // Two identical boxes contain each other, so neither keeps the other's label away.
        for (std::size_t j = 0; j < requests.size(); ++j)
            if (j != i && !contains(requests[j].box, request.box)) others.push_back(&requests[j].box);

        // The request's own box is not tested, which is what lets the last candidates lie inside
        // it.
        auto freeAt = [&](const cv::Rect& band, bool overBoxes) {
            if (!contains(area, band)) return false;
            for (const cv::Rect& r : taken)
                if (intersects(r, band)) return false;
            for (const cv::Rect& r : keepClear)
                if (intersects(r, band)) return false;
            if (!overBoxes)
                for (const cv::Rect* r : others)
                    if (intersects(*r, band)) return false;
            return true;
        };

        bool done = false;
        // The loop order sets the preference: every text, shortened ones too, is tried clear of
        // other boxes before any may cover one.
        for (int overBoxes = 0; overBoxes < 2 && !done; ++overBoxes) {
            for (std::size_t t = 0; t < request.texts.size() && !done; ++t) {
                const cv::Size size = LabelBandSize(request.texts[t]);
                if (size.width > area.width || size.height > area.height) continue;
                const std::vector<cv::Point> at = positionsAround(request.box, size);
                // Exact positions come first; only when all fail are they shifted into the area,
                // where they may cover the label's own box.
                for (int clamp = 0; clamp < 2 && !done; ++clamp) {
                    for (const cv::Point& p : at) {
                        cv::Rect band(p, size);
                        if (clamp) band = clampInto(band, area);
                        if (!freeAt(band, overBoxes != 0)) continue;
                        TPlacedLabel& label = placed[i];
                        label.placed = true;
                        label.band = band;
                        label.text = t;
                        label.origin = cv::Point(band.x + kPadX,
                                                 band.y + band.height - kPadBottom);
                        taken.push_back(band);
                        done = true;
                        break;
                    }
                }
            }
        }
    }
    return placed;
}

}  // namespace nsPictureLayout
