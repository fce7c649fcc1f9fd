// morvane-iconset-gen: writes the icon scenes that measure recognition.
//
//   morvane-iconset-gen [--theme DIR] [--wallpapers DIR] OUTDIR
//   morvane-iconset-gen [--theme DIR] --tinted OUTDIR
//
// OUTDIR/icons/<kind>/scene_NNN.png      test scenes, kind flat-light, flat-dark, gradient
// OUTDIR/icons/<kind>/scene_NNN.png      held-out test scenes, kind wallpaper, busy, windows
// OUTDIR/icons/val-<kind>/scene_NNN.png  the held-out kinds' scenes for tuning
// OUTDIR/icons/validation/scene_NNN.png  scenes for tuning, all kinds mixed
// OUTDIR/icons/train/scene_NNN.png       scenes to teach the classes from
// each with truth.json (COCO instances) and yolo/ (scene_NNN.txt, classes.txt), and
// OUTDIR/icons/ICONS/<class>/train_SSSS_OOO.png  the ICONS data set: the program's own
//                                     cut-outs of the training scenes, filed by class
// OUTDIR/icons/ICONS/<class>/<class>.mrvn, .mrvx  the learned data built from them
//
// The cut-outs are made with the segmentation settings of the settings store, so
// the build runs the generator with a store of its own (the defaults).
// --theme DIR is the icon theme (default /usr/share/icons/Adwaita), --wallpapers
// DIR the pictures the wallpaper scenes are cut from (default
// /usr/share/backgrounds/gnome; without any, those scenes are skipped). The output
// is the same on every run with the same theme and wallpapers.
//
// With --tinted only the twin classes' scenes are written (Tinted.h): test scenes in
// OUTDIR/icons/tinted, tuning scenes in OUTDIR/icons/tinted-val, teaching scenes in
// OUTDIR/icons/tinted-train, each with its truth, and the data set TINTED taught
// from the teaching scenes, every example with its look, in OUTDIR/icons/TINTED.

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <regex>
#include <string>
#include <vector>

#include "iconset/HeldOut.h"
#include "iconset/IconSet.h"
#include "iconset/Tinted.h"
#include "iconset/Truth.h"
#include "recog/LearnData.h"
#include "recog/RefinedData.h"
#include "sample/Harvest.h"
#include "settings/SettingsRecords.h"

namespace fs = std::filesystem;

namespace {

// Removes the files of these names that an earlier run wrote, so that a folder
// never mixes two runs; other files are left alone.
void clearFiles(const std::vector<fs::path>& folders, const std::regex& names) {
    for (const fs::path& dir : folders) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        std::vector<fs::path> old;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file() &&
                std::regex_match(entry.path().filename().string(), names))
                old.push_back(entry.path());
        for (const fs::path& path : old) fs::remove(path);
    }
}

// Writes `count` scenes made by makeOne(index) and their truth; returns the scenes.
std::vector<iconset::Scene> writeScenes(const fs::path& folder, int count,
                                        const std::function<iconset::Scene(int)>& makeOne) {
    clearFiles({folder, folder / "yolo"}, std::regex("scene_[0-9]+\\.(png|txt)"));
    fs::create_directories(folder);
    std::vector<iconset::TruthImage> truth;
    std::vector<iconset::Scene> scenes;
    for (int i = 0; i < count; ++i) {
        iconset::Scene scene = makeOne(i);
        char name[32];
        std::snprintf(name, sizeof name, "scene_%03d.png", i);
        const fs::path path = folder / name;
        if (!cv::imwrite(path.string(), scene.image))
            throw std::runtime_error("cannot write " + path.string());
        truth.push_back({i + 1, name, scene.image.cols, scene.image.rows, scene.kind, scene.icons,
                         scene.wallpaper});
        scenes.push_back(std::move(scene));
    }
    iconset::writeTruth(folder.string(), truth);
    return scenes;
}

// Writes the scenes of a set and their truth; returns the scenes.
std::vector<iconset::Scene> writeSet(const iconset::IconTheme& theme, const fs::path& folder,
                                     iconset::Purpose purpose, int count,
                                     iconset::Background kind) {
    return writeScenes(folder, count,
                       [&](int i) { return iconset::makeScene(theme, purpose, i, kind); });
}

// Writes the held-out kinds, their test and their validation scenes; the wallpaper
// scenes only when the wallpapers are there, else says which package installs them.
void writeHeldOut(const std::string& themeDir, const iconset::IconTheme& theme,
                  const std::string& wallpaperDir, const fs::path& root) {
    const iconset::ThemeExtras extras(themeDir);
    const iconset::Wallpapers wallpapers(wallpaperDir);
    for (iconset::Purpose purpose : iconset::kHeldOutPurposes)
        for (iconset::Background kind : iconset::kHeldOutKinds) {
            const std::string name = iconset::heldOutFolder(kind, purpose);
            const fs::path folder = root / name;
            if (kind == iconset::Background::Wallpaper && wallpapers.empty()) {
                std::printf(
                    "morvane-iconset-gen: no wallpapers in %s (Debian package %s, or give "
                    "--wallpapers DIR); the %s scenes are skipped\n",
                    wallpaperDir.c_str(), iconset::kWallpaperPackage, name.c_str());
                // An earlier run's scenes of this kind would be taken for this run's.
                clearFiles({folder, folder / "yolo"},
                           std::regex("scene_[0-9]+\\.(png|txt)|truth\\.json|classes\\.txt"));
                continue;
            }
            const auto scenes =
                writeScenes(folder, iconset::kHeldOutScenesPerKind, [&](int i) {
                    return iconset::makeHeldOutScene(theme, extras, wallpapers, kind, i, purpose);
                });
            if (kind == iconset::Background::Busy) {
                const auto [least, most] = std::minmax_element(
                    scenes.begin(), scenes.end(),
                    [](const auto& a, const auto& b) { return a.distractors < b.distractors; });
                std::printf("morvane-iconset-gen: %s scenes with %d to %d distractors\n",
                            name.c_str(), least->distractors, most->distractors);
            }
        }
}

// The ICONS data set, made as a user makes one: the program cuts the objects out of
// the training scenes, each cut-out that shows an icon is filed into its class and
// some of those that show none into Unknown; then the learned data is built. With
// looks, every cut-out keeps its look beside it. classNames are the classes 1 and
// up (the ICONS classes when empty).
void writeDataSet(const fs::path& folder, const std::vector<iconset::Scene>& scenes,
                  const std::string& name = iconset::kDataSetName,
                  std::vector<std::string> classNames = {}, bool looks = false) {
    MRVN::typLearnDataSet dataSet;
    dataSet.name = name;
    dataSet.directory = folder.string();
    MRVN::typClassSetting unknown;
    unknown.name = iconset::kUnknownName;
    dataSet.classes.push_back(unknown);
    if (classNames.empty())
        for (const iconset::IconClass& cls : iconset::iconClasses())
            classNames.emplace_back(cls.name);
    for (const std::string& cls : classNames) {
        MRVN::typClassSetting setting;
        setting.name = cls;
        dataSet.classes.push_back(setting);
    }
    std::vector<fs::path> classFolders;
    for (const auto& cls : dataSet.classes) {
        classFolders.push_back(folder / cls.name);
        classFolders.push_back(folder / cls.name / "look");
    }
    clearFiles(classFolders, std::regex("train_[0-9]+_[0-9]+\\.png|.*\\.mrv[nx]"));

    std::vector<cv::Mat> images;
    std::vector<std::vector<sample::TruthObject>> truth;
    for (const iconset::Scene& scene : scenes) {
        images.push_back(scene.image);
        truth.emplace_back();
        for (const iconset::PlacedIcon& icon : scene.icons)
            truth.back().push_back({icon.classNo, icon.box});
    }
    sample::HarvestOptions options;
    options.prefix = "train";
    options.keepLooks = looks;
    const sample::HarvestStats stats = sample::harvestExamples(images, truth, dataSet, options);
    std::printf(
        "morvane-iconset-gen: %d training scenes, %d of %d icons cut out, %d examples, "
        "%d rejects\n",
        stats.scenes, stats.objectsFound, stats.objects, stats.filed, stats.rejects);

    for (std::size_t c = 0; c < dataSet.classes.size(); ++c) {
        const std::string& name = dataSet.classes[c].name;
        if (!MRVN::LoadClassLearnData(dataSet, static_cast<int>(c), name, true) ||
            !MRVN::LoadClassRefinedData(dataSet, static_cast<int>(c), name, true))
            throw std::runtime_error("cannot build the learned data of " + name);
    }
}

// The twin classes' scenes and the data set TINTED taught from them with looks.
void writeTinted(const std::string& themeDir, const fs::path& root) {
    const iconset::TintedTheme theme(themeDir);
    const std::vector<std::string> names = iconset::tintedClassNames();
    const auto write = [&](const char* folder, iconset::Purpose purpose, int count) {
        auto scenes = writeScenes(root / folder, count, [&](int i) {
            return iconset::makeTintedScene(theme, purpose, i);
        });
        std::vector<iconset::TruthImage> truth;
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "scene_%03d.png", i);
            const iconset::Scene& s = scenes[static_cast<std::size_t>(i)];
            truth.push_back({i + 1, name, s.image.cols, s.image.rows, s.kind, s.icons, {}});
        }
        iconset::writeTruth((root / folder).string(), truth, &names);
        return scenes;
    };
    write("tinted", iconset::Purpose::Test, iconset::kTintedTestScenes);
    write("tinted-val", iconset::Purpose::Validation, iconset::kTintedValidationScenes);
    const auto training = write("tinted-train", iconset::Purpose::Train, iconset::kTintedTrainScenes);
    writeDataSet(root / iconset::kTintedDataSetName, training, iconset::kTintedDataSetName, names,
                 true);
}

}  // namespace

int main(int argc, char* argv[]) {
    std::string themeDir = iconset::kDefaultThemeDir;
    std::string wallpaperDir = iconset::kDefaultWallpaperDir;
    std::vector<std::string> positional;
    bool tinted = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--theme" && i + 1 < argc) {
            themeDir = argv[++i];
        } else if (arg == "--tinted") {
            tinted = true;
        } else if (arg == "--wallpapers" && i + 1 < argc) {
            wallpaperDir = argv[++i];
        } else if (!arg.empty() && arg[0] != '-') {
            positional.push_back(arg);
        } else {
            positional.clear();
            break;
        }
    }
    if (positional.size() != 1) {
        std::fprintf(stderr,
                     "usage: morvane-iconset-gen [--theme DIR] [--wallpapers DIR] OUTDIR\n"
                     "       morvane-iconset-gen [--theme DIR] --tinted OUTDIR\n");
        return 2;
    }
    try {
        const fs::path root = fs::path(positional.front()) / "icons";
        if (tinted) {
            writeTinted(themeDir, root);
            return 0;
        }
        const iconset::IconTheme theme(themeDir);
        for (iconset::Background kind : iconset::kBackgrounds)
            writeSet(theme, root / iconset::backgroundName(kind), iconset::Purpose::Test,
                     iconset::kTestScenesPerKind, kind);
        writeSet(theme, root / "validation", iconset::Purpose::Validation,
                 iconset::kValidationScenes, iconset::Background::FlatLight);
        const auto training = writeSet(theme, root / "train", iconset::Purpose::Train,
                                       iconset::kTrainScenes, iconset::Background::FlatLight);
        writeDataSet(root / iconset::kDataSetName, training);
        writeHeldOut(themeDir, theme, wallpaperDir, root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "morvane-iconset-gen: %s\n", e.what());
        return 1;
    }
    return 0;
}
