#include "recog/LearningImage.h"

#include <cstdio>
#include <vector>

#include "nslib/nsFiles.h"
#include "recog/ExampleLook.h"

namespace MRVN {

namespace {

bool refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool SaveLearningImage(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                       std::map<int, TContour>& candidates, std::string* why) {
    const std::string& pattern = learnSetting.saveFileName;
    std::string refused;
    if (!CheckIntFormat(pattern, 2, &refused))
        return refuse(why, "the learning image name [" + pattern +
                                     "] cannot be used: " + refused);
    // The folder is joined after formatting, so a "%" in a folder name stays literal.
    const std::string prefix =
        learnSetting.saveLearnDir.empty() ? std::string() : learnSetting.saveLearnDir + "/";

    int ordinal = -1;
    std::vector<char> name;
    for (auto& [slot, candidate] : candidates) {
        ++ordinal;
        const cv::Rect& box = candidate.rect;
        if (!candidate.valid || box.width <= 0 || box.height <= 0) continue;

        // The region checks that the box lies inside the frame, and is the look.
        cv::Mat region = frame(box);
        cv::Mat image = cv::Mat::zeros(region.size(), CV_8UC1);
        // No mask, no object: an empty mask would otherwise whiten the whole box.
        if (!candidate.binImage.empty()) image.setTo(255, candidate.binImage);

        // The checked pattern has at most two conversions of at most three-digit
        // widths, so the name is short; its length decides the buffer anyway.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int length = std::snprintf(nullptr, 0, pattern.c_str(), frameNo, ordinal);
        if (length < 0) return refuse(why, "the learning image name cannot be formatted");
        name.resize(static_cast<std::size_t>(length) + 1);
        std::snprintf(name.data(), name.size(), pattern.c_str(), frameNo, ordinal);
#pragma GCC diagnostic pop
        const std::string path = prefix + name.data();
        if (const int error = nsFiles::WriteImage(path, image, nsFiles::Existing::Replace))
            return refuse(why, "cannot write the learning image [" + path +
                                         "]: " + nsFiles::ErrorText(error));
        if (std::string reason; !SaveExampleLook(path, region, &reason))
            return refuse(why, "cannot keep the look of the learning image [" + path +
                                   "]: " + reason);
    }
    return true;
}

}  // namespace MRVN
