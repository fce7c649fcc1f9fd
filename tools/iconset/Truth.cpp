/*
 * Writes the true icon boxes of a scene folder twice, as one COCO file and as a YOLO text file per
 * scene. Both use one class list with Unknown in front, so that class n stands at index n in each.
 */
#include "iconset/Truth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "formats/DetectionFormats.h"

namespace fs = std::filesystem;

namespace iconset {

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Checked after close() so that a failure while flushing the last buffered bytes is caught
    // too, as is a file that never opened.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string yoloLines(const TruthImage& image) {
    std::string text;
    char line[128];
    for (const PlacedIcon& icon : image.icons) {
        const cv::Rect& b = icon.box;
        // A 48 x 48 box at (96, 54) in a 960 x 540 scene gives centre 0.125000 0.144444 and size
        // 0.050000 0.088889. Dividing by 2.0 keeps the half pixel of odd sides.
        std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f\n", icon.classNo,
                      (b.x + b.width / 2.0) / image.width, (b.y + b.height / 2.0) / image.height,
                      static_cast<double>(b.width) / image.width,
                      static_cast<double>(b.height) / image.height);
        text += line;
    }
    return text;
}

}  // namespace

void writeTruth(const std::string& folder, const std::vector<TruthImage>& images,
                const std::vector<std::string>* names_) {
    const fs::path root(folder);
    formats::CocoDocument coco;
    for (const TruthImage& image : images) {
        std::vector<formats::CocoBox> boxes;
        for (const PlacedIcon& icon : image.icons)
            boxes.push_back(formats::CocoBox{icon.classNo, icon.box, std::nullopt});
        std::vector<std::pair<std::string, std::string>> extra{
            {"background", backgroundName(image.kind)}};
        if (!image.wallpaper.empty()) extra.emplace_back("wallpaper", image.wallpaper);
        coco.addImage(image.fileName, cv::Size(image.width, image.height), std::nullopt, extra,
                      boxes);
    }
    std::vector<std::string> classNames{kUnknownName};
    if (names_)
        classNames.insert(classNames.end(), names_->begin(), names_->end());
    else
        for (const IconClass& cls : iconClasses()) classNames.emplace_back(cls.name);
    // The folder itself must already exist, since directories are created only after this file is
    // written.
    writeFile(root / "truth.json", coco.text(classNames, 1));

    const fs::path yolo = root / "yolo";
    fs::create_directories(yolo);
    std::string names;
    for (const std::string& name : classNames) names += name + "\n";
    writeFile(yolo / "classes.txt", names);
    // A scene without icons still gets its text file, an empty one.
    for (const TruthImage& image : images)
        writeFile(yolo / fs::path(image.fileName).replace_extension(".txt"), yoloLines(image));
}

}  // namespace iconset
