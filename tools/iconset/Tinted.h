#pragma once

#include <string>
#include <vector>

#include "iconset/IconSet.h"

// Scenes of twin classes: pairs of classes drawn from one icon of the theme, so of
// one outline, that differ only in colour (a red and a green status light, a grey
// and a blue bell, a star and the same star greyed out as if disabled, an orange and
// a purple flag). The mask of an object cannot tell twins apart; its colours can.
// The scenes are those of the three plain kinds in turn (flat light, flat dark,
// gradient, with panels, windows and words). Teaching, validation and test scenes
// each have a pseudo-random sequence of their own.
namespace iconset {

inline constexpr const char* kTintedDataSetName = "TINTED";
inline constexpr int kTintedTestScenes = 30;
inline constexpr int kTintedValidationScenes = 15;
inline constexpr int kTintedTrainScenes = 30;

// The twin classes in class-number order from 1 (class 0 is "Unknown").
std::vector<std::string> tintedClassNames();

// The icons of the twin classes as the theme holds them.
class TintedTheme {
public:
    // Reads the renderings from themeDir; throws std::runtime_error when an icon has
    // none of the sizes the scenes use.
    explicit TintedTheme(const std::string& themeDir);
    // The icon of class classNo (1 ..) in its class's colours, `pixels` square, made
    // from the theme's rendering of size `rendering` (or the nearest there is).
    cv::Mat icon(int classNo, int rendering, int pixels) const;

private:
    std::vector<std::vector<std::pair<int, cv::Mat>>> renderings;  // per icon: size, BGRA
};

// Scene `index` (from 0) of the teaching (Train), tuning (Validation) or test (Test)
// scenes.
Scene makeTintedScene(const TintedTheme& theme, Purpose purpose, int index);

}  // namespace iconset
