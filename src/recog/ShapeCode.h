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
//
// What the grids hide is measured on the mask itself, at the object's own scale:
// its holes (the clear regions that the background around the mask cannot reach
// through clear pixels, 4-neighbourhood). A hole counts when it has at least
// kMinHolePixels pixels and kMinHoleShare of the silhouette's area; the code keeps
// how many holes count and the largest one's share of the silhouette. A filled
// dot and a disc with a small hole have the same grids but not the same holes.
namespace MRVN {

struct TShapeCode {
    static constexpr int kGrid = 32;
    std::array<std::uint32_t, kGrid> raw{};  // row r, bit c = cell (r, c)
    std::array<std::uint32_t, kGrid> silhouette{};
    std::uint16_t width = 0;   // of the mask, in pixels
    std::uint16_t height = 0;
    std::uint16_t rawCount = 0;  // set cells of raw
    std::uint16_t silhouetteCount = 0;
    std::uint16_t holes = 0;      // holes that count, at most kMaxHoles
    std::uint16_t holeShare = 0;  // the largest of them / silhouette area, in 1/1000

    static constexpr int kMinHolePixels = 3;
    static constexpr double kMinHoleShare = 0.02;
    static constexpr int kMaxHoles = 1000;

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

// How far the holes of a candidate and of an example agree, 0.5 .. 1 (a factor of
// ShapeSimilarity). Not symmetric, since the cut can add holes to an object (what
// lies on top of it, or the object cut out as a hollow rim) but cannot take away a
// hole the object has, as the background shows through it:
//   - an example without holes, or a candidate whose largest hole takes at least
//     kRimShare of its silhouette (a rim: its inside is not seen), gives 1.0;
//   - an example with a hole and a candidate without one give 0.5;
//   - both with holes: their largest holes compared as relative diameters (the
//     square root of the share) give 1.0 up to a difference of 0.2, falling to 0.5
//     at 0.4; a candidate with fewer holes than the example takes a further 0.85.
double HoleAgreement(const TShapeCode& candidate, const TShapeCode& example);
constexpr double kRimShare = 0.5;

// How much a candidate looks like an example, 0 .. 1: the overlap of the
// silhouettes and of the grids as they are, weighed together, lowered by the
// difference of the aspect ratios and by the holes' disagreement:
// (0.7 sil + 0.3 raw) x exp(-|log aspect difference|) x HoleAgreement.
double ShapeSimilarity(const TShapeCode& candidate, const TShapeCode& example);

// The same with both LogAspect values given; below `floor` it may stop early and
// return any value not above floor (the search for a best example passes its best
// so far). With floor < 0 the result is exactly ShapeSimilarity's.
double ShapeSimilarity(const TShapeCode& candidate, double candidateLogAspect,
                       const TShapeCode& example, double exampleLogAspect, double floor);

}  // namespace MRVN
