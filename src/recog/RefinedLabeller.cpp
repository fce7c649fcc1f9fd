#include "recog/RefinedLabeller.h"

#include <algorithm>
#include <opencv2/core.hpp>

#include "recog/RefinedData.h"

namespace {

double boxOverlap(const cv::Rect& a, const cv::Rect& b) {
    const double inter = (a & b).area();
    const double uni = static_cast<double>(a.area()) + b.area() - inter;
    return uni > 0 ? inter / uni : 0.0;
}

}  // namespace

void TRefinedLabeller::Label(const MRVN::typLearnDataSet& dataSet,
                             std::map<int, TContour>& candidates) {
    const std::size_t classes = dataSet.classes.size();
    const double minimum = dataSet.minimumProbability;
    std::vector<const MRVN::TRefinedClass*> data(classes, nullptr);
    for (std::size_t c = 0; c < classes; ++c) {
        const auto it = MRVN::RefinedClasses.find(static_cast<int>(c));
        if (it != MRVN::RefinedClasses.end() && !it->second.examples.empty())
            data[c] = &it->second;
    }

    // A candidate whose size no class of 1 and up fits is not compared at all: on a
    // desktop most candidates are pieces of text far smaller than any example.
    pending.clear();
    fits.clear();
    for (auto& [slot, candidate] : candidates) {
        if (!candidate.valid || candidate.classNo != 0) continue;
        candidate.score = 0.0;
        if (candidate.binImage.empty()) continue;
        const int side = std::max(candidate.rect.width, candidate.rect.height);
        const std::size_t start = fits.size();
        bool any = false;
        fits.push_back(data[0] != nullptr);
        for (std::size_t c = 1; c < classes; ++c) {
            const bool fit = data[c] && side >= tuning.sizeLow * data[c]->minSide &&
                             side <= tuning.sizeHigh * data[c]->maxSide;
            fits.push_back(fit);
            any |= fit;
        }
        if (any) pending.push_back(&candidate);
        else fits.resize(start);
    }

    best.assign(pending.size() * classes, 0.0);
    const auto compare = [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            const MRVN::TShapeCode code = MRVN::MakeShapeCode(pending[n]->binImage);
            const double logAspect = MRVN::LogAspect(code);
            double* scores = &best[n * classes];
            const char* fit = &fits[n * classes];
            for (std::size_t c = 0; c < classes; ++c) {
                if (!fit[c]) continue;
                const MRVN::TRefinedClass& cls = *data[c];
                double top = 0.0;
                for (std::size_t e = 0; e < cls.examples.size(); ++e)
                    top = std::max(top, MRVN::ShapeSimilarity(code, logAspect, cls.examples[e],
                                                              cls.logAspects[e], top));
                scores[c] = top;
            }
        }
    };
    const int count = static_cast<int>(pending.size());
    if (count > 1)
        cv::parallel_for_(cv::Range(0, count), compare,
                          std::min(count, std::max(1, cv::getNumThreads())));
    else
        compare(cv::Range(0, count));

    // The decision, and the labelled candidates best first.
    std::vector<TContour*> labelled;
    for (std::size_t n = 0; n < pending.size(); ++n) {
        const double* scores = &best[n * classes];
        std::size_t top = 0;
        for (std::size_t c = 1; c < classes; ++c)
            if (scores[c] >= scores[top]) top = c;
        double runnerUp = 0.0;
        for (std::size_t c = 0; c < classes; ++c)
            if (c != top) runnerUp = std::max(runnerUp, scores[c]);
        TContour& candidate = *pending[n];
        candidate.score = scores[top];
        // The data set's minimum score is the floor under every class's own minimum.
        const bool taken = top != 0 &&
                           scores[top] >= std::max(minimum, data[top]->minimumScore) &&
                           scores[top] - runnerUp >= tuning.margin;
        candidate.classNo = taken ? static_cast<int>(top) : 0;
        if (taken) labelled.push_back(&candidate);
    }
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const TContour* a, const TContour* b) { return a->score > b->score; });
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        if (labelled[i]->classNo == 0) continue;
        for (std::size_t j = i + 1; j < labelled.size(); ++j)
            if (labelled[j]->classNo != 0 &&
                boxOverlap(labelled[i]->rect, labelled[j]->rect) >= tuning.overlap)
                labelled[j]->classNo = 0;
    }
}
