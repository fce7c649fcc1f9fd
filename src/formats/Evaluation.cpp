/*
 * Scores detections against true boxes and reports the totals as text or JSON. matchFrame pairs
 * named detections with true boxes one to one, gives both sides an outcome, and has assignCauses
 * sort the errors by cause. EvaluationScores::add then counts that result; it needs the same two
 * vectors in the same order, since a FrameMatch refers to them by index. Class 0 has two meanings:
 * as truth it is a reject region where no label should be, as a detection it is Unknown. The
 * matrix has one row beyond the classes for labels on no object and one column for missed objects.
 */
#include "formats/Evaluation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "segment/BoxOverlap.h"

namespace formats {

namespace {

// Three decimals are enough for the printed ratios, which lie between 0 and 1.
std::string fixed3(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    return text;
}

// Counts bytes, not characters, and does not cut a text that is too long; it then just pushes the
// columns after it to the right.
std::string padLeft(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string padRight(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string rowName(const EvaluationScores& scores, const std::vector<std::string>& names,
                    int row) {
    // Must be tested before the lookup, because this extra row has no entry in names.
    if (row == scores.noObjectRow()) return "no object";
    const std::string name = names[static_cast<std::size_t>(row)];
    return row == 0 ? name + " (reject)" : name;
}

// Column order of the printed matrix: the named classes, then Unknown, then missed.
std::vector<int> printedColumns(const EvaluationScores& scores) {
    // With classes 0 to 2 the order is 1, 2, 0, missed. Both reports take headings and counts from
    // this one list, which keeps them in step.
    std::vector<int> columns;
    for (int c = 1; c < scores.classCount(); ++c) columns.push_back(c);
    columns.push_back(0);
    columns.push_back(scores.missedColumn());
    return columns;
}

std::string columnName(const EvaluationScores& scores, const std::vector<std::string>& names,
                       int column) {
    // A fixed word, whatever the data set calls class 0; rowName shows the data set's own name for
    // it. The missed column has no name either and must be caught before the lookup.
    if (column == 0) return "Unknown";
    if (column == scores.missedColumn()) return "missed";
    return names[static_cast<std::size_t>(column)];
}

// Used for single classes and for the overall figures, so both have the same keys.
QJsonObject figuresJson(const Figures& f) {
    QJsonObject o;
    o[QLatin1String("truth")] = f.truth;
    o[QLatin1String("named")] = f.named;
    o[QLatin1String("right")] = f.right;
    o[QLatin1String("precision")] = f.precision;
    o[QLatin1String("recall")] = f.recall;
    o[QLatin1String("f1")] = f.f1;
    return o;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The best candidate among those that box object t and that wanted accepts: the
// highest IoU, ties to the lower ordinal. -1 for none.
template <typename Wanted>
int bestBoxing(const std::vector<std::vector<double>>& iou, std::size_t t,
               const std::vector<Detection>& detections, Wanted wanted) {
    int best = -1;
    for (std::size_t d = 0; d < detections.size(); ++d) {
        // An overlap below kMatchIou does not count as boxing, even if it is the best there is.
        if (iou[t][d] < kMatchIou || !wanted(detections[d])) continue;
        if (best < 0) {
            best = static_cast<int>(d);
            continue;
        }
        const auto b = static_cast<std::size_t>(best);
        // Equal overlaps are settled by the ordinal rather than the place in the vector, so the
        // order of the input does not matter as long as ordinals differ.
        if (iou[t][d] > iou[t][b] ||
            (iou[t][d] == iou[t][b] && detections[d].ordinal < detections[b].ordinal))
            best = static_cast<int>(d);
    }
    return best;
}

// The object of a class other than 0 that candidate d lies on and that wanted
// accepts: the highest IoU, ties to the lower index. -1 for none.
template <typename Wanted>
int bestUnder(const std::vector<std::vector<double>>& iou, std::size_t d,
              const std::vector<TruthBox>& truth, Wanted wanted) {
    int best = -1;
    for (std::size_t t = 0; t < truth.size(); ++t) {
        // Reject regions are passed over, since a false label should not be blamed on a place that
        // holds no object.
        if (truth[t].classNo == 0 || iou[t][d] < kMatchIou || !wanted(truth[t])) continue;
        // The strict comparison keeps the earlier object on a tie.
        if (best < 0 || iou[t][d] > iou[static_cast<std::size_t>(best)][d])
            best = static_cast<int>(t);
    }
    return best;
}

// Splits the misses and the false labels of a matched frame by cause.
void assignCauses(const std::vector<TruthBox>& truth, const std::vector<Detection>& detections,
                  FrameMatch& m) {
    // Indexed by truth, then detection. Unlike the pairs in matchFrame it covers Unknown
    // candidates too, which are needed to tell a boxed object from one not boxed.
    std::vector<std::vector<double>> iou(truth.size(), std::vector<double>(detections.size()));
    for (std::size_t t = 0; t < truth.size(); ++t)
        for (std::size_t d = 0; d < detections.size(); ++d)
            iou[t][d] = MRVN::BoxIoU(truth[t].box, cv::Rect2d(detections[d].box));

    // None and -1 stay in place for objects found correctly and for reject regions.
    m.missCause.assign(truth.size(), MissCause::None);
    m.missCandidate.assign(truth.size(), -1);
    for (std::size_t t = 0; t < truth.size(); ++t) {
        const int classNo = truth[t].classNo;
        if (classNo == 0 || m.truthOutcome[t] == TruthOutcome::Right) continue;
        // The object has a partner under a wrong name, so that partner is the cause.
        if (m.truthOutcome[t] == TruthOutcome::WrongClass) {
            m.missCause[t] = MissCause::WrongClass;
            m.missCandidate[t] = m.truthDetection[t];
            continue;
        }
        // An object without a partner can still lie under a candidate of another class that went
        // to a different object. This is looked for first, so a wrong name outweighs an Unknown
        // box on the same object.
        const int other = bestBoxing(iou, t, detections, [&](const Detection& d) {
            return d.classNo != 0 && d.classNo != classNo;
        });
        if (other >= 0) {
            m.missCause[t] = MissCause::WrongClass;
            m.missCandidate[t] = other;
            continue;
        }
        // No other class lies on it, so the best box of whatever class is taken. If there is none,
        // the candidate stays -1 and the object counts as not boxed.
        m.missCandidate[t] = bestBoxing(iou, t, detections, [](const Detection&) { return true; });
        m.missCause[t] = m.missCandidate[t] >= 0 ? MissCause::BoxedUnknown : MissCause::NotBoxed;
    }

    // Unnamed and correct detections keep None and -1.
    m.falseCause.assign(detections.size(), FalseCause::None);
    m.falseObject.assign(detections.size(), -1);
    for (std::size_t d = 0; d < detections.size(); ++d) {
        const DetectionOutcome outcome = m.detectionOutcome[d];
        if (outcome == DetectionOutcome::Unnamed || outcome == DetectionOutcome::Right) continue;
        // Here the object is the one the detection was matched to.
        if (outcome == DetectionOutcome::WrongClass) {
            m.falseCause[d] = FalseCause::WrongClass;
            m.falseObject[d] = m.detectionTruth[d];
            continue;
        }
        // Taken by a reject region: background, as a place with no object is.
        if (m.detectionTruth[d] >= 0) {
            // falseObject stays -1, as the region is not an object the label could be blamed on.
            m.falseCause[d] = FalseCause::Background;
            continue;
        }
        const int classNo = detections[d].classNo;
        // An object of its class under a candidate left without one was taken by
        // another candidate: matching leaves no free pair that boxes.
        const int own =
            bestUnder(iou, d, truth, [&](const TruthBox& t) { return t.classNo == classNo; });
        // Two candidates named 3 on a single object of class 3 are an example: the one with the
        // higher overlap is matched, the other ends here with the index of that object.
        if (own >= 0) {
            m.falseCause[d] = FalseCause::Duplicate;
            m.falseObject[d] = own;
            continue;
        }
        // What remains is a label on an object of another class that already has a partner, or on
        // none at all. In the second case other is -1, which falseObject takes over as "no
        // object".
        const int other = bestUnder(iou, d, truth, [](const TruthBox&) { return true; });
        m.falseCause[d] = other >= 0 ? FalseCause::WrongClass : FalseCause::Background;
        m.falseObject[d] = other;
    }
}

}  // namespace

// In the order of the enumerators.
const char* causeName(MissCause cause) {
    static constexpr const char* names[kMissCauses] = {"", "not boxed", "boxed but Unknown",
                                                       "wrong class"};
    return names[static_cast<std::size_t>(cause)];
}

// None gives an empty text. The two tables are separate because "wrong class" is the only cause
// both sides share.
const char* causeName(FalseCause cause) {
    static constexpr const char* names[kFalseCauses] = {"", "background", "duplicate",
                                                        "wrong class"};
    return names[static_cast<std::size_t>(cause)];
}

FrameMatch matchFrame(const std::vector<TruthBox>& truth,
                      const std::vector<Detection>& detections) {
    struct Pair {
        double iou;
        std::size_t truth;
        std::size_t detection;
    };
    // Holds every pair that overlaps enough, so an object or a detection can appear several times
    // until the matching below.
    std::vector<Pair> pairs;
    for (std::size_t t = 0; t < truth.size(); ++t)
        for (std::size_t d = 0; d < detections.size(); ++d) {
            // Unknown candidates take no part, so they cannot take an object away from a named
            // one.
            if (detections[d].classNo == 0) continue;
            const double overlap = MRVN::BoxIoU(truth[t].box, cv::Rect2d(detections[d].box));
            // Neither the classes nor reject regions are filtered here. A wrongly named detection
            // can therefore win an object over a rightly named one that overlaps less.
            if (overlap >= kMatchIou) pairs.push_back({overlap, t, d});
        }
    // Highest overlap first, then the lower truth index, then the lower ordinal. The tie rules
    // matter because std::sort gives no fixed order to equal elements.
    std::sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
        if (a.iou != b.iou) return a.iou > b.iou;
        if (a.truth != b.truth) return a.truth < b.truth;
        return detections[a.detection].ordinal < detections[b.detection].ordinal;
    });

    FrameMatch m;
    // -1 means no partner; the other values are indexes into the opposite vector.
    m.truthDetection.assign(truth.size(), -1);
    m.unknownCover.assign(truth.size(), -1);
    m.detectionTruth.assign(detections.size(), -1);
    for (const Pair& p : pairs) {
        // A pair counts only while both sides are free. With T0-D0 at 0.9, T1-D0 at 0.8 and T1-D1
        // at 0.7, all above the threshold, the first is taken, the second falls away as D0 is
        // gone, and T1 gets D1.
        if (m.truthDetection[p.truth] >= 0 || m.detectionTruth[p.detection] >= 0) continue;
        m.truthDetection[p.truth] = static_cast<int>(p.detection);
        m.detectionTruth[p.detection] = static_cast<int>(p.truth);
    }

    for (std::size_t t = 0; t < truth.size(); ++t) {
        const int d = m.truthDetection[t];
        const bool reject = truth[t].classNo == 0;
        if (d >= 0) {
            const int named = detections[static_cast<std::size_t>(d)].classNo;
            // Each path through this loop adds exactly one outcome, so truthOutcome has the same
            // indexes as truth.
            m.truthOutcome.push_back(reject                      ? TruthOutcome::FalseLabel
                                     : named == truth[t].classNo ? TruthOutcome::Right
                                                                 : TruthOutcome::WrongClass);
            continue;
        }
        // A reject region that no named detection took is the wanted result, not a miss.
        if (reject) {
            m.truthOutcome.push_back(TruthOutcome::Rejected);
            continue;
        }
        // Starting at the threshold lets an overlap equal to it count once. After that a candidate
        // must be strictly better, so ties go to the earlier one. The cover is not exclusive: one
        // Unknown box may cover several objects.
        double best = kMatchIou;
        for (std::size_t k = 0; k < detections.size(); ++k) {
            if (detections[k].classNo != 0) continue;
            const double overlap = MRVN::BoxIoU(truth[t].box, cv::Rect2d(detections[k].box));
            if (overlap >= best && (m.unknownCover[t] < 0 || overlap > best)) {
                best = overlap;
                m.unknownCover[t] = static_cast<int>(k);
            }
        }
        m.truthOutcome.push_back(m.unknownCover[t] >= 0 ? TruthOutcome::Unknown
                                                        : TruthOutcome::Missed);
    }

    for (std::size_t d = 0; d < detections.size(); ++d) {
        // A label on a reject region is a false label like one on nothing, but its detectionTruth
        // keeps the region's index. assignCauses and EvaluationScores::add tell the two apart by
        // that.
        const int t = m.detectionTruth[d];
        if (detections[d].classNo == 0)
            m.detectionOutcome.push_back(DetectionOutcome::Unnamed);
        else if (t < 0 || truth[static_cast<std::size_t>(t)].classNo == 0)
            m.detectionOutcome.push_back(DetectionOutcome::FalseLabel);
        else if (truth[static_cast<std::size_t>(t)].classNo == detections[d].classNo)
            m.detectionOutcome.push_back(DetectionOutcome::Right);
        else
            m.detectionOutcome.push_back(DetectionOutcome::WrongClass);
    }
    // Must come last, since it reads the outcomes and partners of both sides.
    assignCauses(truth, detections, m);
    return m;
}

// With 10 true objects, 8 named and 6 right, precision is 0.75, recall 0.6 and F1 0.667. Where a
// divisor would be 0 the figure is 0, so a class that does not occur gives no NaN.
Figures figures(int truth, int named, int right) {
    Figures f;
    f.truth = truth;
    f.named = named;
    f.right = right;
    f.precision = named > 0 ? static_cast<double>(right) / named : 0.0;
    f.recall = truth > 0 ? static_cast<double>(right) / truth : 0.0;
    const double sum = f.precision + f.recall;
    f.f1 = sum > 0.0 ? 2.0 * f.precision * f.recall / sum : 0.0;
    return f;
}

// The matrix is square with one extra row and column: 3 classes need 4 by 4, or 16 cells. The two
// count vectors have no such extra entry.
EvaluationScores::EvaluationScores(int classCount)
    : classes(classCount),
      matrix(static_cast<std::size_t>((classCount + 1) * (classCount + 1)), 0),
      truthCount(static_cast<std::size_t>(classCount), 0),
      namedCount(static_cast<std::size_t>(classCount), 0) {
    if (classCount < 1) throw std::invalid_argument("a data set needs at least one class");
}

int& EvaluationScores::at(int row, int column) {
    // Row by row, without a range check: with 3 classes, row 2 and column 1 are element 2 * 4 + 1
    // = 9. add() checks the class numbers before it comes here.
    return matrix[static_cast<std::size_t>(row * (classes + 1) + column)];
}

int EvaluationScores::cell(int row, int column) const {
    // Unlike at(), a place outside the matrix is allowed and reads as 0.
    if (row < 0 || row > classes || column < 0 || column > classes) return 0;
    return matrix[static_cast<std::size_t>(row * (classes + 1) + column)];
}

void EvaluationScores::add(const std::vector<TruthBox>& truth,
                           const std::vector<Detection>& detections, const FrameMatch& match) {
    // Both vectors are checked before a counter changes, so a bad class number throws and leaves
    // the scores as they were.
    const auto check = [&](int classNo) {
        if (classNo < 0 || classNo >= classes)
            throw std::invalid_argument("class number " + std::to_string(classNo) +
                                        " is not a class of the data set");
    };
    for (const TruthBox& t : truth) check(t.classNo);
    for (const Detection& d : detections) check(d.classNo);

    ++frameCount;
    // Class 0 is left out of both counts, so reject regions do not lower the recall and Unknown
    // candidates do not lower the precision.
    for (const TruthBox& t : truth)
        if (t.classNo != 0) ++truthCount[static_cast<std::size_t>(t.classNo)];
    for (const Detection& d : detections)
        if (d.classNo != 0) ++namedCount[static_cast<std::size_t>(d.classNo)];

    for (std::size_t t = 0; t < truth.size(); ++t) {
        const int row = truth[t].classNo;
        const int d = match.truthDetection[t];
        // d is a valid index only for the first three outcomes, so it is used in that branch
        // alone. For a class from 1 up, the row sum equals its truthCount, as each of its objects
        // lands in one cell.
        switch (match.truthOutcome[t]) {
            case TruthOutcome::Right:
            case TruthOutcome::WrongClass:
            case TruthOutcome::FalseLabel:
                ++at(row, detections[static_cast<std::size_t>(d)].classNo);
                break;
            case TruthOutcome::Unknown:
                ++at(row, 0);
                break;
            case TruthOutcome::Missed:
                ++at(row, missedColumn());
                break;
            // A region left alone as wanted has no cell; the matrix holds only what was named,
            // Unknown or missed.
            case TruthOutcome::Rejected:
                break;
        }
    }
    // Labels with a partner, reject regions included, were counted by the loop above. Adding those
    // without one here puts each named detection in exactly one cell, so a class column sums to
    // its namedCount.
    for (std::size_t d = 0; d < detections.size(); ++d)
        if (match.detectionOutcome[d] == DetectionOutcome::FalseLabel &&
            match.detectionTruth[d] < 0)
            ++at(noObjectRow(), detections[d].classNo);
    for (MissCause cause : match.missCause)
        if (cause != MissCause::None) ++missCounts[static_cast<std::size_t>(cause)];
    for (FalseCause cause : match.falseCause)
        if (cause != FalseCause::None) ++falseCounts[static_cast<std::size_t>(cause)];
}

Figures EvaluationScores::classFigures(int classNo) const {
    // classNo is used as an index unchecked, so it must be below classCount().
    const auto c = static_cast<std::size_t>(classNo);
    return figures(truthCount[c], namedCount[c], cell(classNo, classNo));
}

Figures EvaluationScores::overall() const {
    // The counts are summed before dividing, so frequent classes weigh more than in a mean of the
    // class figures. Class 0 is left out.
    int truth = 0, named = 0, right = 0;
    for (int c = 1; c < classes; ++c) {
        truth += truthCount[static_cast<std::size_t>(c)];
        named += namedCount[static_cast<std::size_t>(c)];
        right += cell(c, c);
    }
    return figures(truth, named, right);
}

std::vector<ConfusedPair> EvaluationScores::mostConfused(std::size_t limit) const {
    std::vector<ConfusedPair> pairs;
    // Row 0 takes part, which shows reject regions that were given a name. Unknown, missed and the
    // row without an object are not confusions between classes and stay out.
    for (int row = 0; row < classes; ++row)
        for (int column = 1; column < classes; ++column)
            if (row != column && cell(row, column) > 0)
                pairs.push_back({row, column, cell(row, column)});
    // Being stable, the sort leaves equal counts in the order of truth class, then named class, so
    // reports of the same scores are the same.
    std::stable_sort(pairs.begin(), pairs.end(), [](const ConfusedPair& a, const ConfusedPair& b) {
        return a.count > b.count;
    });
    if (pairs.size() > limit) pairs.resize(limit);
    return pairs;
}

std::string scoresText(const EvaluationScores& scores, const std::vector<std::string>& names) {
    // The first column must fit the longest row name, including the " (reject)" that rowName adds,
    // plus a gap of two. names must cover each class of the scores.
    std::size_t nameWidth = std::string("no object").size();
    for (int row = 0; row <= scores.noObjectRow(); ++row)
        nameWidth = std::max(nameWidth, rowName(scores, names, row).size());
    nameWidth += 2;

    std::string out =
        padRight("class", nameWidth) + "  truth  named  right  precision  recall" + "     F1\n";
    for (int c = 1; c < scores.classCount(); ++c) {
        const Figures f = scores.classFigures(c);
        out += padRight(names[static_cast<std::size_t>(c)], nameWidth) +
               padLeft(std::to_string(f.truth), 7) + padLeft(std::to_string(f.named), 7) +
               padLeft(std::to_string(f.right), 7) + padLeft(fixed3(f.precision), 11) +
               padLeft(fixed3(f.recall), 8) + padLeft(fixed3(f.f1), 7) + "\n";
    }

    out += "\nconfusion (rows: truth class, columns: named class)\n";
    const std::vector<int> columns = printedColumns(scores);
    std::vector<std::size_t> widths;
    out += padRight("", nameWidth);
    for (int column : columns) {
        const std::string name = columnName(scores, names, column);
        // At least five places for the counts and two for the gap: "Unknown" gives 9, a short name
        // 7. The widths are kept so that the rows below line up with the heading.
        widths.push_back(std::max<std::size_t>(name.size(), 5) + 2);
        out += padLeft(name, widths.back());
    }
    out += "\n";
    for (int row = 0; row <= scores.noObjectRow(); ++row) {
        out += padRight(rowName(scores, names, row), nameWidth);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            // These cells cannot be filled by add(): a region correctly left alone is not counted,
            // and where there is no object nothing can be missed. A dash tells them from a true 0.
            const bool unused = (row == 0 || row == scores.noObjectRow()) &&
                                (columns[k] == 0 || columns[k] == scores.missedColumn());
            out += padLeft(unused ? "-" : std::to_string(scores.cell(row, columns[k])), widths[k]);
        }
        out += "\n";
    }

    out += "\nmost confused:";
    const std::vector<ConfusedPair> pairs = scores.mostConfused();
    if (pairs.empty()) out += " none";
    out += "\n";
    for (const ConfusedPair& p : pairs)
        out += "  " + rowName(scores, names, p.truthClass) + " named " +
               names[static_cast<std::size_t>(p.namedClass)] + ": " + std::to_string(p.count) +
               "\n";

    out += "\nmisses:";
    // The first cause follows the colon after a space, the others after a comma.
    for (MissCause cause : kMissCauseOrder)
        out += std::string(cause == kMissCauseOrder[0] ? " " : ", ") + causeName(cause) + " " +
               std::to_string(scores.misses(cause));
    out += "\nfalse labels:";
    for (FalseCause cause : kFalseCauseOrder)
        out += std::string(cause == kFalseCauseOrder[0] ? " " : ", ") + causeName(cause) + " " +
               std::to_string(scores.falseLabels(cause));
    out += "\n";

    const Figures all = scores.overall();
    out += "\noverall: precision " + fixed3(all.precision) + " recall " + fixed3(all.recall) +
           " F1 " + fixed3(all.f1) + "\n";
    return out;
}

std::string summaryJson(const EvaluationScores& scores, const std::vector<std::string>& names,
                        const std::string& dataSetName, int framesSkipped,
                        const std::string& mode) {
    QJsonObject root;
    QJsonObject dataSet;
    dataSet[QLatin1String("name")] = qs(dataSetName);
    // An empty mode leaves the key out instead of writing an empty text.
    if (!mode.empty()) dataSet[QLatin1String("mode")] = qs(mode);
    QJsonArray classNames;
    for (const std::string& n : names) classNames.append(qs(n));
    dataSet[QLatin1String("classes")] = classNames;
    root[QLatin1String("dataSet")] = dataSet;
    root[QLatin1String("framesScored")] = scores.frames();
    root[QLatin1String("framesSkipped")] = framesSkipped;

    QJsonArray perClass;
    // Starts at 1, as class 0 has no figures; the class number is written because the array index
    // is one lower.
    for (int c = 1; c < scores.classCount(); ++c) {
        QJsonObject o = figuresJson(scores.classFigures(c));
        o[QLatin1String("class")] = c;
        o[QLatin1String("name")] = qs(names[static_cast<std::size_t>(c)]);
        perClass.append(o);
    }
    root[QLatin1String("classes")] = perClass;

    QJsonObject confusion;
    const std::vector<int> columns = printedColumns(scores);
    QJsonArray rowNames, columnNames, counts;
    for (int row = 0; row <= scores.noObjectRow(); ++row) {
        rowNames.append(qs(rowName(scores, names, row)));
        QJsonArray cells;
        // The plain counts are written, so cells that the text report shows as a dash are 0 here.
        for (int column : columns) cells.append(scores.cell(row, column));
        counts.append(cells);
    }
    for (int column : columns) columnNames.append(qs(columnName(scores, names, column)));
    confusion[QLatin1String("rows")] = rowNames;
    confusion[QLatin1String("columns")] = columnNames;
    confusion[QLatin1String("counts")] = counts;
    root[QLatin1String("confusion")] = confusion;

    QJsonArray confused;
    for (const ConfusedPair& p : scores.mostConfused()) {
        QJsonObject o;
        // The bare class name, without the " (reject)" of the row names. mostConfused returns real
        // classes only, so both lookups stay within names.
        o[QLatin1String("truth")] = qs(names[static_cast<std::size_t>(p.truthClass)]);
        o[QLatin1String("named")] = qs(names[static_cast<std::size_t>(p.namedClass)]);
        o[QLatin1String("count")] = p.count;
        confused.append(o);
    }
    root[QLatin1String("mostConfused")] = confused;
    QJsonObject misses;
    // The keys are spelled out instead of taken from causeName, so rewording the printed text does
    // not change the JSON.
    misses[QLatin1String("notBoxed")] = scores.misses(MissCause::NotBoxed);
    misses[QLatin1String("boxedButUnknown")] = scores.misses(MissCause::BoxedUnknown);
    misses[QLatin1String("wrongClass")] = scores.misses(MissCause::WrongClass);
    root[QLatin1String("misses")] = misses;
    QJsonObject falseLabels;
    falseLabels[QLatin1String("background")] = scores.falseLabels(FalseCause::Background);
    falseLabels[QLatin1String("duplicate")] = scores.falseLabels(FalseCause::Duplicate);
    falseLabels[QLatin1String("wrongClass")] = scores.falseLabels(FalseCause::WrongClass);
    root[QLatin1String("falseLabels")] = falseLabels;
    root[QLatin1String("overall")] = figuresJson(scores.overall());
    // QJsonObject keeps its keys sorted, so the order of the assignments above does not show in
    // the output.
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace formats
