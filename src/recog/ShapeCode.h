#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>

// The compact shape description that the refined recognition compares: a binary
// mask reduced to a 32 x 32 grid twice, once as it is (a cell is set when any pixel
// of its part of the mask is set, so thin outlines survive the reduction) and once
// as its silhouette (the same grid with every hole filled: the cells that the
// background outside the object cannot reach). An object cut out as a hollow rim
// and the same object cut out filled have the same silhouette. The mask's own size
// is kept beside, since the grids are stretched like a fingerprint is.
namespace MRVN {

struct TShapeCode {
    static constexpr int kGrid = 32;
    std::array<std::uint32_t, kGrid> raw{};  // row r, bit c = cell (r, c)
    std::array<std::uint32_t, kGrid> silhouette{};
    std::uint16_t width = 0;   // of the mask, in pixels
    std::uint16_t height = 0;
    std::uint16_t rawCount = 0;  // set cells of raw
    std::uint16_t silhouetteCount = 0;

    bool operator==(const TShapeCode& other) const = default;
};

// The code of an 8-bit single-channel mask (non-zero = set). An empty mask gives
// the empty code (width and height 0).
TShapeCode MakeShapeCode(const cv::Mat& mask);

// Share of set cells two grids have in common: |a and b| / |a or b|, 1.0 for two
// empty grids.
double GridOverlap(const std::array<std::uint32_t, TShapeCode::kGrid>& a, int countA,
                   const std::array<std::uint32_t, TShapeCode::kGrid>& b, int countB);

// log((width + 1) / (height + 1)) of the code's mask.
double LogAspect(const TShapeCode& code);

// How much a candidate looks like an example, 0 .. 1: the overlap of the
// silhouettes and of the grids as they are, weighed together, lowered by the
// difference of the aspect ratios: (0.7 sil + 0.3 raw) x exp(-|log aspect difference|).
double ShapeSimilarity(const TShapeCode& candidate, const TShapeCode& example);

// The same with both LogAspect values given; below `floor` it may stop early and
// return any value not above floor (the search for a best example passes its best
// so far). With floor < 0 the result is exactly ShapeSimilarity's.
double ShapeSimilarity(const TShapeCode& candidate, double candidateLogAspect,
                       const TShapeCode& example, double exampleLogAspect, double floor);

}  // namespace MRVN
