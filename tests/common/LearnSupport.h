#pragma once
// Classes taught from example masks drawn in code, for tests and benchmarks: the same
// sum of fingerprints that the learned-data build makes from a class's example files.
#include <opencv2/core.hpp>
#include <vector>

#include "recog/LearnedState.h"
#include "recog/MN.h"

namespace testsupport {

// Tessolve[classNo] of the learned data (recog/LearnedState.h) = the normalised sum of
// the examples' fingerprints, with its class number set.
inline void TeachClass(int classNo, const std::vector<cv::Mat>& examples) {
    MRVN::TLearnedLock learned;
    MN& entry = learned->Tessolve[classNo];
    entry.init();
    entry.SetClass(classNo);
    for (cv::Mat example : examples) {
        MN fingerprint;
        fingerprint.SetFormMat(example);
        entry += fingerprint;
    }
    entry.norm();
}

}  // namespace testsupport
