/*
 * Builds a class record by picking the box colour first and deriving the label colour from its
 * brightness.
 */
#include "settings/NewClass.h"

#include <cstdint>

namespace MRVN {

typClassSetting NewClassSetting(const std::string& name, int classNo) {
    static const uint8_t palette[][3] = {{230, 25, 75},  {60, 180, 75},  {0, 130, 200},
                                         {255, 225, 25}, {145, 30, 180}, {245, 130, 48},
                                         {70, 240, 240}, {240, 50, 230}, {210, 245, 60},
                                         {0, 128, 128}};
    typClassSetting cls;
    cls.name = name;
    const uint8_t grey[3] = {128, 128, 128};
    // Numbers start at 1 here and wrap: class 11 gets index 0, the colour of class 1.
    const uint8_t* rgb = classNo == 0 ? grey : palette[(classNo - 1) % 10];
    for (int i = 0; i < 3; ++i) cls.color[i] = rgb[i];
    // Weighted brightness: {255, 225, 25} gives 211, so black text.
    const int luma = (299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]) / 1000;
    const uint8_t text = luma > 140 ? 0 : 255;
    for (uint8_t& c : cls.stringColor) c = text;
    return cls;
}

}  // namespace MRVN
