/*
 * Paints labelled desktop scenes for icon recognition: it loads icon pictures from a theme folder,
 * draws a backdrop with an optional bar, a window and words, then scatters icons over it and
 * records where they landed. The drawing steps share one random generator seeded from purpose,
 * kind and index, so adding, removing or reordering a draw changes the rest of that scene. They
 * also share a layout, in which painted areas are entered, and the image itself, from which ink
 * colours are measured. Later steps therefore depend on what earlier ones have painted.
 */
#include "iconset/IconSet.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "iconset/SceneParts.h"

namespace fs = std::filesystem;

namespace iconset {

namespace {

// Chosen for shapes that differ clearly and that segmentation finds reliably on
// all three backgrounds (docs/TESTSET.md lists the icons tried and left out).
const std::vector<IconClass> kClasses = {
    {"Magnifier", "preferences-system-search-symbolic", Style::Glyph},
    {"Bell", "preferences-system-notifications-symbolic", Style::Glyph},
    {"Speaker", "multimedia-volume-control-symbolic", Style::Glyph},
    {"Hand", "preferences-system-privacy-symbolic", Style::Glyph},
    {"Flag", "preferences-desktop-locale-symbolic", Style::Glyph},
    {"Share", "preferences-system-sharing-symbolic", Style::Glyph},
    {"Exit", "system-log-out", Style::Colour},
    {"Star", "starred", Style::Colour},
};

}  // namespace

namespace parts {

// The theme's context folders, searched in this order for an icon name.
const char* const kContexts[kContextCount] = {"legacy",  "places", "devices", "mimetypes", "status",
                                              "actions", "apps",   "emblems", "categories"};

// Validation gets the test palette; only training has colours of its own. No entry of a training
// list occurs in the matching test list, so training scenes do not show the test grounds or inks.
// The palettes are static, so the returned reference stays valid.
const Palette& paletteFor(Purpose purpose) {
    static const Palette test = {
        {{244, 245, 246}, {255, 255, 255}, {242, 240, 236}, {235, 244, 250}, {228, 236, 232}},
        {{36, 36, 36}, {48, 48, 48}, {54, 52, 46}, {30, 40, 60}, {40, 20, 30}},
        {{{240, 220, 200}, {140, 80, 30}},
         {{60, 140, 230}, {90, 40, 120}},
         {{180, 170, 60}, {60, 50, 20}},
         {{230, 230, 230}, {110, 110, 110}},
         {{170, 220, 150}, {40, 90, 40}}},
        {{54, 52, 46}, {40, 40, 40}, {40, 60, 80}},
        {{244, 244, 244}, {220, 220, 220}, {220, 240, 255}},
    };
    static const Palette train = {
        {{222, 222, 222}, {255, 250, 245}, {250, 232, 240}, {245, 245, 225}},
        {{20, 20, 20}, {40, 50, 70}, {30, 60, 40}, {66, 66, 66}},
        {{{170, 200, 250}, {20, 40, 90}},
         {{250, 230, 200}, {160, 90, 40}},
         {{240, 210, 210}, {60, 30, 80}},
         {{200, 200, 200}, {60, 60, 60}}},
        {{30, 30, 30}, {90, 60, 60}},
        {{250, 250, 250}, {230, 220, 200}},
    };
    return purpose == Purpose::Train ? train : test;
}

// The values must differ between purposes, because makeScene builds its generator seed from them
// and equal values would give two sets the same random sequence.
uint64_t seedOf(Purpose purpose) {
    switch (purpose) {
        case Purpose::Test:
            return 7001;
        case Purpose::Validation:
            return 7002;
        case Purpose::Train:
            return 7003;
    }
    // Reached only by a value that is none of the enumerators.
    return 0;
}

// The channels are in BGR order, so the blue weight comes first. The weights add up to 1000, which
// keeps the result within 0 to 255; the division drops the fraction.
int luma(const Bgr& c) { return (114 * c[0] + 587 * c[1] + 299 * c[2]) / 1000; }

cv::Scalar scalar(const Bgr& c) { return cv::Scalar(c[0], c[1], c[2]); }

// A linear gradient from one colour to the other along a direction: 0 top to
// bottom, 1 left to right, 2 top left to bottom right.
cv::Mat gradient(cv::Size size, const Bgr& from, const Bgr& to, int direction) {
    cv::Mat out(size, CV_8UC3);
    // The divisor is the largest position along the direction, so the last pixel gets exactly the
    // second colour. On the diagonal that is (width - 1) + (height - 1). The picture must be at
    // least 2 pixels long in that direction, or the divisor is 0.
    const double span = direction == 0   ? size.height - 1
                        : direction == 1 ? size.width - 1
                                         : size.width + size.height - 2;
    for (int y = 0; y < size.height; ++y) {
        auto* row = out.ptr<Bgr>(y);
        for (int x = 0; x < size.width; ++x) {
            const double pos = direction == 0 ? y : direction == 1 ? x : x + y;
            const double t = pos / span;
            for (int k = 0; k < 3; ++k)
                row[x][k] = cv::saturate_cast<uchar>(from[k] * (1 - t) + to[k] * t);
        }
    }
    return out;
}

// Handles the three plain kinds only. The held-out kinds yield an empty matrix, so a caller that
// wants one of those must make its ground elsewhere.
cv::Mat background(Purpose purpose, Background kind, sample::Rng& rng) {
    const Palette& palette = paletteFor(purpose);
    const cv::Size size(kSceneWidth, kSceneHeight);
    switch (kind) {
        case Background::FlatLight:
            return cv::Mat(size, CV_8UC3, scalar(pick(rng, palette.light)));
        case Background::FlatDark:
            return cv::Mat(size, CV_8UC3, scalar(pick(rng, palette.dark)));
        case Background::Gradient: {
            // A copy, so that swapping the ends leaves the shared palette unchanged.
            auto pair = pick(rng, palette.gradients);
            if (rng.range(0, 1)) std::swap(pair.first, pair.second);
            return gradient(size, pair.first, pair.second, rng.range(0, 2));
        }
        case Background::Wallpaper:
        case Background::Busy:
        case Background::Windows:
            break;
    }
    return {};
}

// Mean colour of a region of the scene, the ground an icon or a word stands on.
Bgr groundOf(const cv::Mat& image, const cv::Rect& box) {
    // The box is cut to the image because taking a region that reaches outside a matrix throws.
    // Measure before drawing into the box, or the new ink becomes part of the mean.
    const cv::Scalar m = cv::mean(image(box & cv::Rect(0, 0, image.cols, image.rows)));
    return Bgr(cv::saturate_cast<uchar>(m[0]), cv::saturate_cast<uchar>(m[1]),
               cv::saturate_cast<uchar>(m[2]));
}

// Picks ink that contrasts with the ground: a brightness of 128 or more counts as light. For
// example, the ground {60, 140, 230} has luma 157790 / 1000 = 157 and so gets a dark ink.
Bgr inkFor(const Palette& palette, const Bgr& ground, sample::Rng& rng) {
    return luma(ground) >= 128 ? pick(rng, palette.darkInk) : pick(rng, palette.lightInk);
}

// drawWord and drawWindow index these three tables with literal ranges (0 to 11, 0 to 5 and 0 to
// 5). An entry added here is not drawn until its range is widened, and a removed one needs a
// narrower range.
const char* const kWords[kWordCount] = {
    "Documents",      "Downloads", "Project notes",    "Budget 2023", "Untitled",   "report.odt",
    "Holiday photos", "Music",     "Meeting at 10:30", "Read me",     "backup.tar", "Screenshots"};
const char* const kTitles[kTitleCount] = {"Files",    "Text Editor", "Settings",
                                          "Terminal", "Calendar",    "Notes - Untitled"};
const char* const kLines[kLineCount] = {"Open the folder to see", "the latest changes.",
                                        "Saved 3 minutes ago",    "$ make -j2 && ./run",
                                        "Total: 42 items",        "Next meeting: Monday"};

// Box around a text whose baseline starts at origin, with a margin of about a pixel. It reaches
// above the origin, so its y is smaller than origin.y: with a text height of 12 and a baseline of
// 5, an origin of (0, 0) gives y = -13 and height 19.
cv::Rect textBox(const std::string& text, cv::Point origin, int font, double scale, int thickness) {
    int baseline = 0;
    const cv::Size size = cv::getTextSize(text, font, scale, thickness, &baseline);
    return cv::Rect(origin.x, origin.y - size.height - 1, size.width + 1,
                    size.height + baseline + 2);
}

// Font and thickness are fixed here; a caller that measures with textBox must pass the same two,
// or the box will not match the drawn text.
void drawText(cv::Mat& image, const std::string& text, cv::Point origin, double scale,
              const Bgr& colour) {
    cv::putText(image, text, origin, cv::FONT_HERSHEY_SIMPLEX, scale, scalar(colour), 1,
                cv::LINE_AA);
}

// A panel along the top or bottom edge with a label and a clock.
void drawBar(cv::Mat& image, Layout& layout, sample::Rng& rng, bool top) {
    const int height = rng.range(24, 30);
    const cv::Rect bar(0, top ? 0 : kSceneHeight - height, kSceneWidth, height);
    const Bgr fill = top ? Bgr(24, 24, 24)
                         : Bgr(cv::saturate_cast<uchar>(rng.range(40, 70)),
                               cv::saturate_cast<uchar>(rng.range(40, 60)), 40);
    image(bar).setTo(scalar(fill));
    const Bgr ink(235, 235, 235);
    const int baseY = bar.y + height / 2 + 5;
    drawText(image, top ? "Activities" : "Menu", {10, baseY}, 0.45, ink);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", rng.range(0, 23), rng.range(0, 59));
    drawText(image, clock, {top ? kSceneWidth / 2 - 20 : kSceneWidth - 60, baseY}, 0.45, ink);
    // The bar is drawn without asking the layout for a place, which works because makeScene draws
    // it first, while the layout is still empty.
    layout.take(bar);
}

// An application window: frame, header bar with title and close cross, and a
// few lines of text; light or dark style.
void drawWindow(cv::Mat& image, Layout& layout, sample::Rng& rng) {
    const cv::Size size(rng.range(240, 340), rng.range(140, 220));
    cv::Point at;
    // Without a free place the window is left out, but its two size draws are already spent.
    if (!layout.place(rng, size, &at)) return;
    const cv::Rect window(at, size);
    const bool dark = rng.range(0, 2) == 0;
    const Bgr body = dark ? Bgr(48, 48, 48) : Bgr(250, 250, 250);
    const Bgr header = dark ? Bgr(36, 36, 36) : Bgr(235, 235, 235);
    const Bgr border = dark ? Bgr(16, 16, 16) : Bgr(200, 200, 200);
    const Bgr ink = dark ? Bgr(230, 230, 230) : Bgr(40, 40, 40);
    image(window).setTo(scalar(body));
    const int headerHeight = 30;
    image(cv::Rect(window.x, window.y, window.width, headerHeight)).setTo(scalar(header));
    // Drawn after body and header, since their fills would otherwise cover the frame.
    cv::rectangle(image, window, scalar(border), 1);
    const std::string title = kTitles[rng.range(0, 5)];
    drawText(image, title, {window.x + 12, window.y + 20}, 0.45, ink);
    const cv::Point cross(window.x + window.width - 20, window.y + 15);
    cv::line(image, cross + cv::Point(-4, -4), cross + cv::Point(4, 4), scalar(ink), 1,
             cv::LINE_AA);
    cv::line(image, cross + cv::Point(-4, 4), cross + cv::Point(4, -4), scalar(ink), 1,
             cv::LINE_AA);
    // The baselines lie 56, 80 and 104 pixels below the window's top, so three lines fit even the
    // lowest window of 140 pixels.
    const int lines = rng.range(1, 3);
    for (int i = 0; i < lines; ++i)
        drawText(image, kLines[rng.range(0, 5)], {window.x + 12, window.y + 56 + 24 * i}, 0.42,
                 ink);
    layout.take(window);
}

// A loose word on the desktop.
void drawWord(cv::Mat& image, Layout& layout, sample::Rng& rng, const Palette& palette) {
    const std::string word = kWords[rng.range(0, 11)];
    const double scale = rng.real(0.45, 0.7);
    // Measured at origin (0, 0), so the box's corner is the offset from baseline to box.
    // Subtracting it below turns the placed corner back into a baseline: with box.y = -13, a box
    // placed at y = 100 has its text at y = 113.
    const cv::Rect box = textBox(word, {0, 0}, cv::FONT_HERSHEY_SIMPLEX, scale, 1);
    cv::Point at;
    if (!layout.place(rng, box.size(), &at)) return;
    const cv::Rect placed(at, box.size());
    const Bgr ink = inkFor(palette, groundOf(image, placed), rng);
    drawText(image, word, {at.x - box.x, at.y - box.y}, scale, ink);
    layout.take(placed);
}

// Resamples a BGRA picture with premultiplied alpha, so that the colour of fully
// transparent pixels does not bleed into the edge.
cv::Mat resizeBgra(const cv::Mat& bgra, cv::Size size) {
    // A clone even when nothing needs scaling, because makeScene recolours the result in place and
    // must not alter the theme's picture.
    if (bgra.size() == size) return bgra.clone();
    cv::Mat f;
    // Floats keep precision through multiplying, scaling and dividing. Example: averaging an
    // opaque white pixel with a transparent black one gives colour 0.5 and alpha 0.5, and dividing
    // restores white; without the weighting the edge would turn grey.
    bgra.convertTo(f, CV_32FC4, 1.0 / 255.0);
    for (int y = 0; y < f.rows; ++y) {
        auto* row = f.ptr<cv::Vec4f>(y);
        for (int x = 0; x < f.cols; ++x)
            for (int k = 0; k < 3; ++k) row[x][k] *= row[x][3];
    }
    cv::Mat scaled;
    // Decided by width alone, which suits the square sizes iconAt asks for. Area averaging takes
    // in every source pixel when shrinking, while linear interpolation serves enlarging.
    const bool shrink = size.width < bgra.cols;
    cv::resize(f, scaled, size, 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LINEAR);
    for (int y = 0; y < scaled.rows; ++y) {
        auto* row = scaled.ptr<cv::Vec4f>(y);
        for (int x = 0; x < scaled.cols; ++x) {
            const float a = row[x][3];
            // Back to straight alpha, which composite expects. Fully transparent pixels become
            // black instead of dividing by 0, and the limit of 1 catches rounding overshoot.
            for (int k = 0; k < 3; ++k) row[x][k] = a > 0 ? std::min(1.0f, row[x][k] / a) : 0.0f;
        }
    }
    cv::Mat out;
    scaled.convertTo(out, CV_8UC4, 255.0);
    return out;
}

// Alpha-composites the icon onto the scene with its top left corner at `at`.
void composite(cv::Mat& scene, const cv::Mat& bgra, cv::Point at) {
    // There is no clipping: the whole picture must lie inside the scene, or the row pointers run
    // outside it.
    for (int y = 0; y < bgra.rows; ++y) {
        const auto* src = bgra.ptr<cv::Vec4b>(y);
        auto* dst = scene.ptr<Bgr>(at.y + y) + at.x;
        for (int x = 0; x < bgra.cols; ++x) {
            const int a = src[x][3];
            if (a == 0) continue;
            // Adding 127 before dividing by 255 rounds to the nearest value. With source 200,
            // ground 100 and alpha 128 the sum is 25600 + 12700 + 127 = 38427, which gives 150;
            // alpha 255 gives exactly the source.
            for (int k = 0; k < 3; ++k)
                dst[x][k] = static_cast<uchar>((src[x][k] * a + dst[x][k] * (255 - a) + 127) / 255);
        }
    }
}

// Alpha stays as it is, so the icon keeps its shape and soft edges and only its colour changes.
void recolour(cv::Mat& bgra, const Bgr& colour) {
    for (int y = 0; y < bgra.rows; ++y) {
        auto* row = bgra.ptr<cv::Vec4b>(y);
        for (int x = 0; x < bgra.cols; ++x)
            for (int k = 0; k < 3; ++k) row[x][k] = colour[k];
    }
}
// Test and validation icons are used at the size of their rendering, 48 or 64, so they need
// scaling only when the theme lacks that size.
IconSize iconSize(Purpose purpose, sample::Rng& rng) {
    if (purpose != Purpose::Train) {
        const int size = rng.range(0, 1) ? 64 : 48;
        return {size, size};
    }
    const int base = rng.range(0, 1) ? 48 : 32;
    // Training icons are stretched away from their rendering: 32 becomes 26 to 42 pixels and 48
    // becomes 38 to 62.
    return {base, static_cast<int>(std::lround(base * rng.real(0.8, 1.3)))};
}

// The theme's rendering of a size: the exact size, else the nearest larger, else
// the largest smaller.
const cv::Mat& sourceFor(const IconTheme& theme, int classNo, int size) {
    // The two scans rely on sizes() being in ascending order. If a theme has only 32 and 96, a
    // request for 48 gets 96; if it has only 24 and 32, it gets 32. The reference points into the
    // theme, which must outlive it.
    if (!theme.rendering(classNo, size).empty()) return theme.rendering(classNo, size);
    const auto& sizes = IconTheme::sizes();
    for (int s : sizes)
        if (s > size && !theme.rendering(classNo, s).empty()) return theme.rendering(classNo, s);
    for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
        if (!theme.rendering(classNo, *it).empty()) return theme.rendering(classNo, *it);
    // The constructor rejects a class without renderings, so for a theme it has accepted one of
    // the lookups above succeeds.
    throw std::runtime_error(std::string("no rendering of the icon ") +
                             kClasses.at(static_cast<std::size_t>(classNo - 1)).icon);
}

}  // namespace parts

const std::vector<IconClass>& iconClasses() { return kClasses; }

// Keep the list ascending for sourceFor. makeScene asks for 32, 48 and 64; for it, 24 and 96 serve
// only as substitutes.
const std::vector<int>& IconTheme::sizes() {
    static const std::vector<int> list = {24, 32, 48, 64, 96};
    return list;
}

// Fills the classes in the order of kClasses, which is what makes classNo - 1 the right index. A
// missing size is skipped, but a file that exists and cannot be used stops the loading with an
// exception.
IconTheme::IconTheme(const std::string& themeDir) {
    for (const IconClass& cls : kClasses) {
        std::vector<Entry> entries;
        const std::string fileName =
            std::string(cls.icon) + (cls.style == Style::Glyph ? ".symbolic.png" : ".png");
        for (int size : sizes()) {
            const fs::path folder =
                fs::path(themeDir) / (std::to_string(size) + "x" + std::to_string(size));
            // The first context that has the file wins, so the order of the folders matters when a
            // name occurs in several. For the Magnifier at 48, the first path tried is
            // 48x48/legacy/preferences-system-search-symbolic.symbolic.png.
            for (const char* context : parts::kContexts) {
                const fs::path path = folder / context / fileName;
                if (!fs::is_regular_file(path)) continue;
                // IMREAD_UNCHANGED keeps the alpha channel, which the default mode would drop. A
                // failed read shows as an empty matrix.
                cv::Mat image = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
                if (image.empty() || image.depth() != CV_8U || image.channels() != 4)
                    throw std::runtime_error("cannot read the icon " + path.string() +
                                             " as an 8-bit picture with alpha");
                entries.push_back({size, image});
                break;
            }
        }
        if (entries.empty())
            throw std::runtime_error("the theme in " + themeDir + " has no icon " + fileName);
        classes.push_back(std::move(entries));
    }
}

// Class numbers start at 1; 0 or a number past the last class makes at() throw std::out_of_range.
// A missing size returns a static empty matrix, so the reference is valid in that case too.
const cv::Mat& IconTheme::rendering(int classNo, int size) const {
    static const cv::Mat none;
    for (const Entry& e : classes.at(static_cast<std::size_t>(classNo - 1)))
        if (e.size == size) return e.image;
    return none;
}

// For the held-out kinds these names also form the scene folders, so changing one changes where
// those scenes are kept.
const char* backgroundName(Background kind) {
    switch (kind) {
        case Background::FlatLight:
            return "flat-light";
        case Background::FlatDark:
            return "flat-dark";
        case Background::Gradient:
            return "gradient";
        case Background::Wallpaper:
            return "wallpaper";
        case Background::Busy:
            return "busy";
        case Background::Windows:
            return "windows";
    }
    return "";
}

// The index must not be negative. Index 7 gives 7 % 3 = 1, a FlatDark scene; the 24 validation
// scenes thus hold 8 of each kind and the 30 training scenes 10.
Background sceneKind(Purpose purpose, int index, Background testKind) {
    if (purpose == Purpose::Test) return testKind;
    return kBackgrounds[index % 3];
}

// The result owns its pixels, so callers may change it without touching the theme.
cv::Mat iconAt(const IconTheme& theme, int classNo, int rendering, int pixels) {
    using namespace parts;
    const cv::Mat& source = sourceFor(theme, classNo, rendering);
    return resizeBgra(source, cv::Size(pixels, pixels));
}

// Even an alpha of 1 counts as visible, so faint edge pixels widen the box. Visible columns 3 to
// 60 give x = 3 and width 58.
cv::Rect opaqueBox(const cv::Mat& bgra) {
    cv::Mat alpha;
    cv::extractChannel(bgra, alpha, 3);
    std::vector<cv::Point> points;
    cv::findNonZero(alpha, points);
    return points.empty() ? cv::Rect() : cv::boundingRect(points);
}

Scene makeScene(const IconTheme& theme, Purpose purpose, int index, Background kind) {
    using namespace parts;
    // Must come before seeding, because the resolved kind is part of the seed.
    kind = sceneKind(purpose, index, kind);
    // The factors keep the seeds of different scenes apart as long as the index stays below 1009.
    // Test scene 3 on a Gradient (kind 2) gets 7001 * 1000003 + 2018 + 3 = 7001023024.
    sample::Rng rng(seedOf(purpose) * 1000003ULL + static_cast<uint64_t>(kind) * 1009ULL +
                    static_cast<uint64_t>(index));
    const Palette& palette = paletteFor(purpose);
    Scene scene;
    scene.kind = kind;
    scene.image = background(purpose, kind, rng);

    Layout layout;
    // 0 means no bar, 1 a top bar and 2 a bottom bar. The window below is attempted for three of
    // four equally likely draws.
    const int bar = rng.range(0, 2);
    if (bar > 0) drawBar(scene.image, layout, rng, bar == 1);
    if (rng.range(0, 3) > 0) drawWindow(scene.image, layout, rng);
    const int words = rng.range(1, 3);
    for (int i = 0; i < words; ++i) drawWord(scene.image, layout, rng, palette);

    // An upper limit rather than the final number: icons that find no place are dropped without
    // another try, so scene.icons can be shorter.
    const int count = rng.range(8, 15);
    const int classCount = static_cast<int>(kClasses.size());
    for (int i = 0; i < count; ++i) {
        const int classNo = rng.range(1, classCount);
        const IconSize size = iconSize(purpose, rng);
        cv::Mat icon = iconAt(theme, classNo, size.rendering, size.pixels);
        // Taken after scaling, because resampling can move the edge of the visible pixels.
        const cv::Rect visible = opaqueBox(icon);
        if (visible.empty()) continue;
        cv::Point at;
        if (!layout.place(rng, visible.size(), &at)) continue;
        const cv::Rect box(at, visible.size());
        // The ink is chosen before the icon is blended in, from the ground it will cover. Colour
        // icons skip this and so use up no random draw for ink.
        if (kClasses[static_cast<std::size_t>(classNo - 1)].style == Style::Glyph)
            recolour(icon, inkFor(palette, groundOf(scene.image, box), rng));
        // Only the visible part is pasted, so the recorded box fits it exactly. A visible part of
        // 40 x 44 at (4, 2) in the icon, placed at (100, 200), is labelled (100, 200, 40, 44).
        composite(scene.image, icon(visible), at);
        layout.take(box);
        scene.icons.push_back({classNo, box});
    }
    return scene;
}

}  // namespace iconset
