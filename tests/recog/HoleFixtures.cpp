/*
 * Builds test masks by painting in layers: a filled disc, then concentric discs of 0 or 255 over
 * it. Hollow rims come from blanking a mask's eroded interior. Any of these masks can then be
 * saved as numbered PNG examples in a class folder.
 */
#include "HoleFixtures.h"

#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace holefix {

namespace {

// A disc of diameter `size` centred in a square mask of that size.
cv::Mat discMask(int size) {
    cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
    cv::circle(m, {size / 2, size / 2}, (size - 1) / 2, 255, cv::FILLED);
    return m;
}

// Value 0 cuts a hole, 255 fills one. Ring(20, 0.25) gives diameter 5, rounded to radius 3; tiny
// diameters still get radius 1.
void clearDisc(cv::Mat& m, double diameter, int value) {
    const int radius = std::max(1, static_cast<int>(std::lround(diameter / 2.0)));
    cv::circle(m, {m.cols / 2, m.rows / 2}, radius, value, cv::FILLED);
}

}  // namespace

cv::Mat Dot(int size) { return discMask(size); }

cv::Mat Ring(int size, double holeRatio) {
    cv::Mat m = discMask(size);
    clearDisc(m, holeRatio * size, 0);
    return m;
}

cv::Mat RingWithDot(int size) {
    cv::Mat m = Ring(size, 0.6);
    clearDisc(m, 0.3 * size, 255);
    return m;
}

cv::Mat SampleShape(sample::Shape shape, int k) { return sample::exampleImage(shape, k); }

cv::Mat RimOf(const cv::Mat& filled, int thickness) {
    cv::Mat inner;
    // The zero border makes erosion also eat inward from the image edge, which a tightly cropped
    // object touches; otherwise the rim would be missing there.
    cv::erode(filled, inner, cv::Mat(), {-1, -1}, thickness, cv::BORDER_CONSTANT, 0);
    cv::Mat rim = filled.clone();
    rim.setTo(0, inner);
    return rim;
}

void WriteExamples(const std::string& dir, const std::string& className,
                   const std::vector<cv::Mat>& masks, const std::string& prefix) {
    const std::filesystem::path folder = std::filesystem::path(dir) / className;
    std::filesystem::create_directories(folder);
    for (std::size_t k = 0; k < masks.size(); ++k) {
        char name[64];
        // Numbering restarts at 000, so a repeated prefix overwrites earlier examples.
        std::snprintf(name, sizeof name, "%s%03zu.png", prefix.c_str(), k);
        cv::imwrite((folder / name).string(), masks[k]);
    }
}

}  // namespace holefix
