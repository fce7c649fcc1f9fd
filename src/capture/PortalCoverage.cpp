/*
 * Cuts a desktop rectangle down to what the shared monitors show; sharedPart() asks covers() first
 * about the whole rectangle, then about the box around its visible parts.
 */
#include "capture/PortalCoverage.h"

#include <algorithm>

namespace nsPortalCoverage {

bool covers(const std::vector<cv::Rect>& monitors, const cv::Rect& rect) {
    if (rect.empty()) return true;
    // The monitors' edges cut the rectangle into cells, each wholly on a monitor
    // or wholly off all of them.
    std::vector<int> xs{rect.x, rect.x + rect.width};
    std::vector<int> ys{rect.y, rect.y + rect.height};
    for (const cv::Rect& m : monitors) {
        const cv::Rect on = m & rect;
        if (on.empty()) continue;
        xs.insert(xs.end(), {on.x, on.x + on.width});
        ys.insert(ys.end(), {on.y, on.y + on.height});
    }
    for (std::vector<int>* edges : {&xs, &ys}) {
        std::sort(edges->begin(), edges->end());
        edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
    }
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < ys.size(); ++j) {
            // The cell's top-left pixel answers for all of it. A rectangle at 1900,0 of 100x100
            // over monitors 0,0 1920x1080 and 1920,0 1280x1024 has x edges 1900, 1920, 2000: two
            // cells, one on each monitor, so it is covered.
            const cv::Point cell(xs[i], ys[j]);
            if (std::none_of(monitors.begin(), monitors.end(),
                             [&](const cv::Rect& m) { return m.contains(cell); }))
                return false;
        }
    return true;
}

cv::Rect sharedPart(const cv::Rect& rect, const std::vector<cv::Rect>& monitors) {
    if (covers(monitors, rect)) return rect;
    cv::Rect box, largest;
    for (const cv::Rect& m : monitors) {
        const cv::Rect on = m & rect;
        if (on.empty()) continue;
        box = box.empty() ? on : (box | on);
        if (on.area() > largest.area()) largest = on;
    }
    // Without any overlap the box stays empty, which covers() accepts, so an empty rectangle is
    // returned. Of equally large parts the earlier monitor's wins.
    return covers(monitors, box) ? box : largest;
}

}  // namespace nsPortalCoverage
