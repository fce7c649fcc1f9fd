/*
 * Scores many binary grids against many classes at once: a pair's score is the weighted sum, over
 * the cells, of the class's squared real part where the cell is set and its squared imaginary part
 * where it is clear. Build squares the class values and sums them per group, and must come before
 * ScoreAll. ScoreAll sorts each candidate's groups, adds mixed ones cell by cell and uniform ones
 * as one ready sum, and folds the lanes into scores. The adding is done by the kernel chosen for
 * the processor. ScoreAll works in buffers the table owns, so calls on one table must not overlap.
 */
#include "recog/ScoreTable.h"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif
#include <opencv2/imgproc.hpp>

#include "recog/MN.h"

namespace MRVN {

namespace {

constexpr int kCells = MN::kCells;
// A power of two, 2^-14, which a double holds exactly, so the final scaling adds no rounding of
// its own in the normal range.
constexpr double kCellWeight = 0.00006103515625;  // 1 / 16384
// Cells per block: one class's share of a block is 8 KiB.
constexpr int kBlock = 512;
// Whole blocks only: the cell count must be a multiple of kBlock, or the tail would have no block.
// 16384 cells give 32 blocks of 32 groups.
constexpr int kBlocks = kCells / kBlock;
// Cells per group: a group is uniform when its cells are all set or all clear.
constexpr int kGroup = 16;
// Group numbers are stored as 16-bit values in the mixed lists, so this count must not exceed
// 65536.
constexpr int kGroups = kCells / kGroup;
// Groups per grid row.
constexpr int kRowGroups = MN::kSize / kGroup;

// Running sums per (candidate, class) pair: cell 16g + l of a mixed group goes to lane
// l, and each lane adds its terms in group order. Sixteen independent lanes keep the
// additions from waiting on each other. The uniform groups' sums go to eight lanes
// of their own, group g to lane g mod 8 (its place in its row), row by row.
constexpr int kLanes = 16;
constexpr int kGroupLanes = 8;
// Eight groups per row also let one byte hold a flag for each group of a row, which the row masks
// and the kernels build on.
static_assert(kRowGroups == kGroupLanes, "one lane per group of a grid row");

// The reference for the vector versions, which must make the same additions in the same order per
// lane, so that the rounding agrees. It adds onto what the lanes already hold; the caller clears
// them first and may call it block after block.
void addGroupsPlain(const uchar* cells, const double* set, const double* clear,
                    const std::uint16_t* groups, int count, double* lanes) {
    for (int j = 0; j < count; ++j) {
        const int k = groups[j] * kGroup;
        for (int l = 0; l < kLanes; ++l)
            lanes[l] += cells[k + l] != 0 ? set[k + l] : clear[k + l];
    }
}

// Bit l of row r stands for group 8r + l: bit 3 of row 2 is group 19. A group with neither bit set
// is a mixed one, counted by addGroups, and adds nothing here.
void addUniformPlain(const double* clearSums, const double* setSums, const uchar* clearRows,
                     const uchar* setRows, int rows, double* lanes) {
    for (int r = 0; r < rows; ++r)
        for (int l = 0; l < kRowGroups; ++l) {
            if ((setRows[r] >> l) & 1)
                lanes[l] += setSums[r * kRowGroups + l];
            else if ((clearRows[r] >> l) & 1)
                lanes[l] += clearSums[r * kRowGroups + l];
        }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The attribute lets this one function use AVX2 while the rest of the file is built for any
// x86-64. It may only run after the processor check in ScoreKernels.
__attribute__((target("avx2"))) void addGroupsAvx2(const uchar* cells, const double* set,
                                                   const double* clear,
                                                   const std::uint16_t* groups, int count,
                                                   double* lanes) {
    __m256d a0 = _mm256_loadu_pd(lanes);
    __m256d a1 = _mm256_loadu_pd(lanes + 4);
    __m256d a2 = _mm256_loadu_pd(lanes + 8);
    __m256d a3 = _mm256_loadu_pd(lanes + 12);
    const __m256i zero = _mm256_setzero_si256();
    for (int j = 0; j < count; ++j) {
        const int k = groups[j] * kGroup;
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k));
        // All ones where the cell is clear: blendv then takes the clear term.
        const __m256i c0 = _mm256_cmpeq_epi64(_mm256_cvtepu8_epi64(b), zero);
        // The widening reads only the lowest four bytes, so the next four cells are shifted down
        // first: 4 bytes for lanes 4 to 7, then 8 and 12.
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

// All ones in the lanes whose bit (0..3) is set in mask.
__attribute__((target("avx2"))) inline __m256d pick(unsigned mask) {
    // The arguments run from the highest lane to the lowest, so lane 0 tests bit 1 and lane 3
    // tests bit 8. A mask of 5 picks lanes 0 and 2.
    const __m256i bits = _mm256_set_epi64x(8, 4, 2, 1);
    const __m256i m = _mm256_set1_epi64x(mask);
    return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(m, bits), bits));
}

// A lane that takes no sum in a row adds +0.0, which leaves it as it is: every sum is a
// sum of squares, so no lane is ever -0.0.
__attribute__((target("avx2"))) void addUniformAvx2(const double* clearSums,
                                                    const double* setSums,
                                                    const uchar* clearRows, const uchar* setRows,
                                                    int rows, double* lanes) {
    __m256d a0 = _mm256_loadu_pd(lanes);
    __m256d a1 = _mm256_loadu_pd(lanes + 4);
    for (int r = 0; r < rows; ++r) {
        const double* s = setSums + r * kRowGroups;
        const double* q = clearSums + r * kRowGroups;
        // The low four bits steer lanes 0 to 3, the high four lanes 4 to 7. The and keeps a sum
        // whole under all ones and turns it into +0.0 otherwise.
        a0 = _mm256_add_pd(a0, _mm256_and_pd(_mm256_loadu_pd(s), pick(setRows[r] & 15u)));
        a1 = _mm256_add_pd(a1, _mm256_and_pd(_mm256_loadu_pd(s + 4), pick(setRows[r] >> 4)));
        a0 = _mm256_add_pd(a0, _mm256_and_pd(_mm256_loadu_pd(q), pick(clearRows[r] & 15u)));
        a1 = _mm256_add_pd(a1, _mm256_and_pd(_mm256_loadu_pd(q + 4), pick(clearRows[r] >> 4)));
    }
    _mm256_storeu_pd(lanes, a0);
    _mm256_storeu_pd(lanes + 4, a1);
}

// The same lanes eight at a time: the cells' zero test gives the blend's mask directly.
__attribute__((target("avx512f,avx512bw,avx512vl"))) void addGroupsAvx512(
    const uchar* cells, const double* set, const double* clear, const std::uint16_t* groups,
    int count, double* lanes) {
    __m512d a0 = _mm512_loadu_pd(lanes);
    __m512d a1 = _mm512_loadu_pd(lanes + 8);
    for (int j = 0; j < count; ++j) {
        const int k = groups[j] * kGroup;
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + k));
        // Bit set where the cell is set: the set term, else the clear term.
        const __mmask16 isSet = _mm_test_epi8_mask(b, b);
        const auto lo = static_cast<__mmask8>(isSet & 0xff);
        const auto hi = static_cast<__mmask8>(isSet >> 8);
        // The blend takes its second operand where the bit is set, hence clear first and set
        // second. The AVX2 version has them the other way round because its mask marks the clear
        // cells.
        a0 = _mm512_add_pd(a0, _mm512_mask_blend_pd(lo, _mm512_loadu_pd(clear + k),
                                                    _mm512_loadu_pd(set + k)));
        a1 = _mm512_add_pd(a1, _mm512_mask_blend_pd(hi, _mm512_loadu_pd(clear + k + 8),
                                                    _mm512_loadu_pd(set + k + 8)));
    }
    _mm512_storeu_pd(lanes, a0);
    _mm512_storeu_pd(lanes + 8, a1);
}

__attribute__((target("avx512f"))) void addUniformAvx512(const double* clearSums,
                                                         const double* setSums,
                                                         const uchar* clearRows,
                                                         const uchar* setRows, int rows,
                                                         double* lanes) {
    __m512d a = _mm512_loadu_pd(lanes);
    for (int r = 0; r < rows; ++r) {
        // The row byte serves directly as the lane mask; a lane whose bit is 0 keeps its value
        // from a.
        a = _mm512_mask_add_pd(a, setRows[r], a, _mm512_loadu_pd(setSums + r * kRowGroups));
        a = _mm512_mask_add_pd(a, clearRows[r], a, _mm512_loadu_pd(clearSums + r * kRowGroups));
    }
    _mm512_storeu_pd(lanes, a);
}

#endif

// Picked once, during static initialisation. The list is never empty, as the plain kernel is put
// in unconditionally, so front() is valid.
const TScoreKernel kernel = ScoreKernels().front();

// Adds in a fixed tree of pairs. Floating-point sums depend on their order, so one fixed order for
// all kernels keeps the scores the same whichever kernel filled the lanes.
double laneTotal(const double* l) {
    double quarter[4];
    for (int v = 0; v < 4; ++v)
        quarter[v] = (l[4 * v] + l[4 * v + 1]) + (l[4 * v + 2] + l[4 * v + 3]);
    return (quarter[0] + quarter[1]) + (quarter[2] + quarter[3]);
}

double groupLaneTotal(const double* l) {
    return ((l[0] + l[1]) + (l[2] + l[3])) + ((l[4] + l[5]) + (l[6] + l[7]));
}

// 0: all clear, 1: all set, 2: mixed.
int groupKind(const uchar* cells) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells));
    // One bit per zero byte: 0xffff means all 16 cells are clear, 0 that none is. A single clear
    // cell in front gives 1, hence mixed. Any nonzero byte counts as set, as in the kernels.
    const int zeros = _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return zeros == 0xffff ? 0 : zeros == 0 ? 1 : 2;
#else
    int set = 0;
    for (int l = 0; l < kGroup; ++l) set += cells[l] != 0 ? 1 : 0;
    return set == 0 ? 0 : set == kGroup ? 1 : 2;
#endif
}

}  // namespace

// Lists the kernels this processor can run, widest first and plain last. The order matters, since
// the first entry is the one ScoreAll uses.
std::vector<TScoreKernel> ScoreKernels() {
    std::vector<TScoreKernel> kernels;
#if defined(__x86_64__) && defined(__GNUC__)
    // The list is also made during static initialisation, so the processor data is set up
    // explicitly before it is asked for.
    __builtin_cpu_init();
    // All three features are needed: the byte test in addGroupsAvx512 on a 128-bit register takes
    // BW and VL on top of the base set.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl"))
        kernels.push_back({"avx512", addGroupsAvx512, addUniformAvx512});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", addGroupsAvx2, addUniformAvx2});
#endif
    kernels.push_back({"plain", addGroupsPlain, addUniformPlain});
    return kernels;
}

// Linear interpolation can leave in-between values along the edges of a mask. The scoring takes
// every nonzero cell as set, so such edge cells count as set. An empty src makes cv::resize throw.
void StretchToGrid(const cv::Mat& src, cv::Mat& dst) {
    cv::resize(src, dst, cv::Size(MN::kSize, MN::kSize), 0, 0, cv::INTER_LINEAR);
}

// Copies the squares out of the classes, so values changed in a class afterwards reach the scores
// only through another Build. Each pointer must be valid, and getNp(0, 0) must lead to kCells
// values in a row.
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
    // Per class first all clear sums, then all set sums. With 1024 groups, class 1 has its clear
    // sums from 2048 and its set sums from 3072 on.
    groupSums.assign(classes.size() * 2 * kGroups, 0.0);
    for (std::size_t c = 0; c < classes.size(); ++c) {
        const double* s = setSq.data() + c * kCells;
        const double* q = clearSq.data() + c * kCells;
        double* clearSums = groupSums.data() + c * 2 * kGroups;
        double* setSums = clearSums + kGroups;
        for (int g = 0; g < kGroups; ++g) {
            double clearSum = 0.0;
            double setSum = 0.0;
            for (int l = 0; l < kGroup; ++l) {
                clearSum += q[g * kGroup + l];
                setSum += s[g * kGroup + l];
            }
            clearSums[g] = clearSum;
            setSums[g] = setSum;
        }
    }
}

// Compares the pointers and their order, not the values behind them: the same classes in another
// order do not match, while a class altered in place still does.
bool TScoreTable::BuiltFrom(const std::vector<MN*>& classes) const { return sources == classes; }

void TScoreTable::ScoreAll(const std::vector<const uchar*>& grids,
                           std::vector<double>& scores) {
    const std::size_t classes = Classes();
    const std::size_t count = grids.size();
    const std::size_t pairs = count * classes;
    // The kernels add onto the lanes, so these start from zero on each call. The three buffers
    // below are only resized, because split writes every entry that is read later.
    lanes.assign(pairs * kLanes, 0.0);
    groupLanes.assign(pairs * kGroupLanes, 0.0);
    // Room for the worst case, a candidate whose groups are all mixed.
    mixed.resize(count * kGroups);
    blockStarts.resize(count * (kBlocks + 1));
    uniformRows.resize(count * 2 * MN::kSize);

    // Sorts a candidate's groups into mixed ones and uniform ones.
    const auto split = [&](std::size_t i) {
        const uchar* cells = grids[i];
        std::uint16_t* m = mixed.data() + i * kGroups;
        int* starts = blockStarts.data() + i * (kBlocks + 1);
        uchar* clearRows = uniformRows.data() + i * 2 * MN::kSize;
        uchar* setRows = clearRows + MN::kSize;
        std::fill(clearRows, clearRows + 2 * MN::kSize, uchar{0});
        int nm = 0;
        for (int g = 0; g < kGroups; ++g) {
            // At the first group of each block, notes how many mixed groups came before it. With
            // groups 3 and 40 mixed and 32 groups to a block, the starts run 0, 1, 2, 2 and so on:
            // one group in block 0, one in block 1.
            if (g % (kBlock / kGroup) == 0) starts[g / (kBlock / kGroup)] = nm;
            const int kind = groupKind(cells + g * kGroup);
            const auto bit = static_cast<uchar>(1u << (g % kRowGroups));
            if (kind == 2)
                m[nm++] = static_cast<std::uint16_t>(g);
            else if (kind == 1)
                setRows[g / kRowGroups] |= bit;
            else
                clearRows[g / kRowGroups] |= bit;
        }
        // The closing mark gives the last block an end, so a block's length is the next start
        // minus its own.
        starts[kBlocks] = nm;
    };

    // The candidates are split into one share per processor core; each share goes block
    // by block, class by class, so that the class's share of the block stays in the
    // core's nearest cache while the share's candidates pass over it. Every pair's lanes
    // belong to one share.
    const auto share = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) split(static_cast<std::size_t>(i));
        // Blocks go upwards and each mixed list is in rising order, so every lane gets its terms
        // in group order. The scores therefore do not depend on how the candidates are shared out.
        for (int block = 0; block < kBlocks; ++block)
            for (std::size_t c = 0; c < classes; ++c)
                for (int i = range.start; i < range.end; ++i) {
                    const auto n = static_cast<std::size_t>(i);
                    const int* starts = blockStarts.data() + n * (kBlocks + 1);
                    if (starts[block] == starts[block + 1]) continue;
                    // Group numbers count from the start of the grid, not of the block, so the
                    // grid and the class's squares are passed from their beginning; only the list
                    // is cut to the block.
                    kernel.addGroups(grids[n], setSq.data() + c * kCells,
                                     clearSq.data() + c * kCells,
                                     mixed.data() + n * kGroups + starts[block],
                                     starts[block + 1] - starts[block],
                                     lanes.data() + (n * classes + c) * kLanes);
                }
        // The uniform groups need no blocks: a class has only two sums per group, 16 KiB for 1024
        // groups.
        for (std::size_t c = 0; c < classes; ++c)
            for (int i = range.start; i < range.end; ++i) {
                const auto n = static_cast<std::size_t>(i);
                const double* clearSums = groupSums.data() + c * 2 * kGroups;
                const uchar* clearRows = uniformRows.data() + n * 2 * MN::kSize;
                kernel.addUniform(clearSums, clearSums + kGroups, clearRows, clearRows + MN::kSize,
                                  MN::kSize, groupLanes.data() + (n * classes + c) * kGroupLanes);
            }
    };
    const int n = static_cast<int>(count);
    // A single candidate is scored on the calling thread, and with none the share gets an empty
    // range and does nothing. Otherwise there are never more shares than candidates.
    if (n > 1)
        cv::parallel_for_(cv::Range(0, n), share, std::min(n, std::max(1, cv::getNumThreads())));
    else
        share(cv::Range(0, n));
    // Laid out candidate by candidate: the score of candidate n for class c is at n * classes + c.
    scores.resize(pairs);
    for (std::size_t p = 0; p < pairs; ++p)
        scores[p] = (laneTotal(lanes.data() + p * kLanes) +
                     groupLaneTotal(groupLanes.data() + p * kGroupLanes)) *
                    kCellWeight;
}

}  // namespace MRVN
