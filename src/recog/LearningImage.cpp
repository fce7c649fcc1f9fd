#include "recog/LearningImage.h"

#include <cstdio>
#include <opencv2/imgcodecs.hpp>
#include <string_view>

#include "nslib/nsDebug.h"

namespace MRVN {

namespace {

constexpr std::size_t kMaxNameLength = 255;

bool refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

}  // namespace

bool CheckIntFormat(const std::string& format, int maxConversions, std::string* why) {
    const std::string_view flags = "-+ #0";
    const std::string_view integerConversions = "diouxX";
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const std::size_t start = i++;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && flags.find(format[i]) != std::string_view::npos) ++i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        if (i >= format.size() || integerConversions.find(format[i]) == std::string_view::npos)
            return refuse(why, "\"" + format.substr(start, i + 1 - start) +
                                   "\" is not an integer conversion");
        if (++conversions > maxConversions)
            return refuse(why, "more than " + std::to_string(maxConversions) + " conversions");
    }
    return true;
}

bool SaveLearningImage(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                       std::map<int, TContour>& candidates) {
    const std::string& pattern = learnSetting.saveFileName;
    std::string why;
    if (!CheckIntFormat(pattern, 2, &why)) {
        nsDebug::sprintf("Learning image name [%s] refused: %s.", pattern.c_str(), why.c_str());
        return true;
    }
    // The directory is joined after formatting, so a "%" in a folder name stays literal.
    const std::string prefix =
        learnSetting.saveLearnDir.empty() ? std::string() : learnSetting.saveLearnDir + "/";

    int ordinal = -1;
    for (auto& [slot, candidate] : candidates) {
        ++ordinal;
        const cv::Rect& box = candidate.rect;
        if (!candidate.valid || box.width <= 0 || box.height <= 0) continue;

        // The region is taken only to check that the box lies inside the frame.
        cv::Mat region = frame(box);
        cv::Mat image = cv::Mat::zeros(region.size(), CV_8UC1);
        // No mask, no object: an empty mask would otherwise whiten the whole box.
        if (!candidate.binImage.empty()) image.setTo(255, candidate.binImage);

        char name[kMaxNameLength + 1];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        const int length = std::snprintf(name, sizeof name, pattern.c_str(), frameNo, ordinal);
#pragma GCC diagnostic pop
        if (length < 0 || prefix.size() + static_cast<std::size_t>(length) > kMaxNameLength) {
            nsDebug::sprintf("Learning image name of frame %d candidate %d is longer than %d.",
                             frameNo, ordinal, static_cast<int>(kMaxNameLength));
            continue;
        }
        cv::imwrite(prefix + name, image);
    }
    return true;
}

}  // namespace MRVN
