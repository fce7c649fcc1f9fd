#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <opencv2/core.hpp>
#include <optional>
#include <vector>

#include "recog/LearnedState.h"
#include "segment/TContour.h"
#include "settings/SettingsRecords.h"

// A way of labelling the candidates of a frame: a classic and a refined one, picked by
// the data set's recognition mode (TBackGroundImage dispatches). What both share lives
// here: which candidates are labelled, how the work is shared out over the processor
// cores, how ties between classes are broken and how the runner-up is found. How the
// scores come about, and which classes take part, is each mode's own.
//
// The rules both keep:
//   - only valid candidates without a class (classNo 0) are labelled, in slot order;
//     their score, classNo and runner-up are written, nothing else is touched;
//   - the highest score wins; equal scores go to the higher class number;
//   - a class is given only from the data set's minimum score on, else class 0;
//     class 0 ("Unknown") winning gives class 0 as well;
//   - the runner-up is the best class other than the one given (class 0 included,
//     ties again to the higher number), or -1 and 0.0 when no other class took part;
//     it only reports and decides nothing.
// Where the two modes differ:
//   - classic: every class of the class map takes part, and a class is named by the
//     class number of its learned fingerprint (its position in the map);
//   - refined: only the classes whose size range fits the candidate take part (class 0,
//     the rejects, whenever it has examples); a candidate that no class of 1 and up
//     fits is not compared (score 0.0, no runner-up); a class also needs its own
//     minimum and a margin over the best other class; of labelled candidates on one
//     object only the best keeps its class, and the runner-up is found after that.
//
// The run driver's thread (the GUI thread in the window); one call at a time per
// labeller, which keeps its buffers from frame to frame.
class TLabeller {
public:
    virtual ~TLabeller();

    // Labels the candidates of one frame in place (the rules above) with the learned
    // data, whose lock the caller holds for the call. The refined labeller may also
    // remove candidates that repeat an object (TRefinedLabeller).
    virtual void Label(const MRVN::typLearnDataSet& dataSet, std::map<int, TContour>& candidates,
                       MRVN::TLearnedData& learned) = 0;

protected:
    // The candidates to label, in slot order: valid and without a class.
    static void CollectPending(std::map<int, TContour>& candidates,
                               std::vector<TContour*>& pending);

    // Runs work over 0 .. count-1, in shares over the processor cores when there is
    // more than one item, else on the calling thread. Returns when all are done.
    static void ShareOut(int count, const std::function<void(const cv::Range&)>& work);

    // The pick among the classes: its position in the score row (-1 for none) and score.
    struct TChoice {
        int index = -1;
        double score = 0.0;
    };
    // The best of one candidate's scores over `classes` classes: the highest, equal
    // scores to the later class. Only classes with takesPart[c] set take part (all
    // when null); classNumbers[c] names class c (c itself when null); a class named
    // `excluded` does not take part.
    static TChoice Choose(const double* scores, std::size_t classes, const char* takesPart,
                          const int* classNumbers, std::optional<int> excluded = std::nullopt);

    // Writes the candidate's runner-up: Choose without the candidate's own class.
    static void SetRunnerUp(TContour& candidate, const double* scores, std::size_t classes,
                            const char* takesPart, const int* classNumbers);
};
