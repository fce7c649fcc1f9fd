#pragma once

#include <array>
#include <cstdint>
#include <opencv2/core.hpp>

// What the refined recognition keeps of an object's colours: a colour histogram in
// the CIE Lab space (4 bins of lightness, 6 x 6 of the two colour axes, each pixel's
// vote shared between its neighbouring bins), taken over the object's own pixels
// only. Each bin holds the square root of its share, scaled to 0 .. 255, so that the
// Bhattacharyya coefficient of two histograms is a dot product. Any thread.
namespace MRVN {

struct TLookCode {
    static constexpr int kLightBins = 4;
    static constexpr int kColourBins = 6;
    static constexpr int kBins = kLightBins * kColourBins * kColourBins;
    std::array<std::uint8_t, kBins> roots{};  // all 0: no look

    bool empty() const;
    bool operator==(const TLookCode& other) const = default;
};

// The look code of a colour picture (8-bit, 1, 3 or 4 channels; shrunk first to at
// most kMaxLookSide on its longer side, as a stored look is, then counted at half
// that size) over the pixels that
// mask (8-bit, any size: it is scaled to the picture, a partly covered pixel counting
// in part) sets. An empty code when nothing is covered or the picture is unusable.
TLookCode MakeLookCode(const cv::Mat& colour, const cv::Mat& mask);

// How alike two looks are: the Bhattacharyya coefficient of their histograms, 0.0
// (no colour in common) to 1.0 (the same). 1.0 when either look is empty.
double LookSimilarity(const TLookCode& a, const TLookCode& b);
// The same for two looks known not to be empty.
double LookSimilarityOfLooks(const TLookCode& a, const TLookCode& b);

// The factor by which the refined score of a candidate against an example is taken
// when both have a look: 1.0 for looks as alike as two cut-outs of one object are
// (similarity from kLookSame on), 0.0 for looks without colour in common (up to
// kLookOther), linear between. Looks are compared only to tell apart what the
// outline cannot: a matching look never raises or lowers a score.
inline constexpr double kLookSame = 0.8;
inline constexpr double kLookOther = 0.4;
double LookFactor(double similarity);

}  // namespace MRVN
