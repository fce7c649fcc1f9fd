/*
 * Draws scenes of paired icons that share an outline and differ in colour. One table lists the
 * theme files; the other gives each class an index into it and a tint. The constructor loads the
 * renderings in the first table's order, icon() picks, scales and tints one, and makeTintedScene
 * places the results on a background and records their boxes. Each scene's random generator is
 * seeded from its set and index alone, so a scene does not depend on those made before it.
 */
#include "iconset/Tinted.h"

#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "iconset/SceneParts.h"

namespace fs = std::filesystem;

namespace iconset {

namespace {

// How a twin is coloured: a glyph takes one colour; a full-colour icon keeps its
// own (Keep) or is greyed out as a disabled icon is (Grey).
enum class Tint { Colour, Keep, Grey };

struct TintedClass {
    const char* name;
    int icon;  // index into kIcons
    Tint tint;
    parts::Bgr colour;
};

struct TintedIcon {
    const char* file;  // theme file name below <size>x<size>/<context>/
};

const TintedIcon kIcons[] = {
    {"media-record-symbolic.symbolic.png"},
    {"preferences-system-notifications-symbolic.symbolic.png"},
    {"starred.png"},
    {"preferences-desktop-locale-symbolic.symbolic.png"},
};

// Row order is the class numbering: row 0 is class 1, so moving a row changes the numbers in the
// truth files and the data set. Colours are blue-green-red, so {40, 40, 215} is a red. Rows with
// Keep or Grey never have their colour read.
const TintedClass kTwins[] = {
    {"RedLight", 0, Tint::Colour, {40, 40, 215}},
    {"GreenLight", 0, Tint::Colour, {60, 175, 50}},
    {"GreyBell", 1, Tint::Colour, {125, 125, 125}},
    {"BlueBell", 1, Tint::Colour, {228, 132, 53}},
    {"Star", 2, Tint::Keep, {0, 0, 0}},
    {"StarOff", 2, Tint::Grey, {0, 0, 0}},
    {"OrangeFlag", 3, Tint::Colour, {0, 120, 245}},
    {"PurpleFlag", 3, Tint::Colour, {150, 50, 140}},
};
constexpr int kTwinCount = static_cast<int>(std::size(kTwins));

std::uint64_t tintedSeed(Purpose purpose) {
    switch (purpose) {
        case Purpose::Test:
            return 7301;
        case Purpose::Validation:
            return 7302;
        case Purpose::Train:
            return 7303;
    }
    return 0;
}

}  // namespace

std::vector<std::string> tintedClassNames() {
    std::vector<std::string> names;
    for (const TintedClass& twin : kTwins) names.emplace_back(twin.name);
    return names;
}

TintedTheme::TintedTheme(const std::string& themeDir) {
    for (const TintedIcon& icon : kIcons) {
        std::vector<std::pair<int, cv::Mat>> sizes;
        // The break below keeps the first context that has the file, so each size is stored at
        // most once. The list follows the order of IconTheme::sizes(), which icon() needs to be
        // ascending.
        for (int size : IconTheme::sizes())
            for (const char* context : parts::kContexts) {
                const fs::path path = fs::path(themeDir) /
                                      (std::to_string(size) + "x" + std::to_string(size)) /
                                      context / icon.file;
                if (!fs::is_regular_file(path)) continue;
                cv::Mat image = cv::imread(path.string(), cv::IMREAD_UNCHANGED);
                if (image.empty() || image.depth() != CV_8U || image.channels() != 4)
                    throw std::runtime_error("cannot read the icon " + path.string() +
                                             " as an 8-bit picture with alpha");
                sizes.emplace_back(size, image);
                break;
            }
        if (sizes.empty())
            throw std::runtime_error("the theme in " + themeDir + " has no icon " + icon.file);
        renderings.push_back(std::move(sizes));
    }
}

cv::Mat TintedTheme::icon(int classNo, int rendering, int pixels) const {
    const TintedClass& twin = kTwins[classNo - 1];
    const auto& sizes = renderings[static_cast<std::size_t>(twin.icon)];
    // The exact size, else the nearest larger, else the largest smaller.
    const cv::Mat* source = nullptr;
    // With sizes 32 and 64 and a rendering of 48, the 64 is taken; with 32 alone nothing matches
    // here and the last entry serves.
    for (const auto& [size, image] : sizes)
        if (size >= rendering && !source) source = &image;
    if (!source) source = &sizes.back().second;
    cv::Mat icon = parts::resizeBgra(*source, cv::Size(pixels, pixels));
    if (twin.tint == Tint::Colour) parts::recolour(icon, twin.colour);
    if (twin.tint == Tint::Grey)
        for (int y = 0; y < icon.rows; ++y) {
            auto* row = icon.ptr<cv::Vec4b>(y);
            for (int x = 0; x < icon.cols; ++x) {
                const auto grey = static_cast<uchar>(
                    parts::luma(parts::Bgr(row[x][0], row[x][1], row[x][2])));
                // Alpha, the fourth channel, stays untouched, so the greyed icon keeps its twin's
                // outline.
                row[x][0] = row[x][1] = row[x][2] = grey;
            }
        }
    return icon;
}

Scene makeTintedScene(const TintedTheme& theme, Purpose purpose, int index) {
    using namespace parts;
    const Background kind = kBackgrounds[index % 3];
    // Test scene 2 gets 7301 * 1000003 + 2 = 7301021905. The factor keeps the sets' seeds apart
    // for indexes below 1000003. Adding or reordering a draw from rng changes the rest of the
    // scene.
    sample::Rng rng(tintedSeed(purpose) * 1000003ULL + static_cast<std::uint64_t>(index));
    const Palette& palette = paletteFor(purpose);
    Scene scene;
    scene.kind = kind;
    scene.image = background(purpose, kind, rng);

    Layout layout;
    const int bar = rng.range(0, 2);
    if (bar > 0) drawBar(scene.image, layout, rng, bar == 1);
    const int words = rng.range(1, 3);
    for (int i = 0; i < words; ++i) drawWord(scene.image, layout, rng, palette);

    // Every twin pair in each scene where there is room: both colours side by side
    // on the same kind of ground.
    const int count = rng.range(8, 14);
    for (int i = 0; i < count; ++i) {
        // count is at least 8, so the first eight turns try classes 1 to 8 once each; the
        // remaining turns, six at most, pick at random.
        const int classNo = 1 + (i < kTwinCount ? i : rng.range(0, kTwinCount - 1));
        const IconSize size = iconSize(purpose, rng);
        const cv::Mat icon = theme.icon(classNo, size.rendering, size.pixels);
        // Placing, drawing and the recorded box all use this cropped size, so transparent borders
        // count neither as taken space nor as part of the truth.
        const cv::Rect visible = opaqueBox(icon);
        if (visible.empty()) continue;
        cv::Point at;
        if (!layout.place(rng, visible.size(), &at)) continue;
        const cv::Rect box(at, visible.size());
        composite(scene.image, icon(visible), at);
        layout.take(box);
        scene.icons.push_back({classNo, box});
    }
    return scene;
}

}  // namespace iconset
