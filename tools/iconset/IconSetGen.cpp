// morvane-iconset-gen: writes the icon scenes that measure recognition.
//
//   morvane-iconset-gen [--theme DIR] OUTDIR
//
// OUTDIR/icons/<kind>/scene_NNN.png      test scenes, kind flat-light, flat-dark, gradient
// OUTDIR/icons/validation/scene_NNN.png  scenes for tuning, all kinds mixed
// OUTDIR/icons/train/scene_NNN.png       scenes to teach the classes from
// each with truth.json (COCO instances) and yolo/ (scene_NNN.txt, classes.txt).
//
// DIR is the icon theme (default /usr/share/icons/Adwaita). The output is the
// same on every run with the same theme.

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>
#include <vector>

#include "iconset/IconSet.h"
#include "iconset/Truth.h"

namespace fs = std::filesystem;

namespace {

// Removes the scenes and YOLO files of an earlier run, so that a folder never
// mixes two runs; other files are left alone.
void clearSet(const fs::path& folder) {
    static const std::regex scene("scene_[0-9]+\\.(png|txt)");
    for (const fs::path& dir : {folder, folder / "yolo"}) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<fs::path> old;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() && std::regex_match(entry.path().filename().string(), scene))
                old.push_back(entry.path());
        for (const fs::path& path : old) fs::remove(path);
    }
}

void writeSet(const iconset::IconTheme& theme, const fs::path& folder, iconset::Purpose purpose,
              int count, iconset::Background kind) {
    clearSet(folder);
    fs::create_directories(folder);
    std::vector<iconset::TruthImage> truth;
    for (int i = 0; i < count; ++i) {
        const iconset::Scene scene = iconset::makeScene(theme, purpose, i, kind);
        char name[32];
        std::snprintf(name, sizeof name, "scene_%03d.png", i);
        const fs::path path = folder / name;
        if (!cv::imwrite(path.string(), scene.image))
            throw std::runtime_error("cannot write " + path.string());
        truth.push_back({i + 1, name, scene.image.cols, scene.image.rows, scene.kind, scene.icons});
    }
    iconset::writeTruth(folder.string(), truth);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string themeDir = iconset::kDefaultThemeDir;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--theme" && i + 1 < argc) {
            themeDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            positional.push_back(arg);
        } else {
            positional.clear();
            break;
        }
    }
    if (positional.size() != 1) {
        std::fprintf(stderr, "usage: morvane-iconset-gen [--theme DIR] OUTDIR\n");
        return 2;
    }
    try {
        const iconset::IconTheme theme(themeDir);
        const fs::path root = fs::path(positional.front()) / "icons";
        for (iconset::Background kind : iconset::kBackgrounds)
            writeSet(theme, root / iconset::backgroundName(kind), iconset::Purpose::Test,
                     iconset::kTestScenesPerKind, kind);
        writeSet(theme, root / "validation", iconset::Purpose::Validation,
                 iconset::kValidationScenes, iconset::Background::FlatLight);
        writeSet(theme, root / "train", iconset::Purpose::Train, iconset::kTrainScenes,
                 iconset::Background::FlatLight);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-iconset-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
