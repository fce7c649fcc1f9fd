#include "recog/ShapeCode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace MRVN {

namespace {

constexpr int kGrid = TShapeCode::kGrid;
using Grid = std::array<std::uint32_t, kGrid>;

int countCells(const Grid& grid) {
    int n = 0;
    for (std::uint32_t row : grid) n += std::popcount(row);
    return n;
}

// The cells that the outside reaches through clear cells (4-neighbourhood),
// grown from the clear cells of the border until nothing changes.
Grid outside(const Grid& raw) {
    Grid reach{};
    const std::uint32_t edgeBits = 0x80000001u;
    for (int r = 0; r < kGrid; ++r) {
        const std::uint32_t open = ~raw[static_cast<std::size_t>(r)];
        const std::uint32_t seed = (r == 0 || r == kGrid - 1) ? 0xFFFFFFFFu : edgeBits;
        reach[static_cast<std::size_t>(r)] = open & seed;
    }
    for (bool changed = true; changed;) {
        changed = false;
        for (int pass = 0; pass < 2; ++pass) {
            // One sweep down and one up, so that most fills settle in a few rounds.
            for (int k = 0; k < kGrid; ++k) {
                const int r = pass == 0 ? k : kGrid - 1 - k;
                const auto i = static_cast<std::size_t>(r);
                const std::uint32_t open = ~raw[i];
                std::uint32_t row = reach[i];
                if (r > 0) row |= reach[i - 1];
                if (r < kGrid - 1) row |= reach[i + 1];
                row &= open;
                // Spread along the row through open cells in both directions.
                for (std::uint32_t prev = 0; prev != row;) {
                    prev = row;
                    row |= ((row << 1) | (row >> 1)) & open;
                }
                if (row != reach[i]) {
                    reach[i] = row;
                    changed = true;
                }
            }
        }
    }
    return reach;
}

// The holes of a mask at full resolution: the clear pixels are flooded from a
// clear frame one pixel wide around the mask; what stays clear are the holes,
// each measured by a flood of its own. Most masks have none and cost one flood.
// The floods go by runs of a row (4-neighbourhood).
void measureHoles(const cv::Mat& mask, TShapeCode& code) {
    const int w = mask.cols + 2, h = mask.rows + 2;
    enum : std::uint8_t { kClear = 0, kSet = 1, kDone = 2 };
    thread_local std::vector<std::uint8_t> state;
    thread_local std::vector<int> stack;
    state.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kClear);
    std::uint8_t* const px = state.data();
    int setPixels = 0;
    for (int y = 0; y < mask.rows; ++y) {
        const uchar* p = mask.ptr<uchar>(y);
        std::uint8_t* row = px + (y + 1) * w + 1;
        for (int x = 0; x < mask.cols; ++x) {
            row[x] = p[x] ? kSet : kClear;
            setPixels += p[x] ? 1 : 0;
        }
    }
    // Floods the clear region of pixel `start`; returns its pixel count.
    const auto flood = [&](int start) {
        int area = 0;
        stack.clear();
        stack.push_back(start);
        while (!stack.empty()) {
            const int at = stack.back();
            stack.pop_back();
            if (px[at] != kClear) continue;
            const int y = at / w, rowStart = y * w;
            int left = at, right = at;
            while (left > rowStart && px[left - 1] == kClear) --left;
            while (right < rowStart + w - 1 && px[right + 1] == kClear) ++right;
            std::memset(px + left, kDone, static_cast<std::size_t>(right - left + 1));
            area += right - left + 1;
            // The start of every clear run next to this one, above and below.
            for (const int other : {y - 1, y + 1}) {
                if (other < 0 || other >= h) continue;
                const int shift = (other - y) * w;
                for (int x = left; x <= right; ++x)
                    if (px[x + shift] == kClear && (x == left || px[x + shift - 1] != kClear))
                        stack.push_back(x + shift);
            }
        }
        return area;
    };
    const int total = w * h;
    const int outside = flood(0);
    if (outside + setPixels == total) return;
    const int silhouette = total - outside;
    const int minimum =
        std::max(TShapeCode::kMinHolePixels,
                 static_cast<int>(std::ceil(TShapeCode::kMinHoleShare * silhouette)));
    int counted = 0, largest = 0;
    for (int at = w; at < total - w; ++at) {
        if (px[at] != kClear) continue;
        const int area = flood(at);
        if (area < minimum) continue;
        ++counted;
        largest = std::max(largest, area);
    }
    code.holes = static_cast<std::uint16_t>(std::min(counted, TShapeCode::kMaxHoles));
    code.holeShare =
        static_cast<std::uint16_t>(std::lround(1000.0 * largest / std::max(silhouette, 1)));
    // A counted hole never rounds down to no hole.
    if (counted > 0 && code.holeShare == 0) code.holeShare = 1;
}

}  // namespace

TShapeCode MakeShapeCode(const cv::Mat& mask) {
    TShapeCode code;
    if (mask.empty()) return code;
    const int w = mask.cols, h = mask.rows;
    code.width = static_cast<std::uint16_t>(std::min(w, 65535));
    code.height = static_cast<std::uint16_t>(std::min(h, 65535));

    // Grid column of every mask column, and the mask rows of every grid row. A mask
    // smaller than the grid repeats its pixels (nearest), a larger one is pooled.
    int columnCell[4096];
    const bool wideMask = w > 4096;
    for (int x = 0; x < std::min(w, 4096); ++x) columnCell[x] = x * kGrid / w;
    for (int gy = 0; gy < kGrid; ++gy) {
        const int r0 = gy * h / kGrid;
        const int r1 = std::max(r0 + 1, (gy + 1) * h / kGrid);
        std::uint32_t bits = 0;
        for (int y = r0; y < r1 && y < h; ++y) {
            const uchar* p = mask.ptr<uchar>(y);
            for (int x = 0; x < w; ++x)
                if (p[x]) bits |= 1u << (wideMask ? x * kGrid / w : columnCell[x]);
        }
        // Cells of a narrow mask that no column fell into take their nearest column.
        if (w < kGrid) {
            std::uint32_t spread = 0;
            for (int gx = 0; gx < kGrid; ++gx) {
                const int x = gx * w / kGrid;
                if (bits & (1u << columnCell[x])) spread |= 1u << gx;
            }
            bits = spread;
        }
        code.raw[static_cast<std::size_t>(gy)] = bits;
    }

    const Grid reach = outside(code.raw);
    for (int r = 0; r < kGrid; ++r)
        code.silhouette[static_cast<std::size_t>(r)] = ~reach[static_cast<std::size_t>(r)];
    code.rawCount = static_cast<std::uint16_t>(countCells(code.raw));
    code.silhouetteCount = static_cast<std::uint16_t>(countCells(code.silhouette));
    measureHoles(mask, code);
    return code;
}

namespace {

// Counted in 64-bit words.
__attribute__((always_inline)) inline double overlapOf(const Grid& a, int countA, const Grid& b, int countB) {
    std::uint64_t wa[kGrid / 2], wb[kGrid / 2];
    std::memcpy(wa, a.data(), sizeof wa);
    std::memcpy(wb, b.data(), sizeof wb);
    int common = 0;
    for (int k = 0; k < kGrid / 2; ++k) common += __builtin_popcountll(wa[k] & wb[k]);
    const int either = countA + countB - common;
    return either == 0 ? 1.0 : static_cast<double>(common) / either;
}

}  // namespace

double GridOverlap(const Grid& a, int countA, const Grid& b, int countB) {
    return overlapOf(a, countA, b, countB);
}

double LogAspect(const TShapeCode& code) {
    return std::log((code.width + 1.0) / (code.height + 1.0));
}

double HoleAgreement(const TShapeCode& candidate, const TShapeCode& example) {
    constexpr double kApart = 0.5;
    if (example.holes == 0 || candidate.holeShare >= 1000.0 * kRimShare) return 1.0;
    if (candidate.holes == 0) return kApart;
    const double diameters =
        std::abs(std::sqrt(candidate.holeShare / 1000.0) - std::sqrt(example.holeShare / 1000.0));
    const double sizes = 1.0 - (1.0 - kApart) * std::clamp((diameters - 0.2) / 0.2, 0.0, 1.0);
    return candidate.holes < example.holes ? 0.85 * sizes : sizes;
}

double ShapeSimilarity(const TShapeCode& candidate, const TShapeCode& example) {
    return ShapeSimilarity(candidate, LogAspect(candidate), example, LogAspect(example), -1.0);
}

// Built for processors with and without a population-count instruction; the loader
// picks the one this processor runs (both give the same values). Not under
// ThreadSanitizer: the loader runs the instrumented chooser before the sanitizer is
// set up, and every program linking this one crashed at start.
#if !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("popcnt", "default")))
#endif
double ShapeSimilarity(const TShapeCode& candidate, double candidateLogAspect,
                       const TShapeCode& example, double exampleLogAspect, double floor) {
    // Neither overlap can exceed the ratio of the smaller cell count to the larger,
    // nor the aspect factor 1: cheap bounds that end most comparisons early.
    // The holes' factor is known first and lowers every bound.
    const auto ratio = [](int a, int b) {
        return a == b ? 1.0 : static_cast<double>(std::min(a, b)) / std::max(a, b);
    };
    const double holes = HoleAgreement(candidate, example);
    const double rawBound = ratio(candidate.rawCount, example.rawCount);
    if (floor >= 0.0 && holes * (0.7 * ratio(candidate.silhouetteCount, example.silhouetteCount) +
                                 0.3 * rawBound) <=
                            floor)
        return 0.0;
    const double sil = overlapOf(candidate.silhouette, candidate.silhouetteCount,
                                 example.silhouette, example.silhouetteCount);
    if (floor >= 0.0 && holes * (0.7 * sil + 0.3 * rawBound) <= floor) return 0.0;
    const double raw = overlapOf(candidate.raw, candidate.rawCount, example.raw, example.rawCount);
    const double overlap = holes * (0.7 * sil + 0.3 * raw);
    if (floor >= 0.0 && overlap <= floor) return 0.0;
    return overlap * std::exp(-std::abs(candidateLogAspect - exampleLogAspect));
}

}  // namespace MRVN
