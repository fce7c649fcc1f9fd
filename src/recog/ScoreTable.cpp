#include "recog/ScoreTable.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include "recog/MN.h"

namespace MRVN {

TScoreTable mhScores;

namespace {

constexpr int kCells = MN::kCells;
constexpr double kCellWeight = 0.00006103515625;  // 1 / 16384
// Cells per block: one class's share of a block is 8 KiB.
constexpr int kBlock = 512;

// Running sums per (candidate, class) pair: cell k goes to lane k mod kLanes, and each
// lane adds its terms in cell order. Sixteen independent lanes keep the additions from
// waiting on each other.
constexpr int kLanes = 16;

// Adds the selected terms of one block to the pair's lanes: per cell the set term where
// the candidate's stretched pixel is non-zero, the clear term otherwise.
void addBlockPlain(const uchar* cells, const double* set, const double* clear, int n,
                   double* lanes) {
    for (int k = 0; k < n; k += kLanes)
        for (int l = 0; l < kLanes; ++l)
            lanes[l] += cells[k + l] != 0 ? set[k + l] : clear[k + l];
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void addBlockAvx2(const uchar* cells, const double* set,
                                                  const double* clear, int n, double* lanes) {
    __m256d a0 = _mm256_loadu_pd(lanes);
    __m256d a1 = _mm256_loadu_pd(lanes + 4);
    __m256d a2 = _mm256_loadu_pd(lanes + 8);
    __m256d a3 = _mm256_loadu_pd(lanes + 12);
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < n; k += kLanes) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k));
        // All ones where the cell is clear: blendv then takes the clear term.
        const __m256i c0 = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(b), zero);
        const __m256i c1 = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(b, 4)), zero);
        const __m256i c2 = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(b, 8)), zero);
        const __m256i c3 = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(_mm_srli_si128(b, 12)), zero);
        a0 = _mm256_add_pd(a0, _mm256_blendv_pd(_mm256_loadu_pd(set + k), _mm256_loadu_pd(clear + k),
                                                _mm256_castsi256_pd(c0)));
        a1 = _mm256_add_pd(a1, _mm256_blendv_pd(_mm256_loadu_pd(set + k + 4),
                                                _mm256_loadu_pd(clear + k + 4),
                                                _mm256_castsi256_pd(c1)));
        a2 = _mm256_add_pd(a2, _mm256_blendv_pd(_mm256_loadu_pd(set + k + 8),
                                                _mm256_loadu_pd(clear + k + 8),
                                                _mm256_castsi256_pd(c2)));
        a3 = _mm256_add_pd(a3, _mm256_blendv_pd(_mm256_loadu_pd(set + k + 12),
                                                _mm256_loadu_pd(clear + k + 12),
                                                _mm256_castsi256_pd(c3)));
    }
    _mm256_storeu_pd(lanes, a0);
    _mm256_storeu_pd(lanes + 4, a1);
    _mm256_storeu_pd(lanes + 8, a2);
    _mm256_storeu_pd(lanes + 12, a3);
}

// The same lanes eight at a time: the cells' zero test gives the blend's mask directly.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void addBlockAvx512(
    const uchar* cells, const double* set, const double* clear, int n, double* lanes) {
    __m512d a0 = _mm512_loadu_pd(lanes);
    __m512d a1 = _mm512_loadu_pd(lanes + 8);
    for (int k = 0; k < n; k += kLanes) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k));
        // Bit set where the cell is set: the set term, else the clear term.
        const __mmask16 isSet = _mm_test_epi8_mask(b, b);
        const auto lo = static_cast<__mmask8>(isSet & 0xff);
        const auto hi = static_cast<__mmask8>(isSet >> 8);
        a0 = _mm512_add_pd(a0, _mm512_mask_blend_pd(lo, _mm512_loadu_pd(clear + k),
                                                    _mm512_loadu_pd(set + k)));
        a1 = _mm512_add_pd(a1, _mm512_mask_blend_pd(hi, _mm512_loadu_pd(clear + k + 8),
                                                    _mm512_loadu_pd(set + k + 8)));
    }
    _mm512_storeu_pd(lanes, a0);
    _mm512_storeu_pd(lanes + 8, a1);
}

#endif

const auto addBlock = ScoreKernels().front().addBlock;

double laneTotal(const double* l) {
    double quarter[4];
    for (int v = 0; v < 4; ++v)
        quarter[v] = (l[4 * v] + l[4 * v + 1]) + (l[4 * v + 2] + l[4 * v + 3]);
    return (quarter[0] + quarter[1]) + (quarter[2] + quarter[3]);
}

}  // namespace

std::vector<TScoreKernel> ScoreKernels() {
    std::vector<TScoreKernel> kernels;
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        kernels.push_back({"avx512", addBlockAvx512});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", addBlockAvx2});
#endif
    kernels.push_back({"plain", addBlockPlain});
    return kernels;
}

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
                           std::vector<double>& scores) {
    const std::size_t classes = Classes();
    const std::size_t pairs = grids.size() * classes;
    lanes.assign(pairs * kLanes, 0.0);
    // The candidates are split into one share per processor core; each share goes block
    // by block, class by class, so that the class's share of the block stays in the
    // core's nearest cache while the share's candidates pass over it. Every pair's lanes
    // belong to one share.
    const auto share = [&](const cv::Range& range) {
        for (int block = 0; block < kCells; block += kBlock)
            for (std::size_t c = 0; c < classes; ++c)
                for (int i = range.start; i < range.end; ++i) {
                    const auto n = static_cast<std::size_t>(i);
                    addBlock(grids[n] + block, setSq.data() + c * kCells + block,
                             clearSq.data() + c * kCells + block, kBlock,
                             lanes.data() + (n * classes + c) * kLanes);
                }
    };
    const int count = static_cast<int>(grids.size());
    if (count > 1)
        cv::parallel_for_(cv::Range(0, count), share,
                          std::min(count, std::max(1, cv::getNumThreads())));
    else
        share(cv::Range(0, count));
    scores.resize(pairs);
    for (std::size_t p = 0; p < pairs; ++p)
        scores[p] = laneTotal(lanes.data() + p * kLanes) * kCellWeight;
}

}  // namespace MRVN
