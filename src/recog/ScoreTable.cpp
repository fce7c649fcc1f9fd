#include "recog/ScoreTable.h"

#include <algorithm>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "recog/MN.h"

namespace MRVN {

TScoreTable mhScores;

namespace {

constexpr int kCells = MN::kCells;
constexpr double kCellWeight = 0.00006103515625;  // 1 / 16384
// Cells per block: the block's share of every class (classes x 16 bytes per cell) and
// the expanded masks stay in the processor's cache while all candidates pass over it.
constexpr int kBlock = 512;

typedef double v4d __attribute__((vector_size(32)));
typedef long long v4i __attribute__((vector_size(32)));

// Adds the selected terms of one block to the four running lanes: per cell the set
// term where the candidate is set, the clear term otherwise. Four independent lanes
// let the additions run side by side; each lane still adds its terms in cell order.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void addBlock(const long long* mask, const double* set, const double* clear, int n, double* lanes) {
    v4d acc;
    std::memcpy(&acc, lanes, sizeof acc);
    for (int k = 0; k < n; k += 4) {
        v4i m;
        v4d a;
        v4d b;
        std::memcpy(&m, mask + k, sizeof m);
        std::memcpy(&a, set + k, sizeof a);
        std::memcpy(&b, clear + k, sizeof b);
        acc += m != 0 ? a : b;
    }
    std::memcpy(lanes, &acc, sizeof acc);
}

}  // namespace

void StretchToGrid(const cv::Mat& src, cv::Mat& dst) {
    cv::resize(src, dst, cv::Size(MN::kSize, MN::kSize), 0, 0, cv::INTER_LINEAR);
}

void TScoreTable::Build(const std::vector<MN*>& classes) {
    sources = classes;
    setSq.assign(classes.size() * kCells, 0.0);
    clearSq.assign(classes.size() * kCells, 0.0);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const std::complex<double>* np = classes[c]->getNp(0, 0);
        double* s = setSq.data() + c * kCells;
        double* q = clearSq.data() + c * kCells;
        for (int k = 0; k < kCells; ++k) {
            const double re = np[k].real();
            const double im = np[k].imag();
            s[k] = re * re;
            q[k] = im * im;
        }
    }
}

bool TScoreTable::BuiltFrom(const std::vector<MN*>& classes) const { return sources == classes; }

void TScoreTable::ScoreAll(const std::vector<const uchar*>& grids,
                           std::vector<double>& scores) const {
    const std::size_t classes = Classes();
    const std::size_t pairs = grids.size() * classes;
    std::vector<double> lanes(pairs * 4, 0.0);
    std::vector<long long> mask(kBlock);
    for (int block = 0; block < kCells; block += kBlock) {
        for (std::size_t i = 0; i < grids.size(); ++i) {
            // A set cell is one whose stretched pixel is non-zero.
            const uchar* cells = grids[i] + block;
            for (int k = 0; k < kBlock; ++k) mask[static_cast<std::size_t>(k)] = cells[k] != 0 ? -1 : 0;
            for (std::size_t c = 0; c < classes; ++c)
                addBlock(mask.data(), setSq.data() + c * kCells + block,
                         clearSq.data() + c * kCells + block, kBlock,
                         lanes.data() + (i * classes + c) * 4);
        }
    }
    scores.resize(pairs);
    for (std::size_t p = 0; p < pairs; ++p) {
        const double* l = lanes.data() + p * 4;
        scores[p] = ((l[0] + l[1]) + (l[2] + l[3])) * kCellWeight;
    }
}

}  // namespace MRVN
