#include "iconset/Truth.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace iconset {

namespace {

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

QJsonObject cocoOf(const std::vector<TruthImage>& images) {
    QJsonArray imageList, annotations, categories;
    int annotationId = 0;
    for (const TruthImage& image : images) {
        imageList.append(QJsonObject{{"id", image.id},
                                     {"file_name", QString::fromStdString(image.fileName)},
                                     {"width", image.width},
                                     {"height", image.height},
                                     {"background", backgroundName(image.kind)}});
        for (const PlacedIcon& icon : image.icons) {
            const cv::Rect& b = icon.box;
            annotations.append(QJsonObject{{"id", ++annotationId},
                                           {"image_id", image.id},
                                           {"category_id", icon.classNo},
                                           {"bbox", QJsonArray{b.x, b.y, b.width, b.height}},
                                           {"area", b.width * b.height},
                                           {"iscrowd", 0}});
        }
    }
    const auto& classes = iconClasses();
    for (std::size_t i = 0; i < classes.size(); ++i)
        categories.append(QJsonObject{{"id", static_cast<int>(i + 1)},
                                      {"name", QString::fromUtf8(classes[i].name)}});
    return QJsonObject{
        {"images", imageList}, {"annotations", annotations}, {"categories", categories}};
}

std::string yoloLines(const TruthImage& image) {
    std::string text;
    char line[128];
    for (const PlacedIcon& icon : image.icons) {
        const cv::Rect& b = icon.box;
        std::snprintf(line, sizeof line, "%d %.6f %.6f %.6f %.6f\n", icon.classNo,
                      (b.x + b.width / 2.0) / image.width, (b.y + b.height / 2.0) / image.height,
                      static_cast<double>(b.width) / image.width,
                      static_cast<double>(b.height) / image.height);
        text += line;
    }
    return text;
}

}  // namespace

void writeTruth(const std::string& folder, const std::vector<TruthImage>& images) {
    const fs::path root(folder);
    const QByteArray json = QJsonDocument(cocoOf(images)).toJson(QJsonDocument::Compact);
    writeFile(root / "truth.json", json.toStdString());

    const fs::path yolo = root / "yolo";
    fs::create_directories(yolo);
    std::string names = std::string(kUnknownName) + "\n";
    for (const IconClass& cls : iconClasses()) names += std::string(cls.name) + "\n";
    writeFile(yolo / "classes.txt", names);
    for (const TruthImage& image : images)
        writeFile(yolo / fs::path(image.fileName).replace_extension(".txt"), yoloLines(image));
}

}  // namespace iconset
