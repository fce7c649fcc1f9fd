#pragma once

#include <exception>
#include <map>
#include <vector>

#include "recog/TLabeller.h"

// The labelling of the classic recognition mode: a candidate's 128 x 128 stretch is
// scored against the learned fingerprint of every class of the class map mh (through
// the score table mhScores, rebuilt when the map changed), and the candidate takes
// the best class from the data set's minimum score on. A candidate whose mask cannot
// be stretched (an empty binImage) stops the labelling there: the candidates before it
// are labelled, then its exception (cv::Exception) is passed on.
class TClassicLabeller : public TLabeller {
public:
    void Label(const MRVN::typLearnDataSet& dataSet, std::map<int, TContour>& candidates,
               MRVN::TLearnedData& learned) override;

private:
    // Kept from frame to frame: the candidates to label, their stretches and scores.
    std::vector<TContour*> pending;
    std::vector<const uchar*> stretched;
    std::vector<std::exception_ptr> failures;
    std::vector<int> classNumbers;  // per position of the class map, its class number
    cv::Mat grids;
    std::vector<double> scores;
};
