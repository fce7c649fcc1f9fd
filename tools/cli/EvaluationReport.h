#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "formats/Evaluation.h"

namespace cli {

// The files of "evaluate --report DIR": the confusion matrix as a picture, two
// montages of crops and summary.json. The montages have a part per cause, headed
// by the cause, its colour and its count: the false labels (background, duplicate,
// wrong class) with the highest scores, and the objects not named right (not
// boxed, boxed but Unknown, wrong class) in frame order. Only the small captioned
// crops are kept, never whole frames. Command thread only.
class EvaluationReport {
public:
    explicit EvaluationReport(std::vector<std::string> classNames);

    // Takes the crops this frame adds to the montages; frame is read during the call only.
    void collect(int frameNo, const cv::Mat& frame, const std::vector<formats::TruthBox>& truth,
                 const std::vector<formats::Detection>& detections,
                 const formats::FrameMatch& match);

    // Writes confusion.png, false_labels.png, misses.png and summary.json into dir,
    // making it (with its parents) when needed. Throws std::runtime_error when a
    // file cannot be written.
    void write(const std::string& dir, const formats::EvaluationScores& scores,
               const std::string& dataSetName, int framesSkipped,
               const std::string& mode = "") const;

    // The names of the files write makes.
    static bool writes(const std::string& name) {
        return name == "confusion.png" || name == "false_labels.png" || name == "misses.png" ||
               name == "summary.json";
    }

    // Crops per cause in a montage.
    static constexpr std::size_t kTilesPerCause = 16;

private:
    struct Tile {
        double score = 0.0;
        int frameNo = 0;
        cv::Mat image;
    };

    std::vector<std::string> names;
    // Per cause (indexed by formats::FalseCause): the highest scores so far.
    std::vector<std::vector<Tile>> falseLabels;
    // Per cause (indexed by formats::MissCause): the first ones, in frame order.
    std::vector<std::vector<Tile>> misses;
};

// The confusion matrix drawn as a table: cells shaded by their share of the row,
// with counts, and the class names along both edges.
cv::Mat drawConfusion(const formats::EvaluationScores& scores,
                      const std::vector<std::string>& classNames);

}  // namespace cli
