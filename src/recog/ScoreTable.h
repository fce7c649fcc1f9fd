#pragma once

#include <cstddef>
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
// MN::GetMatchRatio adds up. A score from the table differs from GetMatchRatio's
// only by the order of its additions.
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
    std::vector<double> lanes;    // running sums of the last ScoreAll
};

// The variants of the scoring kernel that this processor can run (wide vector units
// first, the plain loop last), for tests: each adds the terms of n cells (a multiple of
// 16) to 16 running sums, cell k to sum k mod 16 in cell order, the set term where the
// cell is non-zero and the clear term elsewhere. All give the same sums, bit for bit.
struct TScoreKernel {
    const char* name;
    void (*addBlock)(const uchar* cells, const double* set, const double* clear, int n,
                     double* lanes);
};
std::vector<TScoreKernel> ScoreKernels();

// Table of the run's class map MRVN::mh; MakeSPClassMap rebuilds it.
extern TScoreTable mhScores;

}  // namespace MRVN
