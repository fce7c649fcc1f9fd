#pragma once

#include <algorithm>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "iconset/IconSet.h"
#include "sample/SampleShapes.h"

// The pieces that every kind of icon scene is drawn from: sizes, colours, the
// free-space bookkeeping, text and panels, and alpha compositing.
namespace iconset::parts {

inline constexpr int kSceneWidth = 960;
inline constexpr int kSceneHeight = 540;
// Free space kept around every icon and every piece of clutter, and from the
// scene's edges.
inline constexpr int kIconMargin = 12;
inline constexpr int kEdgeMargin = 8;

using Bgr = cv::Vec3b;

// Colours, blue-green-red. The training set has its own, so that what it teaches
// is not the test set's exact look.
struct Palette {
    std::vector<Bgr> light;
    std::vector<Bgr> dark;
    std::vector<std::pair<Bgr, Bgr>> gradients;
    std::vector<Bgr> darkInk;   // glyphs and words on light ground
    std::vector<Bgr> lightInk;  // glyphs and words on dark ground
};

const Palette& paletteFor(Purpose purpose);

int luma(const Bgr& c);
cv::Scalar scalar(const Bgr& c);

template <typename T>
const T& pick(sample::Rng& rng, const std::vector<T>& list) {
    return list[static_cast<std::size_t>(rng.range(0, static_cast<int>(list.size()) - 1))];
}

// A flat or gradient background of the scene size (FlatLight, FlatDark, Gradient).
cv::Mat background(Purpose purpose, Background kind, sample::Rng& rng);

// Mean colour of a region of the scene, the ground an icon or a word stands on.
Bgr groundOf(const cv::Mat& image, const cv::Rect& box);
// A dark ink on light ground, a light ink on dark ground.
Bgr inkFor(const Palette& palette, const Bgr& ground, sample::Rng& rng);

// Free-space bookkeeping: boxes already taken, each kept apart from new ones by
// the margin.
class Layout {
public:
    bool fits(const cv::Rect& box) const {
        const cv::Rect scene(kEdgeMargin, kEdgeMargin, kSceneWidth - 2 * kEdgeMargin,
                             kSceneHeight - 2 * kEdgeMargin);
        if ((box & scene) != box) return false;
        const cv::Rect grown(box.x - kIconMargin, box.y - kIconMargin, box.width + 2 * kIconMargin,
                             box.height + 2 * kIconMargin);
        return std::none_of(taken.begin(), taken.end(),
                            [&](const cv::Rect& t) { return (t & grown).area() > 0; });
    }
    void take(const cv::Rect& box) { taken.push_back(box); }
    // A free place for a box of this size, tried at random; false when none of
    // the tries fit.
    bool place(sample::Rng& rng, cv::Size size, cv::Point* at) const {
        for (int attempt = 0; attempt < 400; ++attempt) {
            const cv::Rect box(rng.range(kEdgeMargin, kSceneWidth - kEdgeMargin - size.width),
                               rng.range(kEdgeMargin, kSceneHeight - kEdgeMargin - size.height),
                               size.width, size.height);
            if (fits(box)) {
                *at = box.tl();
                return true;
            }
        }
        return false;
    }

private:
    std::vector<cv::Rect> taken;
};

inline constexpr int kContextCount = 9;
inline constexpr int kWordCount = 12;
inline constexpr int kTitleCount = 6;
inline constexpr int kLineCount = 6;
// The theme's context folders, searched in this order for an icon name.
extern const char* const kContexts[kContextCount];
// Loose words, window titles and lines of window text.
extern const char* const kWords[kWordCount];
extern const char* const kTitles[kTitleCount];
extern const char* const kLines[kLineCount];

// The box a text drawn at origin (its baseline's left end) covers.
cv::Rect textBox(const std::string& text, cv::Point origin, int font, double scale, int thickness);
// Text in OpenCV's Hershey simplex font, one pixel thick, anti-aliased.
void drawText(cv::Mat& image, const std::string& text, cv::Point origin, double scale,
              const Bgr& colour);
// A panel along the top or bottom edge with a label and a clock.
void drawBar(cv::Mat& image, Layout& layout, sample::Rng& rng, bool top);
// A loose word on the desktop.
void drawWord(cv::Mat& image, Layout& layout, sample::Rng& rng, const Palette& palette);

// Resamples a BGRA picture with premultiplied alpha.
cv::Mat resizeBgra(const cv::Mat& bgra, cv::Size size);
// Alpha-composites the icon onto the scene with its top left corner at `at`.
void composite(cv::Mat& scene, const cv::Mat& bgra, cv::Point at);
// Gives every pixel of a BGRA picture this colour, keeping its alpha.
void recolour(cv::Mat& bgra, const Bgr& colour);

// The rendering an icon is drawn from and the pixel size it is drawn at: the test
// and validation sets use the theme's 48 and 64 pixel renderings as they are, the
// training set the 32 and 48 pixel ones scaled by 0.8 to 1.3.
struct IconSize {
    int rendering;
    int pixels;
};
IconSize iconSize(Purpose purpose, sample::Rng& rng);

}  // namespace iconset::parts
