#include "recog/LookCode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "recog/ExampleLook.h"

namespace MRVN {

bool TLookCode::empty() const {
    // Word by word, without a branch: asked for every example compared.
    static_assert(kBins % sizeof(std::uint64_t) == 0);
    std::uint64_t any = 0;
    for (std::size_t k = 0; k < kBins; k += sizeof(std::uint64_t)) {
        std::uint64_t word;
        std::memcpy(&word, roots.data() + k, sizeof word);
        any |= word;
    }
    return any == 0;
}

namespace {

// The longer side of the picture the histogram is counted on, at most.
constexpr int kCodeSide = 32;

// Splits a coordinate v in 0 .. 255 over bins of equal width: the lower bin, and the
// share of the vote that goes to the upper one (bins at the ends keep all of it).
void spread(int v, int bins, int& low, float& upper) {
    const float at = (static_cast<float>(v) + 0.5f) * static_cast<float>(bins) / 256.0f - 0.5f;
    if (at <= 0.0f) {
        low = 0;
        upper = 0.0f;
    } else if (at >= static_cast<float>(bins - 1)) {
        low = bins - 1;
        upper = 0.0f;
    } else {
        low = static_cast<int>(at);
        upper = at - static_cast<float>(low);
    }
}

}  // namespace

TLookCode MakeLookCode(const cv::Mat& colour, const cv::Mat& mask) {
    TLookCode code;
    cv::Mat look = ShrinkLook(colour);
    if (look.empty() || mask.empty() || mask.depth() != CV_8U || mask.channels() != 1)
        return code;
    // Counted at half a stored look's size at most: the colours stay, the cost goes
    // down fourfold.
    const int side = std::max(look.cols, look.rows);
    if (side > kCodeSide) {
        const double scale = static_cast<double>(kCodeSide) / side;
        const cv::Size size(std::max(1, static_cast<int>(std::lround(look.cols * scale))),
                            std::max(1, static_cast<int>(std::lround(look.rows * scale))));
        cv::Mat small;
        cv::resize(look, small, size, 0.0, 0.0, cv::INTER_AREA);
        look = small;
    }
    cv::Mat weight;
    if (mask.size() == look.size())
        weight = mask;
    else
        cv::resize(mask, weight, look.size(), 0.0, 0.0, cv::INTER_AREA);
    cv::Mat lab;
    cv::cvtColor(look, lab, cv::COLOR_BGR2Lab);

    constexpr int L = TLookCode::kLightBins;
    constexpr int C = TLookCode::kColourBins;
    std::array<float, TLookCode::kBins> histogram{};
    float total = 0.0f;
    for (int y = 0; y < lab.rows; ++y) {
        const auto* p = lab.ptr<cv::Vec3b>(y);
        const auto* w = weight.ptr<std::uint8_t>(y);
        for (int x = 0; x < lab.cols; ++x) {
            if (w[x] == 0) continue;
            const float vote = static_cast<float>(w[x]) / 255.0f;
            int l0, a0, b0;
            float l1, a1, b1;
            spread(p[x][0], L, l0, l1);
            spread(p[x][1], C, a0, a1);
            spread(p[x][2], C, b0, b1);
            for (int dl = 0; dl < 2; ++dl) {
                const float wl = dl ? l1 : 1.0f - l1;
                if (wl == 0.0f) continue;
                for (int da = 0; da < 2; ++da) {
                    const float wa = da ? a1 : 1.0f - a1;
                    if (wa == 0.0f) continue;
                    for (int db = 0; db < 2; ++db) {
                        const float wb = db ? b1 : 1.0f - b1;
                        if (wb == 0.0f) continue;
                        const int bin = ((l0 + dl) * C + (a0 + da)) * C + (b0 + db);
                        histogram[static_cast<std::size_t>(bin)] += vote * wl * wa * wb;
                    }
                }
            }
            total += vote;
        }
    }
    if (total <= 0.0f) return code;
    for (int k = 0; k < TLookCode::kBins; ++k) {
        const double root = std::sqrt(histogram[static_cast<std::size_t>(k)] / total);
        code.roots[static_cast<std::size_t>(k)] =
            static_cast<std::uint8_t>(std::clamp(std::lround(root * 255.0), 0L, 255L));
    }
    // A picture with every share rounded away (cannot happen with real shares: the
    // largest is at least 1/kBins) would read as no look.
    if (code.empty()) code.roots[0] = 1;
    return code;
}

double LookSimilarity(const TLookCode& a, const TLookCode& b) {
    if (a.empty() || b.empty()) return 1.0;
    return LookSimilarityOfLooks(a, b);
}

double LookSimilarityOfLooks(const TLookCode& a, const TLookCode& b) {
    // The roots of the shares are scaled to 255, so each code's length is 255 but
    // for rounding.
    std::uint32_t dot = 0;
    for (int k = 0; k < TLookCode::kBins; ++k)
        dot += static_cast<std::uint32_t>(a.roots[static_cast<std::size_t>(k)]) *
               b.roots[static_cast<std::size_t>(k)];
    return std::min(1.0, dot / (255.0 * 255.0));
}

double LookFactor(double similarity) {
    return std::clamp((similarity - kLookOther) / (kLookSame - kLookOther), 0.0, 1.0);
}

}  // namespace MRVN
