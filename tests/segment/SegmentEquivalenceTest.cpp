// The segmentation thread's steps against the plain reference: on generated scenes
// followed over several frames, both must produce the same candidate maps, the same
// edge images and the same smoothing level, frame by frame; labelling both maps
// against ten learned classes must give the same classes and scores.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/LearnSupport.h"
#include "common/Wait.h"
#include "platform/MessagePump.h"
#include "recog/ClassMap.h"
#include "recog/LearnData.h"
#include "recog/TBackGroundImage.h"
#include "reference/ReferenceSegmenter.h"
#include "segment/SegmentFixtures.h"
#include "segment/ThresholdTh.h"

namespace {

using ContourMap = ThresholdTh::ContourMap;
using Draw = std::function<void(cv::Mat&, cv::Point)>;

// Something drawn into a scene: at its place moved by `step` per frame, and absent
// from frame goneFrom to goneTo (inclusive).
struct Item {
    Draw draw;
    cv::Point step{0, 0};
    int goneFrom = -1;
    int goneTo = -1;
};

// A frame depends on its number alone: random choices are made while a scene is built and held by
// value in the drawing functions, so frame(t) can be rendered again and gives equal pixels. The
// tests rely on this for an untouched second copy of a grey image.
struct Scene {
    std::function<void(cv::Mat&)> background;
    std::vector<Item> items;

    cv::Mat frame(int t, cv::Size size) const {
        cv::Mat grey(size, CV_8U, cv::Scalar(200));
        if (background) background(grey);
        // Items are painted in list order, so a later one covers an earlier one where they
        // overlap.
        for (const Item& item : items) {
            // With the default -1 and -1 the test fails for every t from 0 on, so such an item is
            // present in all frames.
            if (t >= item.goneFrom && t <= item.goneTo) continue;
            // The offset is worked out from the frame number and not accumulated: a step of (2,
            // -1) gives (10, -5) at frame 5, whether or not the item was absent in between.
            item.draw(grey, item.step * t);
        }
        return grey;
    }
};

// The upper bound of RNG::uniform is exclusive: dark greys are 5 to 99 and light ones 160 to 255.
// The gap between them leaves room for mid-grey backgrounds such as 128, from which both kinds
// stand out.
int darkGrey(cv::RNG& rng) { return rng.uniform(5, 100); }
int lightGrey(cv::RNG& rng) { return rng.uniform(160, 256); }
int anyGrey(cv::RNG& rng) { return rng.uniform(0, 2) ? darkGrey(rng) : lightGrey(rng); }

// A filled shape of one of several kinds, about `size` pixels across.
Draw shape(cv::RNG& rng, cv::Point c, int size, int grey) {
    // The kind, proportions and angle are drawn from rng here, once. The returned functions
    // capture copies, so a shape keeps its form from frame to frame and only its offset changes.
    const cv::Scalar g(grey);
    // Half the size, but at least 1, so that a size of 1 still gives a radius that can be drawn.
    const int h = std::max(1, size / 2);
    switch (rng.uniform(0, 5)) {
        case 0: {
            // The height is 40 to 129 percent of the width. A size of 2 at 40 percent would be 0
            // after the integer division, hence the lower limit of 1.
            const cv::Size s(size, std::max(1, size * rng.uniform(40, 130) / 100));
            return [=](cv::Mat& m, cv::Point o) {
                cv::rectangle(m, cv::Rect(c + o - cv::Point(s.width / 2, s.height / 2), s), g,
                              cv::FILLED);
            };
        }
        // The rectangle above has hard edges; this and the kinds below are antialiased, which puts
        // intermediate grey levels along their outlines.
        case 1:
            return [=](cv::Mat& m, cv::Point o) {
                cv::circle(m, c + o, h, g, cv::FILLED, cv::LINE_AA);
            };
        case 2: {
            const double angle = rng.uniform(0.0, 180.0);
            // The short half-axis is a third of the long one: size 40 gives half-axes of 20 and 6.
            const cv::Size axes(h, std::max(1, h / 3));
            return [=](cv::Mat& m, cv::Point o) {
                cv::ellipse(m, c + o, axes, angle, 0, 360, g, cv::FILLED, cv::LINE_AA);
            };
        }
        case 3: {
            // The corners are relative to the centre, one each on the top, right and left side of
            // a square of half-width h. The left corner lies in the lower half, so the three
            // cannot end up in one line along the top.
            std::vector<cv::Point> tri = {{rng.uniform(-h, h + 1), -h},
                                          {h, rng.uniform(-h, h + 1)},
                                          {-h, rng.uniform(0, h + 1)}};
            return [=](cv::Mat& m, cv::Point o) {
                // The corners are shifted in a copy, because the captured ones must stay relative
                // to the centre for the next frame.
                std::vector<cv::Point> p = tri;
                for (cv::Point& q : p) q += c + o;
                cv::fillConvexPoly(m, p, g, cv::LINE_AA);
            };
        }
        default: {
            // An outline 1 to 3 pixels thick; what lies inside the ring keeps the grey of whatever
            // was painted before.
            const int thickness = rng.uniform(1, 4);
            return [=](cv::Mat& m, cv::Point o) {
                cv::circle(m, c + o, h, g, thickness, cv::LINE_AA);
            };
        }
    }
}

std::string word(cv::RNG& rng) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string w(static_cast<size_t>(rng.uniform(2, 9)), ' ');
    // sizeof counts the terminating zero, so minus 1 it is 62, the number of letters and digits.
    // As the bound is exclusive, the zero itself is not picked.
    for (char& ch : w) ch = letters[rng.uniform(0, static_cast<int>(sizeof(letters) - 1))];
    return w;
}

// `at` is the left end of the baseline, as putText takes it, so the letters stand above this point
// rather than around it.
Draw text(cv::RNG& rng, cv::Point at, int grey) {
    const std::string w = word(rng);
    static const int fonts[] = {cv::FONT_HERSHEY_SIMPLEX, cv::FONT_HERSHEY_PLAIN,
                                cv::FONT_HERSHEY_DUPLEX, cv::FONT_HERSHEY_COMPLEX};
    const int font = fonts[rng.uniform(0, 4)];
    const double scale = rng.uniform(0.3, 1.3);
    const int thickness = rng.uniform(1, 3);
    return [=](cv::Mat& m, cv::Point o) {
        cv::putText(m, w, at + o, font, scale, cv::Scalar(grey), thickness, cv::LINE_AA);
    };
}

// The upper bound is kept above the margin, so the range holds at least one value in a small
// frame: width 47 with margin 30 gives bounds 30 and 31, hence x = 30. The margin applies to the
// reference point only; what is drawn there may still reach over the border.
cv::Point anywhere(cv::RNG& rng, cv::Size size, int margin = 0) {
    return {rng.uniform(margin, std::max(margin + 1, size.width - margin)),
            rng.uniform(margin, std::max(margin + 1, size.height - margin))};
}

// Sets how the items behave over the frames: most stay (and are served from the
// candidate cache), some move, some vanish for 5, 6 or 7 frames and come back (just
// within the cache's reach, or just beyond it).
void animate(std::vector<Item>& items, cv::RNG& rng, int frames) {
    // A single frame has nothing to animate. Returning early also leaves the generator where it
    // was.
    if (frames < 2) return;
    for (Item& item : items) {
        // Of the eight kinds two move, one vanishes and the other five stay. A moving item can
        // still draw a step of (0, 0), and a vanishing one stays when the scene has 7 frames or
        // fewer.
        const int kind = rng.uniform(0, 8);
        if (kind == 4 || kind == 5) {
            item.step = {rng.uniform(-3, 4), rng.uniform(-2, 3)};
        } else if (kind == 6 && frames > 7) {
            // The absence starts at frame 1 or 2, so the item has been seen at least once before.
            // From 2 with a length of 7 it is missing in frames 2 to 8 and back at 9, which a
            // scene of 10 frames still shows.
            item.goneFrom = rng.uniform(1, 3);
            item.goneTo = item.goneFrom + rng.uniform(5, 8) - 1;
        }
    }
}

Scene shapes(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(128); };
    // The number of items grows with the area: 35 at 320 x 240, 317 at 1280 x 720, and the base of
    // 10 alone at 47 x 31.
    const int count = size.area() / 3000 + 10;
    for (int i = 0; i < count; ++i)
        s.items.push_back({shape(rng, anywhere(rng, size, 8), rng.uniform(4, 40), anyGrey(rng))});
    animate(s.items, rng, frames);
    return s;
}

Scene texts(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    // Taking the height as the remainder makes the dark half reach the last row for odd heights
    // too.
    const cv::Rect dark(0, size.height / 2, size.width, size.height - size.height / 2);
    s.background = [=](cv::Mat& m) {
        m.setTo(230);
        m(dark).setTo(40);
    };
    // Lines are 22 pixels apart. At a height of 240 this gives ten of them, with baselines from 18
    // to 216.
    for (int line = 0; line * 22 + 20 < size.height; ++line) {
        const int y = 18 + line * 22;
        for (int x = 4; x < size.width - 40; x += rng.uniform(50, 110)) {
            // The test uses a point 8 pixels above the baseline, roughly the middle of the
            // letters, to decide which half a line is on. With the dark half starting at 120,
            // baseline 128 still counts as light and gets dark letters; the next, 150, gets light
            // ones.
            const bool onDark = y - 8 > dark.y;
            s.items.push_back({text(rng, {x, y}, onDark ? lightGrey(rng) : darkGrey(rng))});
        }
    }
    animate(s.items, rng, frames);
    return s;
}

// Objects cut by each border and each corner, a band across the whole width, and a
// column down the whole height.
Scene borders(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(190); };
    const int w = size.width;
    const int h = size.height;
    // The shapes are centred on or next to the border, so part of each falls outside the frame and
    // is clipped by the drawing functions.
    const std::vector<cv::Point> anchors = {
        {0, h / 3}, {w - 1, h / 2}, {w / 3, 0}, {w / 2, h - 1}, {0, 0},        {w - 1, 0},
        {0, h - 1}, {w - 1, h - 1}, {2, h / 2}, {w / 2, 1},     {w - 2, h / 4}};
    for (const cv::Point& a : anchors)
        s.items.push_back({shape(rng, a, rng.uniform(10, 50), anyGrey(rng))});
    // The band starts between a quarter and half of the height, so its 12 rows stay inside the
    // frame at the sizes used. Taking a sub-image that reaches outside makes OpenCV throw.
    const int band = rng.uniform(h / 4, h / 2);
    const int g = anyGrey(rng);
    // The offset is ignored on purpose of the shape: the band spans the full width, and a shifted
    // rectangle would leave the frame. animate() can therefore make it vanish but not move.
    s.items.push_back({[=](cv::Mat& m, cv::Point) { m(cv::Rect(0, band, w, 12)).setTo(g); }});
    // The last possible start is w - 21, so the 9 columns fit inside the frame.
    const int column = rng.uniform(w / 2, w - 20);
    const int g2 = anyGrey(rng);
    s.items.push_back({[=](cv::Mat& m, cv::Point) { m(cv::Rect(column, 0, 9, h)).setTo(g2); }});
    for (int i = 0; i < 8; ++i)
        s.items.push_back({shape(rng, anywhere(rng, size, 10), rng.uniform(5, 30), anyGrey(rng))});
    animate(s.items, rng, frames);
    return s;
}

// Shapes on shapes: clusters, rings around blobs, shapes inside shapes of the other
// polarity.
Scene overlaps(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(170); };
    for (int cluster = 0; cluster < size.area() / 12000 + 4; ++cluster) {
        const cv::Point c = anywhere(rng, size, 30);
        const int big = rng.uniform(20, 60);
        // The big shape goes in first; the smaller ones added after it are painted on top and not
        // hidden by it.
        s.items.push_back({shape(rng, c, big, anyGrey(rng))});
        for (int k = 0; k < rng.uniform(1, 5); ++k) {
            const cv::Point d(rng.uniform(-big / 2, big / 2 + 1),
                              rng.uniform(-big / 2, big / 2 + 1));
            s.items.push_back({shape(rng, c + d, rng.uniform(4, big), anyGrey(rng))});
        }
    }
    animate(s.items, rng, frames);
    return s;
}

// Large flat regions: dark and light panels with a few objects on them.
Scene panels(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    // Panels may overlap, and a later one covers an earlier one.
    std::vector<std::pair<cv::Rect, int>> areas;
    const cv::Rect whole(cv::Point(0, 0), size);
    for (int i = 0; i < 4; ++i) {
        const cv::Point a = anywhere(rng, size);
        // The corner lies inside the frame, so the intersection keeps at least one pixel even
        // where the drawn size runs far past the border.
        const cv::Rect r = cv::Rect(a, cv::Size(rng.uniform(size.width / 4, size.width),
                                                rng.uniform(size.height / 4, size.height))) &
                           whole;
        // Odd panels are dark (30 to 69), even ones light (200 to 239). The light ones lie close
        // to the background of 235, so their own outline can be very faint.
        areas.push_back({r, i % 2 ? 30 + rng.uniform(0, 40) : 200 + rng.uniform(0, 40)});
    }
    s.background = [=](cv::Mat& m) {
        m.setTo(235);
        for (const auto& [r, g] : areas) m(r).setTo(g);
    };
    for (const auto& [r, g] : areas) {
        for (int k = 0; k < 3; ++k) {
            // The centre lies inside the panel, while the shape around it may cross the panel's
            // edge and so touch two different surroundings.
            const cv::Point c(r.x + rng.uniform(0, std::max(1, r.width)),
                              r.y + rng.uniform(0, std::max(1, r.height)));
            s.items.push_back(
                {shape(rng, c, rng.uniform(6, 30), g < 128 ? lightGrey(rng) : darkGrey(rng))});
        }
    }
    animate(s.items, rng, frames);
    return s;
}

// Ramps instead of flat surfaces: neighbouring candidates get different thresholds, so
// the regions they grow in the background differ from one to the next.
Scene gradients(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    const int lo = rng.uniform(20, 90);
    const int hi = rng.uniform(160, 240);
    const bool vertical = rng.uniform(0, 2) == 1;
    const cv::Rect band(0, size.height / 3, size.width, size.height / 4);
    s.background = [=](cv::Mat& m) {
        for (int y = 0; y < m.rows; ++y)
            for (int x = 0; x < m.cols; ++x) {
                const double f = vertical ? double(y) / m.rows : double(x) / m.cols;
                // The ramp starts at lo and stops just short of hi, since f stays below 1. With lo
                // 50 and hi 200 in a frame 320 wide, column 160 gets 50 + 0.5 * 150 = 125.
                m.at<uchar>(y, x) = cv::saturate_cast<uchar>(lo + f * (hi - lo));
            }
        // `inverted` is a view that shares its pixels with m, so inverting it in place changes the
        // frame itself. A level of 50 becomes 205 there, which adds hard edges along the band and
        // a ramp running the opposite way.
        cv::Mat inverted = m(band);
        cv::bitwise_not(inverted, inverted);
    };
    const int count = size.area() / 4000 + 12;
    for (int i = 0; i < count; ++i) {
        const cv::Point c = anywhere(rng, size, 6);
        // Every third item is text, the others are shapes.
        s.items.push_back(
            {i % 3 ? shape(rng, c, rng.uniform(4, 36), anyGrey(rng)) : text(rng, c, anyGrey(rng))});
    }
    animate(s.items, rng, frames);
    return s;
}

// Dots and strokes of one or two pixels.
Scene tiny(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(150); };
    for (int i = 0; i < 60; ++i) {
        const cv::Rect r(anywhere(rng, size, 2), cv::Size(rng.uniform(1, 3), rng.uniform(1, 3)));
        const int g = anyGrey(rng);
        // A moving dot may leave the frame. The intersection is then empty, and setTo on an empty
        // view does nothing, whereas an unclipped rectangle would throw.
        s.items.push_back({[=](cv::Mat& m, cv::Point o) {
            m((r + o) & cv::Rect(0, 0, m.cols, m.rows)).setTo(g);
        }});
    }
    animate(s.items, rng, frames);
    return s;
}

// A grid of small squares: more components than workers, and more labels than the
// limit of the smoothing control.
Scene grid(int side, int pitch, cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(210); };
    // Squares that would touch or cross the lower or right border are left out. Side 5 and pitch
    // 12 give 20 rows of 27 at 320 x 240, 540 squares against 128 workers.
    for (int y = 2; y + side < size.height; y += pitch)
        for (int x = 2; x + side < size.width; x += pitch) {
            const cv::Rect r(x, y, side, side);
            // The draw is 0 to 3, so about three quarters of the squares are dark.
            const int g = rng.uniform(0, 4) ? darkGrey(rng) : lightGrey(rng);
            // The offset is ignored, so a grid square stays in its place even if animate() gives
            // it a step.
            s.items.push_back({[=](cv::Mat& m, cv::Point) { m(r).setTo(g); }});
        }
    animate(s.items, rng, frames);
    return s;
}

// Speckles all over: the label count stays above the limit and the smoothing rises.
Scene cluttered(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    s.background = [](cv::Mat& m) { m.setTo(120); };
    // At 320 x 240 this makes 512 speckles of 2 to 8 pixels.
    for (int i = 0; i < size.area() / 150; ++i)
        s.items.push_back({shape(rng, anywhere(rng, size), rng.uniform(2, 9), anyGrey(rng))});
    // Each speckle drifts by at most one pixel per frame in each direction. animate() is not used
    // here, so none of them vanishes and the clutter lasts through all frames.
    for (Item& item : s.items) item.step = {rng.uniform(-1, 2), rng.uniform(-1, 2)};
    // These come after the loop that sets the steps: they stand still, and are painted over the
    // speckles.
    for (int i = 0; i < 6; ++i)
        s.items.push_back({shape(rng, anywhere(rng, size, 20), rng.uniform(15, 40), anyGrey(rng))});
    (void)frames;
    return s;
}

// Three cluttered frames, then a long calm stretch: the level rises and, on the 121st
// calm frame, falls again.
Scene calmAfterClutter(cv::RNG& rng, cv::Size size, int frames) {
    // Passing 1 as the number of frames makes animate() return at once, so the squares' absence is
    // set by the loop below alone.
    Scene s = grid(3, 6, rng, size, 1);
    for (Item& item : s.items) {
        // The grid shows in frames 0 to 2. In a scene of 128 frames the calm part is frames 3 to
        // 127, so the 121st calm frame is number 123 and a few more follow it.
        item.goneFrom = 3;
        item.goneTo = std::numeric_limits<int>::max();
    }
    // Added after the loop, these shapes are present from the first frame to the last, so the calm
    // frames still hold objects.
    for (int i = 0; i < 4; ++i)
        s.items.push_back({shape(rng, anywhere(rng, size, 12), rng.uniform(8, 20), darkGrey(rng))});
    (void)frames;
    return s;
}

// Desktop-like: bars, panels, shapes and text of both polarities.
Scene desktop(cv::RNG& rng, cv::Size size, int frames) {
    Scene s;
    const cv::Rect title(0, 0, size.width, 36);
    const cv::Rect side(0, 36, size.width / 6, size.height - 36);
    const cv::Rect panel(size.width * 2 / 3, size.height / 2, size.width / 4, size.height / 3);
    s.background = [=](cv::Mat& m) {
        m.setTo(236);
        m(title).setTo(44);
        m(side).setTo(44);
        m(panel).setTo(120);
    };
    for (int i = 0; i < 70; ++i) {
        const bool onBar = i % 3 == 0;
        // One branch is a temporary, so the whole expression yields a temporary; binding it to a
        // const reference keeps it alive to the end of the loop body.
        const cv::Rect& area =
            onBar ? side
                  : cv::Rect(side.width + 10, 50, size.width - side.width - 40, size.height - 80);
        const cv::Point c(area.x + rng.uniform(8, area.width - 8),
                          area.y + rng.uniform(8, area.height - 8));
        const int g = onBar ? lightGrey(rng) : darkGrey(rng);
        // Text and shapes alternate while every third item goes to the side bar, so both kinds
        // occur in both areas, in the contrasting polarity.
        s.items.push_back({i % 2 ? text(rng, c, g) : shape(rng, c, rng.uniform(5, 40), g)});
    }
    for (int i = 0; i < 5; ++i) s.items.push_back({text(rng, {8 + 120 * i, 26}, 235)});
    animate(s.items, rng, frames);
    return s;
}

struct Case {
    const char* name;
    cv::Size size;
    int frames;
    // Written into the input settings before the thread is made. The reference is built from the
    // same settings, so a scene with 3 workers puts both under the same limit.
    int maxObjDetectThread;
    // The number of random scenes made from this entry in the frame-by-frame test; the test
    // through the running thread makes one.
    int seeds;
    std::function<Scene(cv::RNG&, cv::Size, int)> make;
};

// GoogleTest finds this overload by the argument's type and prints the name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const cv::Size kSmall(320, 240);
const cv::Size kHd(1280, 720);

// Full-size frames cost minutes under ThreadSanitizer, whose subject here is the
// threads, not the breadth of scenes: such a build runs the small scenes only.
#if defined(__SANITIZE_THREAD__)
constexpr bool kSmallScenesOnly = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The check for __has_feature and its use are on separate lines because a preprocessor that lacks
// it cannot parse the call, even behind a && that is already false.
constexpr bool kSmallScenesOnly = true;
#else
constexpr bool kSmallScenesOnly = false;
#endif
#else
constexpr bool kSmallScenesOnly = false;
#endif

// Every scene, frame by frame; `throughThread` selects those also run through the
// running thread.
std::vector<Case> cases(bool throughThread) {
    // Binds side and pitch, so that a grid fits the signature that Case::make expects.
    auto gridOf = [](int side, int pitch) {
        return [=](cv::RNG& rng, cv::Size size, int frames) {
            return grid(side, pitch, rng, size, frames);
        };
    };
    struct Entry {
        Case c;
        bool thread;
    };
    const std::vector<Entry> all = {
        {{"shapes", kSmall, 12, 128, 4, shapes}, true},
        {{"shapes_3workers", kSmall, 10, 3, 2, shapes}, true},
        {{"text", kSmall, 10, 128, 3, texts}, true},
        {{"text_3workers", kSmall, 4, 3, 1, texts}, false},
        {{"borders", kSmall, 10, 128, 4, borders}, true},
        // Rows that end inside a 16- and a 64-pixel word, and a frame narrower than one.
        {{"borders_odd_size", cv::Size(333, 217), 8, 128, 4, borders}, true},
        {{"shapes_narrow", cv::Size(47, 31), 8, 128, 2, shapes}, false},
        {{"overlaps", kSmall, 10, 128, 4, overlaps}, true},
        {{"panels", kSmall, 10, 128, 3, panels}, true},
        {{"tiny", kSmall, 10, 128, 2, tiny}, false},
        {{"gradients", kSmall, 10, 128, 3, gradients}, true},
        {{"panels_hd", kHd, 3, 128, 1, panels}, false},
        {{"gradients_hd", kHd, 2, 128, 1, gradients}, false},
        {{"more_components_than_workers", kSmall, 4, 128, 1, gridOf(5, 12)}, true},
        {{"grid_3workers", kSmall, 4, 3, 1, gridOf(6, 14)}, false},
        {{"cluttered", kSmall, 6, 128, 2, cluttered}, true},
        {{"calm_after_clutter", cv::Size(96, 72), 128, 128, 1, calmAfterClutter}, true},
        {{"desktop_hd", kHd, 4, 128, 1, desktop}, true},
        {{"shapes_hd", kHd, 3, 128, 1, shapes}, false},
        {{"slots_run_out_hd", kHd, 2, 128, 1, gridOf(4, 10)}, false},
    };
    std::vector<Case> chosen;
    for (const Entry& e : all) {
        if (throughThread && !e.thread) continue;
        // Only entries of exactly the HD size are dropped; the odd, narrow and 96 x 72 ones stay.
        if (kSmallScenesOnly && e.c.size == kHd) continue;
        chosen.push_back(e.c);
    }
    return chosen;
}

std::string rectText(const cv::Rect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
    return s.str();
}

// Empty when equal; otherwise what differs first.
std::string matDifference(const cv::Mat& a, const cv::Mat& b) {
    // Two empty images are equal whatever their types. If only one is empty, the size check below
    // reports it.
    if (a.empty() && b.empty()) return {};
    // Size and type are settled first, because comparing images of different shapes element by
    // element makes OpenCV throw.
    if (a.size() != b.size() || a.type() != b.type()) {
        std::ostringstream s;
        s << "size " << a.cols << "x" << a.rows << " (type " << a.type() << ") vs " << b.cols << "x"
          << b.rows << " (type " << b.type() << ")";
        return s.str();
    }
    cv::Mat diff = a != b;
    // Counting and finding non-zero elements take one channel only. Reshaped, each channel becomes
    // a column of its own, so a 3-channel pixel at x = 5 covers columns 15 to 17.
    if (diff.channels() > 1) diff = diff.reshape(1);
    if (cv::countNonZero(diff) == 0) return {};
    std::vector<cv::Point> where;
    cv::findNonZero(diff, where);
    std::ostringstream s;
    s << cv::countNonZero(diff) << " pixels, first at (" << where[0].x << ", " << where[0].y
      << "): " << int(a.at<uchar>(where[0])) << " vs " << int(b.at<uchar>(where[0]));
    return s.str();
}

template <typename T>
std::string valueDifference(const T& a, const T& b) {
    if (a == b) return {};
    std::ostringstream s;
    // The stream prints six significant digits by default, so two values that differ further on
    // look alike in the message. The text is still not empty and so still counts as a difference.
    s << a << " vs " << b;
    return s.str();
}

std::string vectorDifference(const std::vector<int>& a, const std::vector<int>& b) {
    if (a == b) return {};
    std::ostringstream s;
    // The lengths are given even when they agree. If one list is the beginning of the other, they
    // are all that is reported.
    s << a.size() << " samples vs " << b.size();
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) {
            s << ", first at " << i << ": " << a[i] << " vs " << b[i];
            break;
        }
    return s.str();
}

// The first differing field of two candidates, "" when they are the same. Scores may
// differ in the order of their additions only.
std::string candidateDifference(const TContour& p, const TContour& r) {
    // All fields are compared up front and the first difference in this order is reported, so what
    // was found for the label comes before the final box, class and score. A NaN score fails the
    // tolerance and is not equal to itself, so it shows as a difference even when both sides have
    // it.
    const std::pair<const char*, std::string> fields[] = {
        {"labelRect",
         p.labelRect == r.labelRect ? "" : rectText(p.labelRect) + " vs " + rectText(r.labelRect)},
        {"labelMask", matDifference(p.labelMask, r.labelMask)},
        {"innerSamples", vectorDifference(p.innerSamples, r.innerSamples)},
        {"outerSamples", vectorDifference(p.outerSamples, r.outerSamples)},
        {"done", valueDifference(p.done, r.done)},
        {"valid", valueDifference(p.valid, r.valid)},
        {"rect", p.rect == r.rect ? "" : rectText(p.rect) + " vs " + rectText(r.rect)},
        {"binImage", matDifference(p.binImage, r.binImage)},
        {"classNo", valueDifference(p.classNo, r.classNo)},
        {"score", std::abs(p.score - r.score) <= 1e-12 ? "" : valueDifference(p.score, r.score)},
        {"age", valueDifference(p.age, r.age)},
    };
    for (const auto& [name, diff] : fields)
        if (!diff.empty()) return std::string(name) + ": " + diff;
    return {};
}

// Walks both maps in step, relying on their ascending slot numbers.
std::string mapDifference(const ContourMap& production, const ContourMap& reference) {
    auto p = production.begin();
    auto r = reference.begin();
    for (; p != production.end() && r != reference.end(); ++p, ++r) {
        if (p->first != r->first) {
            // As both run upwards, the smaller number is the one the other map lacks. With slots
            // 1, 3 against 1, 2, 3 the second step compares 3 with 2 and reports slot 2 as only in
            // the reference.
            const int missing = std::min(p->first, r->first);
            return "slot " + std::to_string(missing) + " only in the " +
                   (p->first < r->first ? "production" : "reference") + " map";
        }
        const std::string d = candidateDifference(p->second, r->second);
        if (!d.empty()) return "slot " + std::to_string(p->first) + ", " + d;
    }
    // The loop ends when either map does, so at most one of them has entries left, and its next
    // slot has no partner.
    if (p != production.end())
        return "slot " + std::to_string(p->first) + " only in the production map";
    if (r != reference.end())
        return "slot " + std::to_string(r->first) + " only in the reference map";
    return {};
}

cv::Mat exampleMask(int k, int e) {
    // The three examples of a class differ in image width (80, 90 and 100) and slightly in the
    // drawn shape or its position, so a class is not taught the same picture three times.
    cv::Mat m = cv::Mat::zeros(60, 80 + 10 * e, CV_8U);
    // Odd classes are ellipses turned by 18 degrees per class number, even ones upright rectangles
    // that get wider and lower: 20 x 40 for class 0, 60 x 24 for class 8.
    if (k % 2)
        cv::ellipse(m, {m.cols / 2, 30}, {m.cols / 3, 10 + k + e}, 18.0 * k, 0, 360, 255,
                    cv::FILLED);
    else
        cv::rectangle(m, cv::Rect(10 + k, 5 + e, 20 + 5 * k, 40 - 2 * k), 255, cv::FILLED);
    return m;
}

// Ten classes learned from three drawn examples each; the class map points at them.
MRVN::typLearnDataSet tenClasses() {
    MRVN::typLearnDataSet dataSet;
    dataSet.minimumProbability = 0.6;
    dataSet.classes.resize(10);
    for (int k = 0; k < 10; ++k)
        testsupport::TeachClass(k, {exampleMask(k, 0), exampleMask(k, 1), exampleMask(k, 2)});
    MRVN::MakeSPClassMap(dataSet);
    return dataSet;
}

}  // namespace

class SegmentEquivalence : public SegmentTest, public ::testing::WithParamInterface<Case> {};
// A fixture type of its own lets the test through the running thread be instantiated with a
// different selection of cases.
class ThreadEquivalence : public SegmentEquivalence {};

TEST_P(SegmentEquivalence, SameCandidatesFrameByFrame) {
    const Case& c = GetParam();
    MRVN::typLearnDataSet dataSet = tenClasses();
    TBackGroundImage labeller;

    for (int seed = 0; seed < c.seeds; ++seed) {
        // Each seed gets a new thread object and a new reference, so neither the candidate cache
        // nor the smoothing history carries over from one scene to the next.
        auto th = makeThread(
            [&](MRVN::typInputSetting& s) { s.maxObjDetectThread = c.maxObjDetectThread; });
        MRVN::typInputSetting setting;
        MRVN::loadInputSetting(setting);
        // Makes sure that the override reached the stored settings, from which the reference is
        // built; otherwise the two sides could run with different worker limits.
        ASSERT_EQ(setting.maxObjDetectThread, c.maxObjDetectThread);
        ReferenceSegmenter reference(setting);

        // Each seed starts the generator elsewhere, yet the same way in each run, so the scene and
        // frame named in a failure can be produced again.
        cv::RNG rng(0x5e6d0000u + static_cast<unsigned>(seed) * 7919u);
        const Scene scene = c.make(rng, c.size, c.frames);
        int productionLevel = 0;
        int referenceLevel = 0;
        int levelSeen = 0;
        int objects = 0;
        int reused = 0;
        for (int t = 0; t < c.frames; ++t) {
            const std::string where = std::string("scene ") + c.name + " seed " +
                                      std::to_string(seed) + " frame " + std::to_string(t);
            const cv::Mat grey = scene.frame(t, c.size);
            cv::Mat productionEdges;
            // The level found on the previous frame sets the smoothing of this one. Both sides
            // start from one edge image, which is fair as long as their levels agree; that is
            // asserted after each step.
            reference.prepareEdges(grey, productionLevel, productionEdges);
            // Both steps change the edge image, and the results are compared below, so each needs
            // its own pixels.
            cv::Mat referenceEdges = productionEdges.clone();

            // The maps are new for each frame. What one frame passes to the next is held in the
            // thread object, the reference and the two levels, so the test stops at the first
            // mismatch: later ones could merely follow from it.
            ContourMap production;
            ContourMap expected;
            ASSERT_TRUE(
                th->nsThreshold(grey, cv::Mat(), productionEdges, production, productionLevel))
                << where;
            // The reference works on its own copy; the production path must leave the
            // grey image as it found it.
            const cv::Mat referenceGrey = scene.frame(t, c.size);
            ASSERT_TRUE(reference.segment(referenceGrey, referenceEdges, expected, referenceLevel))
                << where;
            const std::string greyDiff = matDifference(grey, referenceGrey);
            ASSERT_TRUE(greyDiff.empty())
                << where << ": grey image changed by the step: " << greyDiff;
            ASSERT_EQ(productionLevel, referenceLevel) << where << ": medianLevel";
            levelSeen = std::max(levelSeen, productionLevel);
            const std::string edgeDiff = matDifference(productionEdges, referenceEdges);
            ASSERT_TRUE(edgeDiff.empty()) << where << ": edge image after the step: " << edgeDiff;
            const std::string segmentDiff = mapDifference(production, expected);
            ASSERT_TRUE(segmentDiff.empty()) << where << ", after segmentation: " << segmentDiff;

            // The maps have just been found equal, so counting in the expected one speaks for
            // both.
            for (const auto& [slot, k] : expected) {
                objects += k.valid ? 1 : 0;
                reused += k.age > 0 ? 1 : 0;  // copied from the cache (stored ones have age 0)
            }
            // Labelling writes into the maps, so it comes after the comparison of the plain
            // segmentation; a failure then shows which of the two stages went wrong.
            labeller.SetDetectionClass(dataSet, production);
            referenceDetectionClass(dataSet, expected);
            const std::string labelDiff = mapDifference(production, expected);
            ASSERT_TRUE(labelDiff.empty()) << where << ", after labelling: " << labelDiff;
        }
        th->end();
        // The scene did what it is here for.
        EXPECT_GT(objects, 0) << c.name << " seed " << seed << ": no object at all";
        // Shorter scenes are exempt from this check.
        if (c.frames >= 10) {
            EXPECT_GT(reused, 0) << c.name << " seed " << seed << ": the cache never served";
        }
        // Matches both "cluttered" and "calm_after_clutter".
        if (std::string(c.name).find("clutter") != std::string::npos) {
            EXPECT_GT(levelSeen, 0) << c.name << ": the smoothing never rose";
        }
        if (std::string(c.name) == "calm_after_clutter") {
            // After the loop productionLevel is that of the last frame, while levelSeen is the
            // highest of all frames.
            EXPECT_LT(productionLevel, levelSeen) << "the smoothing never fell";
        }
    }
}

// The same through the running thread: colour frames queued, the body converting,
// smoothing and segmenting them, the maps collected from the result store. The maps are
// compared only after the last frame was segmented, so a map that still shared pixels
// with the thread's working buffers would show it.
TEST_P(ThreadEquivalence, SameCandidatesThroughTheRunningThread) {
    const Case& c = GetParam();
    MRVN::typLearnDataSet dataSet = tenClasses();
    TBackGroundImage labeller;

    auto th =
        makeThread([&](MRVN::typInputSetting& s) { s.maxObjDetectThread = c.maxObjDetectThread; });
    MRVN::typInputSetting setting;
    MRVN::loadInputSetting(setting);
    ReferenceSegmenter reference(setting);
    // The same start value as seed 0 of the frame-by-frame test, so both tests see the same scene
    // for a case.
    cv::RNG rng(0x5e6d0000u);
    const Scene scene = c.make(rng, c.size, c.frames);

    // All frames are rendered before the thread starts and kept to the end, because the reference
    // works through them again afterwards.
    std::vector<cv::Mat> colour;
    for (int t = 0; t < c.frames; ++t) {
        colour.emplace_back();
        cv::cvtColor(scene.frame(t, c.size), colour.back(), cv::COLOR_GRAY2BGR);
    }
    // Results are collected as they come; at most 16 frames are queued at a time, well
    // within the queue's bound.
    std::map<int, ContourMap> collected;
    // Takes finished maps until atLeast of them are held or a minute has passed. It reports
    // nothing itself: a timeout shows up later, in the check of the number collected.
    auto collect = [&](size_t atLeast) {
        testsupport::waitUntil(
            [&] {
                int frameNo = -1;
                cv::Mat frame;
                std::unique_ptr<ContourMap> contours;
                // The count is tested first, so no result is taken beyond the number asked for;
                // with 0 it returns at once.
                while (collected.size() < atLeast && th->getResult(frameNo, frame, contours)) {
                    // Stored by frame number, so the order of arrival does not matter. A result
                    // without a map is deleted but not counted, and the final count would then
                    // fall short.
                    if (contours) collected[frameNo] = std::move(*contours);
                    th->deleteResult(frameNo);
                }
                return collected.size() >= atLeast;
            },
            std::chrono::minutes(1));
    };
    th->Start();
    for (int t = 0; t < c.frames; ++t) {
        // Nothing is awaited for the first 17 frames; before frame 20 is added, for example, at
        // least 4 maps must be in.
        collect(static_cast<size_t>(std::max(0, t - 16)));
        ASSERT_TRUE(th->addFrame(t, colour[static_cast<size_t>(t)])) << "frame " << t;
    }
    collect(static_cast<size_t>(c.frames));
    EXPECT_TRUE(th->end());
    ASSERT_EQ(collected.size(), static_cast<size_t>(c.frames));

    // The thread's own level is not read here. If it differed from this one, the smoothing of the
    // next frame would differ, which can only show through the maps.
    int level = 0;
    for (int t = 0; t < c.frames; ++t) {
        const std::string where =
            std::string("scene ") + c.name + " (thread) frame " + std::to_string(t);
        cv::Mat grey;
        cv::Mat edges;
        // The reference takes its grey image from the same colour frame the thread was given, so
        // both start from the same conversion.
        cv::cvtColor(colour[static_cast<size_t>(t)], grey, cv::COLOR_BGR2GRAY);
        reference.prepareEdges(grey, level, edges);
        ContourMap expected;
        reference.segment(grey, edges, expected, level);
        ContourMap& production = collected[t];
        const std::string segmentDiff = mapDifference(production, expected);
        ASSERT_TRUE(segmentDiff.empty()) << where << ", after segmentation: " << segmentDiff;
        labeller.SetDetectionClass(dataSet, production);
        referenceDetectionClass(dataSet, expected);
        const std::string labelDiff = mapDifference(production, expected);
        ASSERT_TRUE(labelDiff.empty()) << where << ", after labelling: " << labelDiff;
    }
}

// GoogleTest accepts only letters, digits and underscores here and needs the names to be unique
// within a suite, so a new entry in cases() must keep to both.
std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Scenes, SegmentEquivalence, ::testing::ValuesIn(cases(false)), caseName);
INSTANTIATE_TEST_SUITE_P(Scenes, ThreadEquivalence, ::testing::ValuesIn(cases(true)), caseName);
