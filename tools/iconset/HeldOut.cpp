/*
 * Draws labelled icon scenes on three kinds of ground: wallpapers, grounds crowded with
 * distractors, and overlapping application windows. makeHeldOutScene seeds one generator from
 * kind, purpose and index and hands it through a scene builder and its helpers, so an added,
 * removed or moved random draw changes the rest of the scene. A builder paints its ground first
 * and then lets placeIcons put icons at free places, with a shared Layout recording what is taken.
 * Busy scenes add their distractors after the icons, and window scenes also keep a map telling
 * which ground each pixel belongs to.
 */
#include "iconset/HeldOut.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "iconset/SceneParts.h"

namespace fs = std::filesystem;

namespace iconset {

using namespace parts;

namespace {

// Each held-out kind has its own sequence, apart from the test, validation and
// training scenes'; its validation scenes have another one again (8101 to 8103).
uint64_t heldOutSeed(Background kind, Purpose purpose) {
    // Moves the whole sequence by 1000, so Wallpaper uses 7101 for test scenes and 8101 for
    // validation scenes. The default branch serves kinds that makeHeldOutScene rejects after
    // seeding.
    const uint64_t validation = purpose == Purpose::Validation ? 1000 : 0;
    switch (kind) {
        case Background::Wallpaper:
            return 7101 + validation;
        case Background::Busy:
            return 7102 + validation;
        case Background::Windows:
            return 7103 + validation;
        default:
            return 7100 + validation;
    }
}

// Icon names without the file suffix; ThemeExtras adds it and skips names the theme does not have.
const char* const kExtraGlyphs[] = {
    "edit-copy",     "edit-cut",      "edit-paste",     "edit-delete",
    "document-open", "document-save", "document-new",   "folder-new",
    "go-home",       "go-previous",   "go-next",        "view-refresh",
    "list-add",      "list-remove",   "mail-send",      "media-playback-start",
    "window-close",  "open-menu",     "view-list",      "view-grid",
    "user-trash",    "emblem-system", "document-print", "format-text-bold",
    "view-more",     "mail-unread",   "camera-photo",   "media-playback-pause"};

// Drawn with range(0, 19), both ends included, in drawDistractor and drawAppWindow: a change in
// the number of entries needs the same change in both places.
const char* const kMoreWords[] = {"File",   "Edit",     "View",   "Help",      "OK",
                                  "Cancel", "Apply",    "Search", "Name",      "Size",
                                  "Type",   "Modified", "Today",  "Yesterday", "12 KB",
                                  "3.4 MB", "Open",     "Share",  "Recent",    "Trash"};

// Seven entries, drawn with range(0, 6) in drawDistractor.
const int kFonts[] = {cv::FONT_HERSHEY_SIMPLEX,       cv::FONT_HERSHEY_PLAIN,
                      cv::FONT_HERSHEY_DUPLEX,        cv::FONT_HERSHEY_COMPLEX,
                      cv::FONT_HERSHEY_TRIPLEX,       cv::FONT_HERSHEY_COMPLEX_SMALL,
                      cv::FONT_HERSHEY_SCRIPT_SIMPLEX};

// The scene's full area, used to clip boxes before they select a part of an image.
const cv::Rect kScene(0, 0, kSceneWidth, kSceneHeight);

// Adds the margin on all four sides: a 10 by 10 box at (5, 5) grown by 3 is 16 by 16 at (2, 2).
// The result may reach outside the scene, so it must be clipped before it indexes an image.
cv::Rect grow(const cv::Rect& box, int by) {
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by);
}

// Boxes that merely touch share no area and do not count as a hit.
bool hitsAny(const cv::Rect& box, const std::vector<cv::Rect>& boxes) {
    return std::any_of(boxes.begin(), boxes.end(),
                       [&](const cv::Rect& b) { return (b & box).area() > 0; });
}

// Draws one labelled icon of a random class at a free place inside `area` where
// `allowed` holds, as the test kinds draw theirs; false when none of the tries fit.
bool placeIcon(Scene& scene, Layout& layout, sample::Rng& rng, const IconTheme& theme,
               const cv::Rect& area, const std::function<bool(const cv::Rect&)>& allowed) {
    const auto& classes = iconClasses();
    // Class numbers start at 1, so the table index is always classNo - 1.
    const int classNo = rng.range(1, static_cast<int>(classes.size()));
    const IconSize size = iconSize(Purpose::Test, rng);
    cv::Mat icon = iconAt(theme, classNo, size.rendering, size.pixels);
    // The label is the box of the visible pixels, not of the whole icon image with its transparent
    // edge.
    const cv::Rect visible = opaqueBox(icon);
    // Besides icons with nothing visible, this catches areas that are too small or empty, such as
    // a window whose content lies outside the scene. Without it the ranges below would have their
    // upper bound under the lower one.
    if (visible.empty() || area.width < visible.width || area.height < visible.height) return false;
    // All tries use the same icon and size; if none fits, placeIcons calls again and a new class
    // and size are drawn.
    for (int attempt = 0; attempt < 400; ++attempt) {
        const cv::Rect box(rng.range(area.x, area.x + area.width - visible.width),
                           rng.range(area.y, area.y + area.height - visible.height), visible.width,
                           visible.height);
        if (!layout.fits(box) || (allowed && !allowed(box))) continue;
        // The ink is chosen from the ground at this very place, so this has to come before the
        // icon is composited over it.
        if (classes[static_cast<std::size_t>(classNo - 1)].style == Style::Glyph)
            recolour(icon, inkFor(paletteFor(Purpose::Test), groundOf(scene.image, box), rng));
        composite(scene.image, icon(visible), box.tl());
        layout.take(box);
        scene.icons.push_back({classNo, box});
        return true;
    }
    return false;
}

// Places 8 to 15 labelled icons; `where` gives for each icon the area to try and
// the test its box must pass.
void placeIcons(
    Scene& scene, Layout& layout, sample::Rng& rng, const IconTheme& theme,
    const std::function<std::pair<cv::Rect, std::function<bool(const cv::Rect&)>>()>& where) {
    // The count is a goal, not a promise: with 10 icons wanted, at most 40 calls of placeIcon are
    // made, and a crowded scene ends with fewer. `where` is asked anew for each call, so a full
    // window does not use up all the attempts.
    const int count = rng.range(8, 15);
    int placed = 0;
    for (int attempt = 0; placed < count && attempt < 4 * count; ++attempt) {
        const auto [area, allowed] = where();
        if (placeIcon(scene, layout, rng, theme, area, allowed)) ++placed;
    }
}

// ---- wallpaper ---------------------------------------------------------------

// A scene-sized cut of a wallpaper, zoomed by 1 to 1.8 beyond just covering the
// scene, at a random place.
cv::Mat wallpaperGround(const cv::Mat& picture, sample::Rng& rng) {
    // The larger ratio makes both sides cover the scene. For a picture twice as wide and three
    // times as high as the scene the ratios are 0.5 and 0.33; with 0.5 the width just fits and the
    // height is left with a surplus to cut from.
    const double cover = std::max(static_cast<double>(kSceneWidth) / picture.cols,
                                  static_cast<double>(kSceneHeight) / picture.rows);
    const double scale = cover * rng.real(1.0, 1.8);
    // Rounding must not leave a side below the scene's: the cut below would then have a negative
    // upper bound and reach outside the picture.
    const cv::Size size(
        std::max(kSceneWidth, static_cast<int>(std::lround(picture.cols * scale))),
        std::max(kSceneHeight, static_cast<int>(std::lround(picture.rows * scale))));
    cv::Mat scaled;
    // Area averaging avoids aliasing when the picture shrinks; linear interpolation suits
    // enlarging.
    cv::resize(picture, scaled, size, 0, 0, scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    const cv::Rect cut(rng.range(0, size.width - kSceneWidth),
                       rng.range(0, size.height - kSceneHeight), kSceneWidth, kSceneHeight);
    // A cut shares the pixels of the scaled picture. The copy gives the scene its own image and
    // lets the larger one be freed.
    return scaled(cut).clone();
}

void wallpaperScene(Scene& scene, const IconTheme& theme, const Wallpapers& wallpapers,
                    sample::Rng& rng, int index) {
    // An empty set would make the modulo below divide by zero. With 5 wallpapers, index 7 takes
    // number 7 % 5 = 2.
    if (wallpapers.empty()) throw std::runtime_error("no wallpaper to draw the scene on");
    // In turn, so that every wallpaper is used.
    const std::size_t which = static_cast<std::size_t>(index) % wallpapers.size();
    scene.wallpaper = wallpapers.name(which);
    scene.image = wallpaperGround(wallpapers.picture(which), rng);
    Layout layout;
    // Three equally likely cases: 0 draws no bar, 1 and 2 draw the two variants of drawBar.
    const int bar = rng.range(0, 2);
    if (bar > 0) drawBar(scene.image, layout, rng, bar == 1);
    const int words = rng.range(1, 3);
    for (int i = 0; i < words; ++i) drawWord(scene.image, layout, rng, paletteFor(Purpose::Test));
    // The null test means that placeIcon asks only the layout whether a place is free, anywhere in
    // the scene.
    placeIcons(scene, layout, rng, theme, [&] {
        return std::pair<cv::Rect, std::function<bool(const cv::Rect&)>>(kScene, nullptr);
    });
}

// ---- busy --------------------------------------------------------------------

// Distractors keep this many pixels from the labelled icons and from each other.
constexpr int kDistractorGap = 3;

// A colour for a distractor: mostly the ink of the ground, sometimes an accent
// colour that stands out from it.
Bgr distractorColour(const cv::Mat& image, const cv::Rect& box, sample::Rng& rng) {
    static const std::vector<Bgr> accents = {{60, 60, 220}, {200, 120, 30}, {50, 160, 60},
                                             {0, 170, 240}, {160, 60, 160}, {120, 120, 120}};
    const Bgr ground = groundOf(image, box);
    // Seven of ten distractors take the ink at once. The real share is higher, because accents too
    // close to the ground fall back to it below.
    if (rng.range(0, 9) < 7) return inkFor(paletteFor(Purpose::Test), ground, rng);
    const Bgr& accent = pick(rng, accents);
    // An accent must differ from the ground by at least 60 in brightness: one of 120 on a ground
    // of 150 differs by 30 and is replaced by ink.
    if (std::abs(luma(accent) - luma(ground)) < 60)
        return inkFor(paletteFor(Purpose::Test), ground, rng);
    return accent;
}

// A diameter in one of three bands: specks, mid sizes, and the icons' own sizes.
int distractorDiameter(sample::Rng& rng) {
    // The bands are equally likely and leave gaps: diameters of 13 and of 37 to 39 do not occur.
    switch (rng.range(0, 2)) {
        case 0:
            return rng.range(3, 12);
        case 1:
            return rng.range(14, 36);
        default:
            return rng.range(40, 64);
    }
}

// Draws one distractor at a random free place; false when the place tried is
// taken (the caller tries again).
bool drawDistractor(cv::Mat& image, std::vector<cv::Rect>& taken,
                    const std::vector<cv::Rect>& icons, const ThemeExtras& extras,
                    sample::Rng& rng) {
    // Splits 100 values by share: 0 to 34 text, 35 to 59 filled dots, 60 to 79 rings, 80 to 99
    // glyphs.
    const int type = rng.range(0, 99);
    auto freePlace = [&](cv::Size size, cv::Point* at) {
        // The place keeps 2 pixels from the scene's edges. A size that leaves no room for that is
        // refused before the ranges below get an upper bound under the lower one.
        if (size.width > kSceneWidth - 4 || size.height > kSceneHeight - 4) return false;
        const cv::Rect box(rng.range(2, kSceneWidth - 2 - size.width),
                           rng.range(2, kSceneHeight - 2 - size.height), size.width, size.height);
        // Only the new box is grown, the others are tested as they are, so the gap between two
        // neighbours is kDistractorGap and not twice that.
        const cv::Rect grown = grow(box, kDistractorGap);
        if (hitsAny(grown, icons) || hitsAny(grown, taken)) return false;
        *at = box.tl();
        return true;
    };
    cv::Point at;
    if (type < 35) {  // a word or a line of text
        // FONT_ITALIC is a flag combined with the font number; one text in four gets it.
        const int font = kFonts[rng.range(0, 6)] | (rng.range(0, 3) == 0 ? cv::FONT_ITALIC : 0);
        const double scale = rng.real(0.3, 1.1);
        const int thickness = scale > 0.8 ? rng.range(1, 2) : 1;
        std::string text;
        switch (rng.range(0, 2)) {
            case 0:
                text = kWords[rng.range(0, kWordCount - 1)];
                break;
            case 1:
                text = kLines[rng.range(0, kLineCount - 1)];
                break;
            default:
                text = kMoreWords[rng.range(0, 19)];
                break;
        }
        // Measured with the text origin at (0, 0), so box.x and box.y are the offsets from that
        // origin to the top left corner of the box.
        const cv::Rect box = textBox(text, {0, 0}, font, scale, thickness);
        if (!freePlace(box.size(), &at)) return false;
        const cv::Rect placed(at, box.size());
        // putText wants the origin on the baseline, not the corner, so the offsets are taken off
        // again. With a box of (0, -12, 40, 15) and a corner at (100, 50) the origin is (100, 62),
        // and the text starts at height 50 as intended.
        cv::putText(image, text, {at.x - box.x, at.y - box.y}, font, scale,
                    scalar(distractorColour(image, placed, rng)), thickness, cv::LINE_AA);
        taken.push_back(placed);
    } else if (type < 80) {  // a filled dot or a ring
        const bool ring = type >= 60;
        const int diameter = distractorDiameter(rng);
        // The extra pixels leave room for the smoothed edge. A diameter of 12 gives a side of 15,
        // the centre at offset 7 and a radius of 6: the circle covers 1 to 13 of the pixels 0 to
        // 14.
        const int side = diameter + 3;
        if (!freePlace({side, side}, &at)) return false;
        const cv::Rect placed(at, cv::Size(side, side));
        const cv::Point centre(at.x + side / 2, at.y + side / 2);
        const cv::Scalar colour = scalar(distractorColour(image, placed, rng));
        const int radius = diameter / 2;
        if (ring) {
            // Limited so that a ring keeps a hole. A diameter of 3 has radius 1 and leaves a
            // thickness of 0: nothing is drawn or recorded, and the caller tries again.
            const int thickness = std::min(radius - 1, rng.range(1, std::max(2, diameter / 8)));
            if (thickness < 1) return false;
            // OpenCV centres the stroke on the given radius, so half the thickness is taken off to
            // keep the outer edge in place: diameter 64 with thickness 8 is drawn at radius 28 and
            // reaches out to 32.
            cv::circle(image, centre, radius - thickness / 2, colour, thickness, cv::LINE_AA);
        } else {
            cv::circle(image, centre, std::max(1, radius), colour, cv::FILLED, cv::LINE_AA);
        }
        taken.push_back(placed);
    } else {  // a small glyph of the theme that is no class
        const std::vector<cv::Mat>& glyphs = extras.glyphs(rng.range(0, 1) ? 24 : 16);
        // Copied because recolour changes the pixels in place and the list serves all scenes.
        // Picking needs a list that is not empty, which the constructor of ThemeExtras guarantees
        // by throwing otherwise.
        cv::Mat glyph = pick(rng, glyphs).clone();
        const cv::Rect visible = opaqueBox(glyph);
        if (visible.empty() || !freePlace(visible.size(), &at)) return false;
        const cv::Rect placed(at, visible.size());
        recolour(glyph, distractorColour(image, placed, rng));
        composite(image, glyph(visible), at);
        taken.push_back(placed);
    }
    return true;
}

void busyScene(Scene& scene, const IconTheme& theme, const ThemeExtras& extras, sample::Rng& rng,
               int index) {
    // The three grounds take turns by index: scene 4 gets number 4 % 3 = 1.
    scene.image = background(Purpose::Test, kBackgrounds[index % 3], rng);
    Layout layout;
    placeIcons(scene, layout, rng, theme, [&] {
        return std::pair<cv::Rect, std::function<bool(const cv::Rect&)>>(kScene, nullptr);
    });
    // The distractors come after the icons and avoid these boxes, so none of them covers a
    // labelled icon. The list can be built once because no icon is added later.
    std::vector<cv::Rect> icons;
    for (const PlacedIcon& icon : scene.icons) icons.push_back(icon.box);
    std::vector<cv::Rect> taken;
    const int target = rng.range(150, 300);
    // Failed tries are normal as the scene fills up, so success is read from the growth of
    // `taken`. A target of 200 allows 20000 tries; after that the scene stays with what it has.
    for (int attempt = 0; static_cast<int>(taken.size()) < target && attempt < 100 * target;
         ++attempt)
        drawDistractor(scene.image, taken, icons, extras, rng);
    // The number really drawn, which may be below the target.
    scene.distractors = static_cast<int>(taken.size());
}

// ---- windows -----------------------------------------------------------------

struct WindowTheme {
    // body fills the window and the search field, header the title bar, chrome the toolbar, status
    // bar and side panel. border also colours the word in the search field, and ink is used for
    // text and glyphs.
    Bgr body, header, chrome, border, ink, button;
};

// Returns a reference into static tables, so it stays valid after the call. Each window draws its
// own variant: windows of one scene share light or dark but may differ in shade.
const WindowTheme& windowTheme(bool dark, sample::Rng& rng) {
    static const std::vector<WindowTheme> light = {{{250, 250, 250},
                                                    {235, 235, 235},
                                                    {242, 242, 242},
                                                    {200, 200, 200},
                                                    {40, 40, 40},
                                                    {215, 215, 215}},
                                                   {{255, 255, 255},
                                                    {225, 228, 230},
                                                    {246, 245, 244},
                                                    {170, 170, 170},
                                                    {30, 30, 30},
                                                    {205, 205, 205}}};
    static const std::vector<WindowTheme> dark_ = {
        {{48, 48, 48}, {36, 36, 36}, {42, 42, 42}, {16, 16, 16}, {230, 230, 230}, {70, 70, 70}},
        {{30, 30, 30}, {46, 46, 46}, {38, 38, 38}, {80, 80, 80}, {220, 220, 220}, {64, 64, 64}}};
    return pick(rng, dark ? dark_ : light);
}

// Windows may reach over the scene's edges, and selecting a part outside the image would throw, so
// the box is clipped first.
void fill(cv::Mat& image, const cv::Rect& box, const Bgr& colour) {
    const cv::Rect inside = box & kScene;
    if (!inside.empty()) image(inside).setTo(scalar(colour));
}

void mark(cv::Mat& zone, const cv::Rect& box, int value) {
    const cv::Rect inside = box & kScene;
    if (!inside.empty()) zone(inside).setTo(value);
}

// An application window: border, title bar with title and buttons, and perhaps a
// toolbar of small glyphs with a search field, a side panel of text and a status
// bar. Marks the window as chrome (-1) in `zone` and its content area as
// `contentZone`; returns the content area.
cv::Rect drawAppWindow(cv::Mat& image, cv::Mat& zone, Layout& layout, const ThemeExtras& extras,
                       sample::Rng& rng, const cv::Rect& window, bool dark, int contentZone) {
    const WindowTheme& look = windowTheme(dark, rng);
    fill(image, window, look.body);
    // Also overwrites the content areas of earlier windows underneath. An icon meant for such a
    // window can then only land on the part that is still visible.
    mark(zone, window, -1);
    const int border = rng.range(1, 2);
    const int titleHeight = rng.range(32, 40);
    const cv::Rect title(window.x, window.y, window.width, titleHeight);
    fill(image, title, look.header);
    cv::line(image, {window.x, window.y + titleHeight - 1},
             {window.x + window.width - 1, window.y + titleHeight - 1}, scalar(look.border), 1);
    const std::string name = kTitles[rng.range(0, kTitleCount - 1)];
    // Measured with the same font size as the drawing below, so that the title is centred.
    const cv::Rect nameBox = textBox(name, {0, 0}, cv::FONT_HERSHEY_SIMPLEX, 0.5, 1);
    drawText(image, name,
             {window.x + (window.width - nameBox.width) / 2, window.y + titleHeight / 2 + 5}, 0.5,
             look.ink);
    // Close, maximise and minimise at the right end, a menu button before them.
    const int cy = window.y + titleHeight / 2;
    // The centres start 20 pixels from the right edge and step left by 30: in a window 400 wide at
    // x = 0 they are at 380, 350, 320 and 290.
    for (int b = 0; b < 4; ++b) {
        const cv::Point c(window.x + window.width - 20 - 30 * b, cy);
        cv::circle(image, c, 11, scalar(look.button), cv::FILLED, cv::LINE_AA);
        const cv::Scalar ink = scalar(look.ink);
        if (b == 0) {
            cv::line(image, c + cv::Point(-4, -4), c + cv::Point(4, 4), ink, 1, cv::LINE_AA);
            cv::line(image, c + cv::Point(-4, 4), c + cv::Point(4, -4), ink, 1, cv::LINE_AA);
        } else if (b == 1) {
            cv::rectangle(image, c + cv::Point(-4, -4), c + cv::Point(4, 4), ink, 1);
        } else if (b == 2) {
            cv::line(image, c + cv::Point(-4, 3), c + cv::Point(4, 3), ink, 1);
        } else {
            for (int k = -1; k <= 1; ++k)
                cv::line(image, c + cv::Point(-5, 4 * k), c + cv::Point(5, 4 * k), ink, 1);
        }
    }
    // These three edges bound the content area. Each optional part below moves one of them
    // inwards, so every later part sees only the room that is left.
    int top = window.y + titleHeight;
    int left = window.x + border;
    int bottom = window.y + window.height - border;
    if (rng.range(0, 9) < 7) {  // toolbar
        const int height = rng.range(34, 42);
        fill(image, {window.x, top, window.width, height}, look.chrome);
        const int buttons = rng.range(3, 7);
        for (int b = 0; b < buttons; ++b) {
            cv::Mat glyph = pick(rng, extras.glyphs(16)).clone();
            recolour(glyph, look.ink);
            const cv::Point at(window.x + 12 + 30 * b, top + (height - glyph.rows) / 2);
            const cv::Rect placed(at, glyph.size());
            // A glyph that would cross the scene's edge is left out altogether instead of being
            // clipped.
            if ((placed & kScene) == placed) composite(image, glyph, at);
        }
        const int fieldWidth = rng.range(120, 190);
        const cv::Rect field(window.x + window.width - fieldWidth - 12, top + (height - 24) / 2,
                             fieldWidth, 24);
        // The field is drawn only if it starts right of the last button's slot. In a window 320
        // wide with 5 buttons, a field of 190 would start at 118 but the buttons take up 162, so
        // it is left out.
        if (field.x > window.x + 12 + 30 * buttons) {
            fill(image, field, look.body);
            cv::rectangle(image, field, scalar(look.border), 1);
            drawText(image, "Search", {field.x + 8, field.y + 17}, 0.4, look.border);
        }
        cv::line(image, {window.x, top + height - 1},
                 {window.x + window.width - 1, top + height - 1}, scalar(look.border), 1);
        top += height;
    }
    if (rng.range(0, 9) < 3) {  // status bar
        const int height = 24;
        bottom -= height;
        fill(image, {window.x, bottom, window.width, height}, look.chrome);
        cv::line(image, {window.x, bottom}, {window.x + window.width - 1, bottom},
                 scalar(look.border), 1);
        drawText(image, kWords[rng.range(0, kWordCount - 1)], {window.x + 10, bottom + 17}, 0.4,
                 look.ink);
    }
    // Comes after the toolbar and the status bar because it fills the height between them.
    if (rng.range(0, 9) < 4) {  // side panel
        const int width = rng.range(110, 170);
        fill(image, {window.x, top, width, bottom - top}, look.chrome);
        cv::line(image, {window.x + width - 1, top}, {window.x + width - 1, bottom - 1},
                 scalar(look.border), 1);
        const int entries = rng.range(3, 7);
        // An entry is drawn only while its slot of 26 pixels ends above the lower edge of the
        // panel; its baseline lies 2 pixels above the end of the slot.
        for (int e = 0; e < entries && top + 26 * (e + 1) < bottom; ++e)
            drawText(image, kMoreWords[rng.range(0, 19)], {window.x + 14, top + 24 + 26 * e}, 0.45,
                     look.ink);
        left = window.x + width;
    }
    // Drawn after the bars and the panel, which run over the full width or up to the edge and
    // would otherwise cover it.
    cv::rectangle(image, window, scalar(look.border), border);
    // Stays one pixel inside the edges on every side. With x = 0, width 400, border 2 and no side
    // panel, left is 2, so the content starts at 3 and is 394 wide, ending before 397.
    const cv::Rect content(left + 1, top + 1, window.x + window.width - border - left - 2,
                           bottom - top - 2);
    if (content.width <= 0 || content.height <= 0) return {};
    mark(zone, content, contentZone);
    const int lines = rng.range(0, 3);
    for (int i = 0; i < lines; ++i) {
        const std::string text = kLines[rng.range(0, kLineCount - 1)];
        const cv::Point origin(content.x + 12, content.y + 24 + 22 * i);
        drawText(image, text, origin, 0.45, look.ink);
        // Recorded so that icons keep off the text. The entry remains when a later window covers
        // the text, so icons in that window avoid the spot too.
        layout.take(textBox(text, origin, cv::FONT_HERSHEY_SIMPLEX, 0.45, 1));
    }
    return content;
}

void windowsScene(Scene& scene, const IconTheme& theme, const ThemeExtras& extras, sample::Rng& rng,
                  int index) {
    // Even indices give light windows, odd ones dark. The desktop follows this only when it is
    // flat; the gradient is used for both.
    const bool dark = index % 2 == 1;
    scene.image = background(Purpose::Test,
                             rng.range(0, 1) ? (dark ? Background::FlatDark : Background::FlatLight)
                                             : Background::Gradient,
                             rng);
    // One number for each pixel: 0 is the desktop, -1 is a bar or window part where no icon may
    // go, and n from 1 upwards is the content area of the n-th window.
    cv::Mat zone(kSceneHeight, kSceneWidth, CV_32S, cv::Scalar(0));
    Layout layout;
    int top = 0;
    if (rng.range(0, 1)) {
        drawBar(scene.image, layout, rng, true);
        top = 30;
        mark(zone, {0, 0, kSceneWidth, top}, -1);
    }
    // Windows in drawing order, partly over each other and over the scene's edges.
    const int count = rng.range(2, 4);
    std::vector<cv::Rect> contents;
    cv::Rect previous;
    for (int w = 0; w < count; ++w) {
        const cv::Size size(rng.range(320, 620), rng.range(220, 420));
        cv::Point at;
        // About half of the later windows are set off from the previous one by a shift smaller
        // than a window, so that they overlap it; the others go to an independent place.
        if (w > 0 && rng.range(0, 1)) {
            at = {previous.x + rng.range(-160, 220), previous.y + rng.range(30, 100)};
        } else {
            // At most about a quarter of the width hangs over either side: a window 400 wide
            // starts between -100 and 300 before the right edge.
            at = {rng.range(-size.width / 4, kSceneWidth - 3 * size.width / 4),
                  rng.range(top, kSceneHeight - 4 * size.height / 5)};
        }
        // At most a fifth below the bottom edge; never above the top.
        at.y = std::max(std::min(at.y, kSceneHeight - 4 * size.height / 5), top);
        const cv::Rect window(at, size);
        // The zone number is the window's index in `contents` plus one, because 0 stands for the
        // desktop. The drawing of icons below relies on the same rule.
        contents.push_back(drawAppWindow(scene.image, zone, layout, extras, rng, window, dark,
                                         static_cast<int>(contents.size()) + 1));
        previous = window;
    }
    // Most icons inside a window, the others on the desktop between them; an
    // icon stays clear of everything that is not its own ground.
    placeIcons(scene, layout, rng, theme, [&] {
        int target = 0;
        cv::Rect area = kScene;
        if (rng.range(0, 9) < 7) {
            const int w = rng.range(0, count - 1);
            target = w + 1;
            // A window shifted far to the side can leave little or nothing here; placeIcon then
            // returns false and the next attempt chooses again.
            area = contents[static_cast<std::size_t>(w)] & kScene;
        }
        // The target is captured by value because the test is called after this lambda has
        // returned. The zone map is captured by reference and outlives placeIcons.
        std::function<bool(const cv::Rect&)> allowed = [&zone, target](const cv::Rect& box) {
            const cv::Rect around = grow(box, kIconMargin / 2) & kScene;
            // Every pixel of the box and its margin must belong to the target, so an icon cannot
            // straddle a window's edge or sit on a part hidden by another window.
            return cv::countNonZero(zone(around) != target) == 0;
        };
        return std::pair<cv::Rect, std::function<bool(const cv::Rect&)>>(area, allowed);
    });
}

}  // namespace

// A missing folder, or one without usable pictures, leaves the set empty without an error;
// wallpaperScene throws when it needs one.
Wallpapers::Wallpapers(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // The order in which a folder is listed is not defined. Sorting makes an index mean the same
    // wallpaper on each run, as long as the files stay the same.
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        if (!cv::haveImageReader(path.string())) continue;
        cv::Mat image = cv::imread(path.string(), cv::IMREAD_COLOR);
        // Pictures smaller than the scene in either direction are skipped, as they would have to
        // be enlarged just to cover it.
        if (image.empty() || image.cols < kSceneWidth || image.rows < kSceneHeight) continue;
        // Large pictures are reduced until they just cover 1920 by 1080, which saves memory;
        // smaller ones keep their size. For 4000 by 3000 the ratios are 0.48 and 0.36, so the
        // picture becomes 1920 by 1440.
        const double scale = std::max(1920.0 / image.cols, 1080.0 / image.rows);
        if (scale < 1) {
            cv::Mat reduced;
            cv::resize(image, reduced,
                       cv::Size(static_cast<int>(std::lround(image.cols * scale)),
                                static_cast<int>(std::lround(image.rows * scale))),
                       0, 0, cv::INTER_AREA);
            image = reduced;
        }
        pictures.push_back({path.filename().string(), image});
    }
}

// Fills one list for each size, 16 in `small` and 24 in `medium`. Names the theme lacks are passed
// over, but a size without a single glyph is an error.
ThemeExtras::ThemeExtras(const std::string& themeDir) {
    for (int size : {16, 24}) {
        std::vector<cv::Mat>& list = size == 16 ? small : medium;
        for (const char* name : kExtraGlyphs) {
            const fs::path folder =
                fs::path(themeDir) / (std::to_string(size) + "x" + std::to_string(size));
            for (const char* context : kContexts) {
                const fs::path path =
                    folder / context / (std::string(name) + "-symbolic.symbolic.png");
                if (!fs::is_regular_file(path)) continue;
                cv::Mat image = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
                // Only 8-bit images with four channels are kept, since the glyphs are cut out and
                // composited by their transparency. The search for a name ends at the first file
                // found, even if that file is not usable.
                if (!image.empty() && image.depth() == CV_8U && image.channels() == 4)
                    list.push_back(image);
                break;
            }
        }
        if (list.empty())
            throw std::runtime_error("the theme in " + themeDir + " has no small glyphs of " +
                                     std::to_string(size) + " pixels");
    }
}

// The prefix keeps validation scenes in a folder of their own, apart from the test scenes of the
// same kind.
std::string heldOutFolder(Background kind, Purpose purpose) {
    return std::string(purpose == Purpose::Validation ? "val-" : "") + backgroundName(kind);
}

// The same arguments give the same scene. Throws for training scenes, for kinds other than the
// three, and for a wallpaper scene without wallpapers.
Scene makeHeldOutScene(const IconTheme& theme, const ThemeExtras& extras,
                       const Wallpapers& wallpapers, Background kind, int index,
                       Purpose purpose) {
    if (purpose == Purpose::Train)
        throw std::invalid_argument("the held-out kinds have no training scenes");
    // The factor spaces the seeds so that kinds do not share one while the index stays below
    // 1000003. Wallpaper test scene 5 gets 7101 * 1000003 + 5 = 7101021308.
    sample::Rng rng(heldOutSeed(kind, purpose) * 1000003ULL + static_cast<uint64_t>(index));
    Scene scene;
    scene.kind = kind;
    switch (kind) {
        case Background::Wallpaper:
            wallpaperScene(scene, theme, wallpapers, rng, index);
            break;
        case Background::Busy:
            busyScene(scene, theme, extras, rng, index);
            break;
        case Background::Windows:
            windowsScene(scene, theme, extras, rng, index);
            break;
        default:
            throw std::invalid_argument("not a held-out kind of scene");
    }
    return scene;
}

}  // namespace iconset
