/*
 * Labels a frame's candidates in one batch. The masks are stretched in parallel into bands of a
 * shared buffer, one ScoreAll pass then scores them against the class map, and each candidate
 * takes its best class and runner-up from its own row of scores. pending, failures, the bands and
 * the score rows share one index, so their order must not change between the steps.
 */
#include "recog/ClassicLabeller.h"

#include <algorithm>

#include "recog/MN.h"
#include "recog/ScoreTable.h"

void TClassicLabeller::Label(const MRVN::typLearnDataSet& dataSet,
                             std::map<int, TContour>& candidates, MRVN::TLearnedData& learned) {
    if (!learned.mhScores.BuiltFrom(learned.mh)) learned.mhScores.Build(learned.mh);

    // The stretches of all candidates to label, in slot order, one 128-row band each of
    // a buffer kept from frame to frame; then every score of the frame in one pass.
    CollectPending(candidates, pending);
    const int band = MN::kSize;
    // The buffer only grows. Three candidates need 3 * 128 = 384 rows, and the one at index 2 uses
    // rows 256 to 383.
    if (grids.rows < static_cast<int>(pending.size()) * band)
        grids.create(static_cast<int>(pending.size()) * band, band, CV_8UC1);

    // Stretched in shares over the processor cores.
    failures.assign(pending.size(), nullptr);
    // Each index writes only its own band and its own failures entry, so the shares need no lock.
    ShareOut(static_cast<int>(pending.size()), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            try {
                cv::Mat grid = grids.rowRange(i * band, (i + 1) * band);
                const cv::Mat& image = pending[n]->binImage;
                if (image.type() == CV_8UC1) {
                    MRVN::StretchToGrid(image, grid);
                } else {
                    // As a fingerprint reads it: the first 128 bytes of each stretched row.
                    cv::Mat other;
                    MRVN::StretchToGrid(image, other);
                    for (int r = 0; r < band; ++r)
                        std::copy(other.ptr<uchar>(r), other.ptr<uchar>(r) + band,
                                  grid.ptr<uchar>(r));
                }
            } catch (...) {
                failures[n] = std::current_exception();
            }
        }
    });

    stretched.clear();
    // Stops at the first failure in slot order, whichever share failed first in time. With five
    // pending and index 2 failed, stretched holds two entries, candidates 0 and 1 are labelled,
    // and failures[2] is rethrown at the end.
    for (std::size_t n = 0; n < pending.size() && !failures[n]; ++n)
        stretched.push_back(grids.ptr<uchar>(static_cast<int>(n) * band));

    const double minimum = dataSet.minimumProbability;
    const std::size_t classes = learned.mh.size();
    classNumbers.clear();
    for (MN* entry : learned.mh) classNumbers.push_back(entry->GetClass());
    learned.mhScores.ScoreAll(stretched, scores);
    for (std::size_t i = 0; i < stretched.size(); ++i) {
        TContour& candidate = *pending[i];
        const double* row = scores.data() + i * classes;
        const TChoice best = Choose(row, classes, nullptr, classNumbers.data());
        candidate.score = best.score;
        // A score equal to the minimum is accepted. Below it the class becomes 0, while
        // candidate.score keeps the value reached.
        candidate.classNo = (best.index < 0 || best.score < minimum)
                                ? 0
                                : classNumbers[static_cast<std::size_t>(best.index)];
        SetRunnerUp(candidate, row, classes, nullptr, classNumbers.data());
    }
    if (stretched.size() < pending.size()) std::rethrow_exception(failures[stretched.size()]);
}
