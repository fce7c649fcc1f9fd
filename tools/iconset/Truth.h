#pragma once

#include <string>
#include <vector>

#include "iconset/IconSet.h"

// The true boxes of a folder of scenes, in the two formats that detection tools
// commonly read: COCO instances (truth.json) and YOLO text files (yolo/).
namespace iconset {

struct TruthImage {
    int id = 0;            // COCO image id, from 1
    std::string fileName;  // relative to the folder, e.g. scene_000.png
    int width = 0;
    int height = 0;
    Background kind = Background::FlatLight;
    std::vector<PlacedIcon> icons;
    std::string wallpaper;  // written as "wallpaper" when not empty
};

// Writes folder/truth.json and folder/yolo/<scene>.txt with folder/yolo/classes.txt.
// COCO category ids and YOLO class numbers are the data set's class numbers, and
// classes.txt lists the data set's classes in that order (line 0 "Unknown"), so
// that all three agree. Boxes are the visible pixels' bounding boxes: COCO
// [x, y, width, height] in whole pixels, YOLO "class cx cy w h" divided by the
// scene size. Throws std::runtime_error when a file cannot be written. classNames,
// when given, are the classes 1 and up in place of the ICONS classes.
void writeTruth(const std::string& folder, const std::vector<TruthImage>& images,
                const std::vector<std::string>* classNames = nullptr);

}  // namespace iconset
