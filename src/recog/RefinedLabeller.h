#pragma once

#include <map>
#include <vector>

#include "recog/TLabeller.h"

// The labelling of the refined recognition mode. A candidate is compared with every
// example of every class whose examples' sizes it fits (class 0's examples are the
// rejects: text, window parts; they are compared first), and takes the class of its
// most similar example when that score reaches the class's minimum (never below the
// data set's minimum score), comes within tuning.neighbourDrop of the score that
// example gets from its own nearest neighbour in the class, and stands clear of the
// best other class.
// Of labelled candidates that cover the same object (a rim and its filling), only
// the best keeps its class. One object is listed once: an unnamed candidate of the
// cut against the ground that lies on another candidate, and an unnamed candidate
// that lies on a named cut against the ground, are removed from the map. Uses the
// classes' refined data (RefinedClasses of the learned data), which the run start
// fills. The comparisons are shared out over the processor cores.
// Where an example has a look (the colours of the object, kept beside its mask) and
// the frame is known (SetLookFrame), the candidate's score against it is the shape
// score taken by how alike their looks are (RefinedSimilarity); against a mask-only
// example, or without the frame, it is the shape score alone.
class TRefinedLabeller : public TLabeller {
public:
    // Gives every valid candidate without a class (classNo 0) its score and, when it
    // is taken, its class; writes score, classNo and runner-up of exactly those, then
    // removes the repeated candidates (above) from the map.
    void Label(const MRVN::typLearnDataSet& dataSet, std::map<int, TContour>& candidates,
               MRVN::TLearnedData& learned) override;

    // The colour frame that the next Label calls cut their candidates from (nullptr:
    // none, the looks are not compared). The frame must outlive those calls.
    void SetLookFrame(const cv::Mat* frame) { lookFrame = frame; }

    // Tuning of the decision; the defaults are what the program uses.
    struct Tuning {
        double sizeLow = 0.7;         // a class takes candidates from sizeLow x its smallest
        double sizeHigh = 1.6;        // example's longer side to sizeHigh x its largest
        double margin = 0.03;         // over the best score of any other class
        double overlap = 0.5;         // boxes overlapping more (IoU) are one object
        double neighbourDrop = 0.12;  // below the best example's nearest-neighbour score
    };
    Tuning tuning;

    // The longer sides that the classes 1 and up take with this tuning, in pixels:
    // from sizeLow x the smallest example to sizeHigh x the largest over all of them;
    // both 0 when no such class has examples. The refined cut takes these as the
    // sizes of objects.
    struct Sides {
        int min = 0;
        int max = 0;
    };
    Sides ObjectSides(const MRVN::typLearnDataSet& dataSet,
                      const MRVN::TLearnedData& learned) const;

private:
    // Removes the repeated candidates (see above; box overlap from tuning.overlap on).
    void DropRepeatedGroundCuts(std::map<int, TContour>& candidates) const;

    const cv::Mat* lookFrame = nullptr;
    std::vector<char> looked;           // per class: some example of it has a look
    std::vector<TContour*> unlabelled;  // what CollectPending gives
    std::vector<TContour*> pending;     // of those, the ones that some class fits
    std::vector<char> fits;             // per pending candidate, per class: its size fits the class
    std::vector<double> best;  // per pending candidate, per class: the best example's score
    // The same: by how much the candidate falls short of that example's
    // nearest-neighbour score (negative: it comes closer than that).
    std::vector<double> bars;
};
