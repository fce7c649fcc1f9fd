#include "recog/LearningImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <tuple>
#include <vector>

#include "nslib/nsFiles.h"
#include "recog/ExampleLook.h"

namespace MRVN {

namespace {

bool refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// Writes the valid candidates of the frame whose skip entry (by ordinal) is 0; an
// empty skip list writes them all.
bool saveImages(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                std::map<int, TContour>& candidates, const std::vector<char>& skip,
                std::string* why) {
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
        if (!skip.empty() && skip[static_cast<std::size_t>(ordinal)]) continue;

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

bool sameMask(const cv::Mat& a, const cv::Mat& b) {
    if (a.data == b.data && a.size() == b.size()) return true;
    if (a.size() != b.size() || a.type() != b.type() || a.empty()) return a.empty() && b.empty();
    for (int r = 0; r < a.rows; ++r)
        if (std::memcmp(a.ptr(r), b.ptr(r), a.elemSize() * static_cast<std::size_t>(a.cols)) != 0)
            return false;
    return true;
}

}  // namespace

bool SaveLearningImage(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                       std::map<int, TContour>& candidates, std::string* why) {
    return saveImages(learnSetting, frame, frameNo, candidates, {}, why);
}

bool TLearningExport::Save(typLearnSetting& learnSetting, cv::Mat& frame, int frameNo,
                           std::map<int, TContour>& candidates, std::string* why) {
    if (!oncePerObject) return saveImages(learnSetting, frame, frameNo, candidates, {}, why);
    // The last frame's objects by box, for a look-up per candidate.
    const auto key = [](const cv::Rect& r) { return std::make_tuple(r.x, r.y, r.width, r.height); };
    const auto before = [&](const std::pair<cv::Rect, cv::Mat>& a,
                            const std::pair<cv::Rect, cv::Mat>& b) {
        return key(a.first) < key(b.first);
    };
    std::vector<char> skip(candidates.size(), 0);
    std::vector<std::pair<cv::Rect, cv::Mat>> now;
    std::size_t ordinal = 0;
    for (const auto& [slot, candidate] : candidates) {
        if (candidate.valid) {
            const std::pair<cv::Rect, cv::Mat> object(candidate.rect, candidate.binImage);
            auto [from, to] = std::equal_range(seen.begin(), seen.end(), object, before);
            for (; from != to; ++from)
                if (sameMask(from->second, object.second)) skip[ordinal] = 1;
            now.push_back(object);
        }
        ++ordinal;
    }
    // Only a frame whose objects were all written is remembered: an object that could
    // not be written (a full disk, a name no image writer takes) is tried again.
    if (!saveImages(learnSetting, frame, frameNo, candidates, skip, why)) return false;
    std::stable_sort(now.begin(), now.end(), before);
    seen = std::move(now);
    return true;
}

}  // namespace MRVN
