#include "recog/RefinedLabeller.h"

#include <algorithm>
#include <cmath>
#include <opencv2/core.hpp>

#include "recog/RefinedData.h"
#include "recog/ShapeCode.h"
#include "segment/BoxOverlap.h"

TRefinedLabeller::Sides TRefinedLabeller::ObjectSides(const MRVN::typLearnDataSet& dataSet,
                                                      const MRVN::TLearnedData& learned) const {
    Sides sides;
    int smallest = 0;
    int largest = 0;
    for (std::size_t c = 1; c < dataSet.classes.size(); ++c) {
        const auto it = learned.RefinedClasses.find(static_cast<int>(c));
        if (it == learned.RefinedClasses.end() || it->second.examples.empty()) continue;
        smallest = smallest == 0 ? it->second.minSide : std::min(smallest, it->second.minSide);
        largest = std::max(largest, it->second.maxSide);
    }
    if (largest == 0) return sides;
    sides.min = static_cast<int>(std::floor(tuning.sizeLow * smallest));
    sides.max = static_cast<int>(std::ceil(tuning.sizeHigh * largest));
    return sides;
}

void TRefinedLabeller::Label(const MRVN::typLearnDataSet& dataSet,
                             std::map<int, TContour>& candidates, MRVN::TLearnedData& learned) {
    const std::size_t classes = dataSet.classes.size();
    const double minimum = dataSet.minimumProbability;
    std::vector<const MRVN::TRefinedClass*> data(classes, nullptr);
    looked.assign(classes, 0);
    for (std::size_t c = 0; c < classes; ++c) {
        const auto it = learned.RefinedClasses.find(static_cast<int>(c));
        if (it != learned.RefinedClasses.end() && !it->second.examples.empty()) {
            data[c] = &it->second;
            looked[c] = std::any_of(it->second.looks.begin(), it->second.looks.end(),
                                    [](const MRVN::TLookCode& l) { return !l.empty(); });
        }
    }

    CollectPending(candidates, unlabelled);
    if (classes == 0) {
        // No class to name anything: every candidate stays class 0 with score 0.
        for (TContour* candidate : unlabelled) candidate->score = 0.0;
        return;
    }

    // A candidate whose size no class of 1 and up fits is not compared at all: on a
    // desktop most candidates are pieces of text far smaller than any example.
    pending.clear();
    fits.clear();
    for (TContour* each : unlabelled) {
        TContour& candidate = *each;
        candidate.score = 0.0;
        candidate.runnerUpClass = -1;
        candidate.runnerUpScore = 0.0;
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
        if (any)
            pending.push_back(each);
        else
            fits.resize(start);
    }

    best.assign(pending.size() * classes, 0.0);
    bars.assign(pending.size() * classes, 0.0);
    // A class's score is the best over its examples. The examples are sorted by their
    // silhouette's cell count, and no example whose count differs from the
    // candidate's by more than the best score so far allows can beat it, so the scan
    // runs outwards from the candidate's own count and stops on both sides early.
    // Class 0, the rejects, goes first: a candidate that looks like text or a window
    // part then holds the others to a high floor. A class that cannot come within
    // the margin of the best so far changes no decision, so its search stops at
    // that floor and its score is only known to be below it.
    // Besides the score, the example that gave it tells how close its own nearest
    // neighbour in the class is (`bar`).
    struct Best {
        double score = 0.0;
        double bar = 0.0;
    };
    // The candidate's look is made only when a class it fits has examples with a
    // look, and then once.
    struct LazyLook {
        const cv::Mat* frame = nullptr;  // null: the candidate has no look
        const TContour* candidate = nullptr;
        bool made = false;
        MRVN::TLookCode code;
        const MRVN::TLookCode& get() {
            if (!made) code = MRVN::MakeLookCode((*frame)(candidate->rect), candidate->binImage);
            made = true;
            return code;
        }
    };
    const auto bestOf = [](const MRVN::TRefinedClass& cls, const MRVN::TShapeCode& code,
                           double logAspect, LazyLook& look, double floor) {
        Best top;
        const auto& examples = cls.examples;
        const auto at = std::lower_bound(
            examples.begin(), examples.end(), code.silhouetteCount,
            [](const MRVN::TShapeCode& e, int count) { return e.silhouetteCount < count; });
        const auto reachable = [&](int smaller, int larger) {
            return larger == 0 || 0.7 * smaller / larger + 0.3 > std::max(top.score, floor);
        };
        // The look factor of the class: how near the candidate's colours come to those
        // of any of its examples with a look. A class whose examples show it in
        // several colours (a glyph drawn dark on light grounds and light on dark)
        // takes a candidate in any of them, with the shape of any example; a class
        // seen in one colour only takes that colour.
        // Made when the first example with a look is compared (most classes reach
        // none), and no further than a look as alike as two cut-outs of one object:
        // the factor is 1.0 from there on.
        double classFactor = -1.0;
        const auto lookFactor = [&] {
            if (classFactor >= 0.0) return classFactor;
            // A candidate whose look came out empty is as alike as can be.
            const MRVN::TLookCode& mine = look.get();
            const bool none = mine.empty();
            double like = -1.0;
            for (const MRVN::TLookCode& l : cls.looks) {
                if (l.empty()) continue;
                like = std::max(like, none ? 1.0 : MRVN::LookSimilarityOfLooks(mine, l));
                if (like >= MRVN::kLookSame) break;
            }
            classFactor = like >= 0.0 ? MRVN::LookFactor(like) : 1.0;
            return classFactor;
        };
        const auto compare = [&](std::size_t k) {
            const double bound = std::max(top.score, floor);
            // The shape score of an example with a look taken by the class's look
            // factor; a mask-only example's shape score as it is. An example of other
            // colours needs no shape score, one of like colours only from
            // bound / factor on.
            double factor = 1.0;
            if (look.frame && k < cls.looks.size() && !cls.looks[k].empty()) {
                factor = lookFactor();
                if (factor == 0.0) return;
            }
            const double score = factor * MRVN::ShapeSimilarity(code, logAspect, examples[k],
                                                                cls.logAspects[k], bound / factor);
            if (score > top.score) {
                top.score = score;
                top.bar = k < cls.neighbourScores.size() ? cls.neighbourScores[k] : 0.0;
            }
        };
        for (auto e = at; e != examples.end(); ++e) {
            if (!reachable(code.silhouetteCount, e->silhouetteCount)) break;
            compare(static_cast<std::size_t>(e - examples.begin()));
        }
        for (auto e = at; e != examples.begin();) {
            --e;
            if (!reachable(e->silhouetteCount, code.silhouetteCount)) break;
            compare(static_cast<std::size_t>(e - examples.begin()));
        }
        return top;
    };
    ShareOut(static_cast<int>(pending.size()), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const auto n = static_cast<std::size_t>(i);
            const MRVN::TShapeCode code = MRVN::MakeShapeCode(pending[n]->binImage);
            const double logAspect = MRVN::LogAspect(code);
            double* scores = &best[n * classes];
            const char* fit = &fits[n * classes];
            // The candidate's look, when the frame is known and a class it fits has
            // examples with looks.
            LazyLook look;
            bool wantLook = false;
            for (std::size_t c = 0; c < classes && !wantLook; ++c) wantLook = fit[c] && looked[c];
            if (wantLook && lookFrame) {
                const cv::Rect box = pending[n]->rect;
                if ((box & cv::Rect(0, 0, lookFrame->cols, lookFrame->rows)) == box) {
                    look.frame = lookFrame;
                    look.candidate = pending[n];
                }
            }
            double leader = 0.0;
            for (std::size_t c = 0; c < classes; ++c) {  // the rejects first
                if (!fit[c]) continue;
                const Best found = bestOf(*data[c], code, logAspect, look,
                                          std::max(0.0, leader - tuning.margin));
                scores[c] = found.score;
                bars[n * classes + c] = found.bar - found.score;
                leader = std::max(leader, scores[c]);
            }
        }
    });

    // The decision, and the labelled candidates best first.
    std::vector<TContour*> labelled;
    for (std::size_t n = 0; n < pending.size(); ++n) {
        const double* scores = &best[n * classes];
        const char* fit = &fits[n * classes];
        // Among the classes that took part. At least one class of 1 and up took part,
        // or the candidate would not be here. The margin is kept over the best other
        // class that took part (0.0 when none did; a score is never below 0.0).
        const auto top = static_cast<std::size_t>(Choose(scores, classes, fit, nullptr).index);
        const double runnerUp = Choose(scores, classes, fit, nullptr, static_cast<int>(top)).score;
        TContour& candidate = *pending[n];
        candidate.score = scores[top];
        // The data set's minimum score is the floor under every class's own minimum.
        // A class also wants the candidate about as close to its best example as that
        // example's own nearest neighbour is: a tight cluster of examples (a class
        // taught with many near-alike cut-outs) does not take what merely resembles it.
        const bool closeEnough = bars[n * classes + top] <= tuning.neighbourDrop;
        const bool taken = top != 0 && closeEnough &&
                           scores[top] >= std::max(minimum, data[top]->minimumScore) &&
                           scores[top] - runnerUp >= tuning.margin;
        candidate.classNo = taken ? static_cast<int>(top) : 0;
        if (taken) labelled.push_back(&candidate);
    }
    std::stable_sort(labelled.begin(), labelled.end(),
                     [](const TContour* a, const TContour* b) { return a->score > b->score; });
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        if (labelled[i]->classNo == 0) continue;
        const cv::Rect& kept = labelled[i]->rect;
        for (std::size_t j = 0; j < labelled.size(); ++j) {
            TContour& other = *labelled[j];
            if (j == i || other.classNo == 0) continue;
            // A weaker candidate on the same object, or a piece inside a labelled
            // object (the lens of a magnifier), is not an object of its own.
            const bool same = j > i && MRVN::BoxIoU(kept, other.rect) >= tuning.overlap;
            const bool inside = other.rect.area() < kept.area() &&
                                (kept & other.rect).area() >= 0.9 * other.rect.area();
            if (same || inside) other.classNo = 0;
        }
    }
    // The runner-up of each compared candidate, once its class is settled: the best
    // other class that took part (a class whose search stopped early gives the score
    // it had reached). It only reports; it takes no part in the decisions above.
    for (std::size_t n = 0; n < pending.size(); ++n) {
        const double* scores = &best[n * classes];
        const char* fit = &fits[n * classes];
        SetRunnerUp(*pending[n], scores, classes, fit, nullptr);
    }
    DropRepeatedGroundCuts(candidates);
}

void TRefinedLabeller::DropRepeatedGroundCuts(std::map<int, TContour>& candidates) const {
    // An unnamed candidate goes when it lies on another one and either it was cut
    // against the ground or the other is a named cut against the ground: what the
    // ground adds is listed once, and an object it named is not listed again as
    // Unknown. An unnamed candidate of the edges is only compared with the named
    // cuts against the ground, which are few.
    std::vector<const TContour*> others;
    std::vector<const TContour*> namedGround;
    for (const auto& [slot, candidate] : candidates) {
        if (!candidate.valid) continue;
        others.push_back(&candidate);
        if (candidate.cutFromGround && candidate.classNo != 0) namedGround.push_back(&candidate);
    }
    const auto liesOn = [&](const TContour& cut, const std::vector<const TContour*>& set) {
        return std::any_of(set.begin(), set.end(), [&](const TContour* other) {
            return other != &cut && MRVN::BoxIoU(cut.rect, other->rect) >= tuning.overlap;
        });
    };
    for (auto it = candidates.begin(); it != candidates.end();) {
        const TContour& cut = it->second;
        const bool repeated =
            cut.valid && cut.classNo == 0 && liesOn(cut, cut.cutFromGround ? others : namedGround);
        if (repeated) {
            others.erase(std::find(others.begin(), others.end(), &cut));
            it = candidates.erase(it);
        } else
            ++it;
    }
}
