#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Where the picture and its labels go in the display panel. Pure geometry: no
// drawing, no state; any thread.
namespace nsPictureLayout {

// The place of a picture of size `source` inside a panel of size `panel`: as large
// as fits with the picture's aspect ratio kept, centred (black bars fill the rest).
// Empty when either size is empty.
cv::Rect FitPicture(cv::Size source, cv::Size panel);

// A point of the panel back to the source picture's pixels through FitPicture.
// False when the point lies on a bar, outside the picture.
bool PanelToSource(cv::Point at, cv::Size source, cv::Size panel, cv::Point2d& point);

// One label to place: the box it names (panel pixels) and its texts, longest first
// (for example "circle 3 0.92", "circle", "3"); a shorter text is used only where
// the longer ones fit nowhere.
struct TLabelRequest {
    cv::Rect box;
    std::vector<std::string> texts;
};

struct TPlacedLabel {
    bool placed = false;
    cv::Rect band;      // the filled band behind the text
    cv::Point origin;   // bottom-left of the text
    std::size_t text = 0;  // index into the request's texts
};

// The font of the labels and the band around a text of it.
cv::Size LabelBandSize(const std::string& text);

// Places the labels in request order, each on a band that lies inside `area`,
// overlaps no band placed before it and none of `keepClear` (texts drawn on the
// picture). A label sits above its box at the right edge where it can, else at the
// left edge, below the box, stacked further above or below, or inside the box's
// top; labels that cover no other object's box are preferred. A label that fits
// nowhere, not even shortened, is left out (placed false).
std::vector<TPlacedLabel> PlaceLabels(const std::vector<TLabelRequest>& requests, cv::Rect area,
                                      const std::vector<cv::Rect>& keepClear);

}  // namespace nsPictureLayout
