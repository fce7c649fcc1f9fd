#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "iconset/IconSet.h"

// Held-out test scenes, harder than the three test kinds: the class icons on real
// wallpapers, among many things that are no class (words, dots, rings, small
// icons), and inside application windows. Each kind has a pseudo-random sequence
// of its own; like the test kinds they are for measuring only, never for tuning.
// Each kind also has a validation variant for tuning: the same drawing with a
// sequence of its own (other grounds, crops, icons and places).
namespace iconset {

inline constexpr Background kHeldOutKinds[] = {Background::Wallpaper, Background::Busy,
                                               Background::Windows};
inline constexpr int kHeldOutScenesPerKind = 20;
// What the scenes of the held-out kinds can be for: Test (measuring) or Validation
// (tuning).
inline constexpr Purpose kHeldOutPurposes[] = {Purpose::Test, Purpose::Validation};

// The folder of a held-out kind's scenes: the kind's name for the test scenes, with
// "val-" in front for the validation scenes ("busy", "val-busy").
std::string heldOutFolder(Background kind, Purpose purpose);

// Where Debian's package gnome-backgrounds installs its wallpapers.
inline constexpr const char* kDefaultWallpaperDir = "/usr/share/backgrounds/gnome";
inline constexpr const char* kWallpaperPackage = "gnome-backgrounds";

// The wallpapers of a folder: every file directly in it that OpenCV reads as a
// picture at least as large as a scene (PNG, JPEG, WebP, ...), in file-name order,
// each kept reduced to cover 1920 x 1080.
class Wallpapers {
public:
    // An empty list when the folder is missing or holds no such picture.
    explicit Wallpapers(const std::string& folder);

    bool empty() const { return pictures.empty(); }
    std::size_t size() const { return pictures.size(); }
    const cv::Mat& picture(std::size_t i) const { return pictures.at(i).image; }
    const std::string& name(std::size_t i) const { return pictures.at(i).name; }

private:
    struct Entry {
        std::string name;  // file name
        cv::Mat image;     // BGR
    };
    std::vector<Entry> pictures;
};

// Small glyphs of the theme that are none of the classes, for toolbars and as
// distractors.
class ThemeExtras {
public:
    // Reads the glyphs' 16 and 24 pixel renderings from themeDir; throws
    // std::runtime_error when the theme has none of them.
    explicit ThemeExtras(const std::string& themeDir);

    // The glyphs of this size (16 or 24), BGRA.
    const std::vector<cv::Mat>& glyphs(int size) const { return size <= 16 ? small : medium; }

private:
    std::vector<cv::Mat> small;
    std::vector<cv::Mat> medium;
};

// Scene `index` (from 0) of a held-out kind, of its test scenes or of its
// validation scenes (purpose Test or Validation). A Wallpaper scene needs at least
// one wallpaper; the other kinds do not use them.
Scene makeHeldOutScene(const IconTheme& theme, const ThemeExtras& extras,
                       const Wallpapers& wallpapers, Background kind, int index,
                       Purpose purpose = Purpose::Test);

}  // namespace iconset
