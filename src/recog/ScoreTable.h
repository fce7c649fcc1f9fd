#pragma once

#include <cstddef>
#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

class MN;

namespace MRVN {

// The 128 x 128 stretch of a binary image that a fingerprint is read from (bilinear,
// aspect ratio not kept; the destination has the type of the source). A destination
// of the right size and type is written in place.
void StretchToGrid(const cv::Mat& src, cv::Mat& dst);

// The learned fingerprints of a class map, laid out for scoring many candidates at
// once: per class two contiguous arrays of the squared unit-grid components,
// setSq[k] = Np[k].real()^2 and clearSq[k] = Np[k].imag()^2, the very terms that
// MN::GetMatchRatio adds up, and the sums of each 16-cell group of them. A score from
// the table differs from GetMatchRatio's only by the order of its additions.
//
// A candidate's grid is read in groups of 16 cells. Where a group is all set or all
// clear (most of a stretched object), its whole term sum is added at once; only the
// groups across the object's outline add their 16 terms.
//
// A snapshot: built from the fingerprints as they are when Build runs (after their
// norm()); later changes to them are not seen until the next Build.
class TScoreTable {
public:
    void Build(const std::vector<MN*>& classes);
    // True when the table was built from exactly these fingerprints.
    bool BuiltFrom(const std::vector<MN*>& classes) const;
    std::size_t Classes() const { return sources.size(); }

    // scores[i * Classes() + c] = score of the stretch grids[i] (128 x 128, 8-bit,
    // continuous; non-zero = set) against class entry c. One thread at a time (the
    // running sums are kept from call to call).
    void ScoreAll(const std::vector<const uchar*>& grids, std::vector<double>& scores);

private:
    std::vector<MN*> sources;
    std::vector<double> setSq;    // Classes() x 16384
    std::vector<double> clearSq;  // Classes() x 16384
    // Classes() x 2 x 1024: per class the sums of each group's clear terms, then of its
    // set terms, each added in cell order.
    std::vector<double> groupSums;
    // Per candidate of the last ScoreAll: its mixed groups in ascending order, where
    // each 512-cell block of them starts, and per grid row the bits of its all-clear
    // groups (128 bytes), then of its all-set groups (128 bytes).
    std::vector<std::uint16_t> mixed;
    std::vector<int> blockStarts;
    std::vector<uchar> uniformRows;
    std::vector<double> lanes;        // 16 running sums per pair, of the mixed groups
    std::vector<double> groupLanes;   // 8 running sums per pair, of the uniform groups
};

// The variants of the scoring kernel that this processor can run (wide vector units
// first, the plain loop last), for tests. All give the same sums, bit for bit.
//   addGroups: for each listed 16-cell group g in list order, adds to sum l (0..15)
//     the set term of cell 16g + l where that cell is non-zero, else its clear term.
//   addUniform: row by row, adds to sum l (0..7) setSums[8r + l] where bit l of
//     setRows[r] is set, else clearSums[8r + l] where bit l of clearRows[r] is set.
struct TScoreKernel {
    const char* name;
    void (*addGroups)(const uchar* cells, const double* set, const double* clear,
                      const std::uint16_t* groups, int count, double* lanes);
    void (*addUniform)(const double* clearSums, const double* setSums, const uchar* clearRows,
                       const uchar* setRows, int rows, double* lanes);
};
std::vector<TScoreKernel> ScoreKernels();

}  // namespace MRVN
