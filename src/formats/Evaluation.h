#pragma once

#include <array>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// How the named candidates of frames compare with their ground truth: the matching
// of one frame and the counts over a whole run. Pure functions and one
// accumulator; any thread, one thread per accumulator.
namespace formats {

// A candidate of a frame as the log shows it.
struct Detection {
    int ordinal = 0;  // its number within the frame, as in the log
    int classNo = 0;  // 0: not named (Unknown)
    cv::Rect box;     // frame pixels, right and bottom exclusive
    double score = 0.0;
};

// An object of the truth in frame pixels, with the data set's class number. Class
// 0 marks a reject region: a place where nothing should be named.
struct TruthBox {
    int classNo = 0;
    cv::Rect2d box;
};

// A named candidate finds an object from this overlap on.
inline constexpr double kMatchIou = 0.5;

enum class TruthOutcome {
    Right,       // found by a candidate of its class
    WrongClass,  // found by a candidate of another class
    Unknown,     // not found, but a candidate left Unknown covers it
    Missed,      // nothing covers it
    Rejected,    // a reject region that no named candidate took
    FalseLabel,  // a reject region that a named candidate took
};

enum class DetectionOutcome {
    Unnamed,     // class 0: neither right nor wrong
    Right,       // named, on an object of its class
    WrongClass,  // named, on an object of another class
    FalseLabel,  // named, on no object or on a reject region
};

// Why an object (of a class other than 0) was not named right. "Boxes" means an
// IoU of at least kMatchIou, whatever the candidate's class, Unknown included.
enum class MissCause {
    None,          // named right, or a reject region
    NotBoxed,      // no candidate boxes it: the cut did not deliver it
    BoxedUnknown,  // candidates box it, but none gave it a name: they are Unknown, or
                   // their name went to another object
    WrongClass,    // a candidate that boxes it is named with another class
};
inline constexpr int kMissCauses = 4;

// Why a named candidate is not right. "Lies on" means an IoU of at least kMatchIou
// with an object of a class other than 0.
enum class FalseCause {
    None,        // Unknown, or named right
    Background,  // on no object (a reject region included)
    Duplicate,   // on an object of its class that another candidate took
    WrongClass,  // on an object of another class
};
inline constexpr int kFalseCauses = 4;

// The matching of one frame. All pairs of an object and a named candidate with an
// IoU of at least kMatchIou are taken greedily by falling IoU (ties: the lower
// object index, then the lower candidate ordinal), each object and each candidate
// at most once.
struct FrameMatch {
    std::vector<int> truthDetection;  // per object: index of its candidate, -1 for none
    std::vector<int>
        unknownCover;  // per object not found: the Unknown candidate covering it best, -1
    std::vector<TruthOutcome> truthOutcome;
    std::vector<int> detectionTruth;  // per candidate: index of its object, -1 for none
    std::vector<DetectionOutcome> detectionOutcome;

    // The misses and false labels by cause. An object left to a candidate of
    // another class counts as a wrong class even where the matrix shows it
    // Unknown or missed because that candidate took another object.
    std::vector<MissCause> missCause;  // per object
    // Per object missed: the candidate that boxes it (one named with another class
    // first, then by IoU), -1 when none does.
    std::vector<int> missCandidate;
    std::vector<FalseCause> falseCause;  // per candidate
    // Per false label: the object it lies on (its class's first, then by IoU), -1
    // for none.
    std::vector<int> falseObject;
};
FrameMatch matchFrame(const std::vector<TruthBox>& truth, const std::vector<Detection>& detections);

// Precision, recall and F1 of counts; a zero denominator gives 0.
struct Figures {
    int truth = 0;  // objects of the truth
    int named = 0;  // named candidates
    int right = 0;  // objects named right
    double precision = 0.0;
    double recall = 0.0;
    double f1 = 0.0;
};
Figures figures(int truth, int named, int right);

struct ConfusedPair {
    int truthClass = 0;
    int namedClass = 0;
    int count = 0;
};

// The counts over every scored frame of a run, for a data set of classCount classes.
//
// The confusion matrix has a row per truth class (row 0: reject regions, counting
// the named candidates that took one) and a last row, "no object", for the named
// candidates on no object. Its columns are the named classes, where column 0 stands
// for "Unknown" (an object not found that a candidate left Unknown covers), and a
// last column for the missed objects.
class EvaluationScores {
public:
    explicit EvaluationScores(int classCount);

    // Adds one frame; throws std::invalid_argument for a class number outside the
    // data set.
    void add(const std::vector<TruthBox>& truth, const std::vector<Detection>& detections,
             const FrameMatch& match);

    int classCount() const { return classes; }
    int frames() const { return frameCount; }
    int noObjectRow() const { return classes; }
    int missedColumn() const { return classes; }
    int cell(int row, int column) const;

    // Class 1 .. classCount-1.
    Figures classFigures(int classNo) const;
    // Right objects over all named candidates and over all objects of classes other
    // than 0.
    Figures overall() const;
    // The largest cells where an object (or reject region) of one class was named
    // as another, by falling count (ties: lower row, then lower column).
    std::vector<ConfusedPair> mostConfused(std::size_t limit = 5) const;

    // Objects not named right, and named candidates that are not right, by cause;
    // together they make up truth - right and named - right of overall().
    int misses(MissCause cause) const { return missCounts[static_cast<std::size_t>(cause)]; }
    int falseLabels(FalseCause cause) const { return falseCounts[static_cast<std::size_t>(cause)]; }

private:
    int& at(int row, int column);

    int classes;
    int frameCount = 0;
    std::vector<int> matrix;      // (classes + 1) rows x (classes + 1) columns
    std::vector<int> truthCount;  // per class
    std::vector<int> namedCount;  // per class
    std::array<int, kMissCauses> missCounts{};
    std::array<int, kFalseCauses> falseCounts{};
};

// The causes as evaluate names them: "not boxed", "boxed but Unknown", "wrong
// class"; "background", "duplicate", "wrong class". None gives "".
const char* causeName(MissCause cause);
const char* causeName(FalseCause cause);
// The causes in the order evaluate shows them.
inline constexpr MissCause kMissCauseOrder[] = {MissCause::NotBoxed, MissCause::BoxedUnknown,
                                                MissCause::WrongClass};
inline constexpr FalseCause kFalseCauseOrder[] = {FalseCause::Background, FalseCause::Duplicate,
                                                  FalseCause::WrongClass};

// The text that evaluate prints: per-class figures, the matrix, the most confused
// pairs, the lines "misses: not boxed N, boxed but Unknown N, wrong class N" and
// "false labels: background N, duplicate N, wrong class N", and as its last line "overall:
// precision P recall R F1 F".
std::string scoresText(const EvaluationScores& scores, const std::vector<std::string>& classNames);

// The same as JSON, with the data set's name, the frames scored and skipped.
std::string summaryJson(const EvaluationScores& scores, const std::vector<std::string>& classNames,
                        const std::string& dataSetName, int framesSkipped,
                        const std::string& mode = "");

}  // namespace formats
