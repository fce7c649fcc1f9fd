#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Scenes of desktop icons for measuring recognition: icons of an installed icon
// theme, alpha-composited onto plain and gradient backgrounds next to text, bars
// and window frames, with the true box of every icon. Everything here is a pure
// function of its arguments and the theme's files (a fixed pseudo-random sequence,
// no clock), so the same theme gives the same scenes on every run.
namespace iconset {

// An icon that is a class of the ICONS data set. Glyphs are the theme's
// one-colour symbolic icons, drawn in a dark colour on light ground and a light
// colour on dark ground; full-colour icons keep their own colours.
enum class Style { Glyph, Colour };

struct IconClass {
    const char* name;  // class name in the data set and the truth files
    const char* icon;  // icon name in the theme, without size folder and extension
    Style style;
};

// The classes in class-number order starting at 1; class 0 is "Unknown", which no
// icon carries.
const std::vector<IconClass>& iconClasses();
inline constexpr const char* kUnknownName = "Unknown";
inline constexpr const char* kDataSetName = "ICONS";
inline constexpr const char* kDefaultThemeDir = "/usr/share/icons/Adwaita";

// The pictures of the classes as a theme folder holds them: for each class the
// renderings of the sizes that the scenes use (BGRA, 8 bits per channel).
class IconTheme {
public:
    // Reads every rendering from themeDir (<size>x<size>/<context>/<icon>.png).
    // Throws std::runtime_error when an icon has no rendering of any of the sizes,
    // or when a rendering is not an 8-bit picture with alpha.
    explicit IconTheme(const std::string& themeDir);

    // The rendering of class classNo (1 .. class count) that the theme draws for
    // this size, or an empty matrix when the theme has none of that size.
    const cv::Mat& rendering(int classNo, int size) const;

    // Sizes the theme is searched for.
    static const std::vector<int>& sizes();

private:
    struct Entry {
        int size;
        cv::Mat image;
    };
    std::vector<std::vector<Entry>> classes;  // index classNo - 1
};

// The kinds of scenes. The first three are the backgrounds of the test, validation
// and training scenes; the others are held-out test kinds of their own (HeldOut.h):
// icons on wallpapers, among many distractors, and inside application windows.
enum class Background { FlatLight, FlatDark, Gradient, Wallpaper, Busy, Windows };
inline constexpr Background kBackgrounds[] = {Background::FlatLight, Background::FlatDark,
                                              Background::Gradient};
const char* backgroundName(Background kind);

// What a set of scenes is for. Each has its own pseudo-random sequence; the
// training scenes also have their own icon sizes and background colours.
enum class Purpose { Test, Validation, Train };

// Scenes per kind of the test set, and in all of the validation and training sets.
inline constexpr int kTestScenesPerKind = 20;
inline constexpr int kValidationScenes = 24;
inline constexpr int kTrainScenes = 30;

// A labelled icon of a scene: its class and the box of its visible pixels (alpha
// above 0 after scaling) in scene pixels.
struct PlacedIcon {
    int classNo;
    cv::Rect box;
};

struct Scene {
    cv::Mat image;  // BGR
    Background kind;
    std::vector<PlacedIcon> icons;
    std::string wallpaper;  // the wallpaper file a Wallpaper scene is cut from
    int distractors = 0;    // things drawn that are no class (Busy scenes)
};

// The background kind of scene `index` of a set: the validation and training sets
// cycle through the kinds, the test set takes the kind it is asked for.
Background sceneKind(Purpose purpose, int index, Background testKind = Background::FlatLight);

// Scene `index` (from 0) of a set. For the test set `kind` picks the background;
// the other sets ignore it and use sceneKind.
Scene makeScene(const IconTheme& theme, Purpose purpose, int index,
                Background kind = Background::FlatLight);

// The icon's picture made from the theme's rendering of size `rendering` (or, when
// the theme has none, from the nearest larger, else the largest smaller one),
// resampled with premultiplied alpha to `pixels` square.
cv::Mat iconAt(const IconTheme& theme, int classNo, int rendering, int pixels);

// Bounding box of the pixels with alpha above 0 (empty when there are none).
cv::Rect opaqueBox(const cv::Mat& bgra);

}  // namespace iconset
