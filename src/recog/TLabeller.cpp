/*
 * Gathers the candidates of a frame that await a class, splits work into ranges and picks winners
 * from rows of class scores. Ties are decided in Choose alone; SetRunnerUp calls it again without
 * the candidate's own class, so classNo must be written before that.
 */
#include "recog/TLabeller.h"

#include <algorithm>

TLabeller::~TLabeller() = default;

void TLabeller::CollectPending(std::map<int, TContour>& candidates,
                               std::vector<TContour*>& pending) {
    pending.clear();
    // The pointers lead into the map's own nodes and hold until their entry is erased.
    for (auto& [slot, candidate] : candidates)
        if (candidate.valid && candidate.classNo == 0) pending.push_back(&candidate);
}

void TLabeller::ShareOut(int count, const std::function<void(const cv::Range&)>& work) {
    // A count of 0 still calls work once, with an empty range.
    if (count > 1)
        cv::parallel_for_(cv::Range(0, count), work,
                          std::min(count, std::max(1, cv::getNumThreads())));
    else
        work(cv::Range(0, count));
}

TLabeller::TChoice TLabeller::Choose(const double* scores, std::size_t classes,
                                     const char* takesPart, const int* classNumbers,
                                     std::optional<int> excluded) {
    TChoice choice;
    for (std::size_t c = 0; c < classes; ++c) {
        if (takesPart && !takesPart[c]) continue;
        const int number = classNumbers ? classNumbers[c] : static_cast<int>(c);
        if (excluded && number == *excluded) continue;
        // The first class taking part is accepted whatever its score; then an equal later one
        // replaces it: 0.4, 0.9, 0.9 gives index 2.
        if (choice.index < 0 || scores[c] >= choice.score) {
            choice.index = static_cast<int>(c);
            choice.score = scores[c];
        }
    }
    return choice;
}

void TLabeller::SetRunnerUp(TContour& candidate, const double* scores, std::size_t classes,
                            const char* takesPart, const int* classNumbers) {
    const TChoice other = Choose(scores, classes, takesPart, classNumbers, candidate.classNo);
    if (other.index < 0) {
        candidate.runnerUpClass = -1;
        candidate.runnerUpScore = 0.0;
        return;
    }
    const auto c = static_cast<std::size_t>(other.index);
    candidate.runnerUpClass = classNumbers ? classNumbers[c] : other.index;
    candidate.runnerUpScore = other.score;
}
