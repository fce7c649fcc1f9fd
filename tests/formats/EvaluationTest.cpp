/*
 * Checks how labelled frames are scored against ground truth, and how that truth is read. Tables
 * of truth boxes and detections go through matchFrame, the match goes into EvaluationScores, and
 * the outcomes, matrix, causes and reports are compared with figures worked out by hand. Further
 * tests write small YOLO, COCO and VOC files into a temporary folder and check the objects, the
 * lookup of images and movie frames, and the errors for broken files. The cause tests join both
 * halves, since their truth passes through a COCO file before it is matched.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/Evaluation.h"
#include "formats/GroundTruth.h"

namespace fs = std::filesystem;
using namespace formats;

namespace {

// ---- Matching ------------------------------------------------------------------

// Classes of the cases: 0 Unknown, 1 Circle, 2 Square.
constexpr int kClasses = 3;
// With three classes the matrix is 4 x 4: rows are the truth, columns the name given, and index 3
// is the extra row or column. Cell (1, 3) counts circles missed, cell (3, 2) Squares named where
// there is no object.
constexpr int kMissed = kClasses;    // the missed column
constexpr int kNoObject = kClasses;  // the no-object row

struct Cell {
    int row, column, count;
};

struct MatchCase {
    const char* name;
    std::vector<TruthBox> truth;
    std::vector<Detection> detections;
    // The outcome lists run parallel to the inputs: one entry per truth box here, one per
    // detection below.
    std::vector<TruthOutcome> truthOutcomes;
    std::vector<DetectionOutcome> detectionOutcomes;
    // Class 0 stays out of these counts on both sides: a reject region is no truth to find, and an
    // Unknown candidate is no name given.
    int truthCount, named, right;  // of the overall figures
    std::vector<Cell> cells;       // every non-zero cell of the matrix
};

// Its area is 10000 pixels, so each full column of a candidate inside it adds 0.01 to the IoU.
const cv::Rect2d kBox(100, 100, 100, 100);

// Matching goes by overlap, and the class is compared afterwards, so a well placed box with
// another class is a wrong class and not a miss. The score plays no part: of the two named
// candidates the one scored 0.95 has IoU 90 / 110 = 0.82 and loses to the exact box scored 0.6. A
// miss with a stray label fills two cells, one in the missed column and one in the no-object row.
// An Unknown candidate on an object fills column 0, while one on a reject region adds nothing to
// the matrix.
std::vector<MatchCase> matchCases() {
    using T = TruthOutcome;
    using D = DetectionOutcome;
    // clang-format off
    return {
        {"perfect", {{1, kBox}}, {{0, 1, cv::Rect(100, 100, 100, 100), 0.9}},
         {T::Right}, {D::Right}, 1, 1, 1, {{1, 1, 1}}},
        {"miss", {{1, kBox}}, {{0, 2, cv::Rect(400, 400, 50, 50), 0.8}},
         {T::Missed}, {D::FalseLabel}, 1, 1, 0, {{1, kMissed, 1}, {kNoObject, 2, 1}}},
        {"wrong class", {{1, kBox}}, {{0, 2, cv::Rect(100, 100, 100, 100), 0.7}},
         {T::WrongClass}, {D::WrongClass}, 1, 1, 0, {{1, 2, 1}}},
        {"Unknown candidate on the object", {{1, kBox}}, {{0, 0, cv::Rect(105, 100, 100, 100), 0.4}},
         {T::Unknown}, {D::Unnamed}, 1, 0, 0, {{1, 0, 1}}},
        // The better overlap wins; the other candidate counts as a false label.
        {"two named candidates on one object", {{1, kBox}},
         {{0, 1, cv::Rect(110, 100, 100, 100), 0.95}, {1, 1, cv::Rect(100, 100, 100, 100), 0.6}},
         {T::Right}, {D::FalseLabel, D::Right}, 1, 2, 1, {{1, 1, 1}, {kNoObject, 1, 1}}},
        // 49 / 100 and 51 / 100 of the object's area, inside it.
        {"IoU just under 0.5", {{1, kBox}}, {{0, 1, cv::Rect(100, 100, 49, 100), 0.9}},
         {T::Missed}, {D::FalseLabel}, 1, 1, 0, {{1, kMissed, 1}, {kNoObject, 1, 1}}},
        {"IoU just over 0.5", {{1, kBox}}, {{0, 1, cv::Rect(100, 100, 51, 100), 0.9}},
         {T::Right}, {D::Right}, 1, 1, 1, {{1, 1, 1}}},
        // A reject region is no object to find: naming it is a false label, leaving
        // it alone is no miss.
        {"reject region named", {{0, kBox}}, {{0, 2, cv::Rect(100, 100, 100, 100), 0.8}},
         {T::FalseLabel}, {D::FalseLabel}, 0, 1, 0, {{0, 2, 1}}},
        {"reject region left alone", {{0, kBox}, {2, cv::Rect2d(300, 100, 50, 50)}},
         {{0, 0, cv::Rect(100, 100, 100, 100), 0.3}, {1, 2, cv::Rect(300, 100, 50, 50), 0.9}},
         {T::Rejected, T::Right}, {D::Unnamed, D::Right}, 1, 1, 1, {{2, 2, 1}}},
        // Equal overlaps go to the lower object index.
        {"tie goes to the first object", {{1, kBox}, {2, kBox}},
         {{0, 2, cv::Rect(100, 100, 100, 100), 0.9}},
         {T::WrongClass, T::Missed}, {D::WrongClass}, 2, 1, 0, {{1, 2, 1}, {2, kMissed, 1}}},
    };
    // clang-format on
}

// A case's name as a test name.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    // GoogleTest accepts letters, digits and underscores in such names, so "IoU just under 0.5"
    // becomes "IoU_just_under_0_5". Case names that differ only in punctuation would collide. The
    // cast is needed because isalnum is undefined for negative char values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

class MatchTable : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTable, OutcomesAndCounts) {
    const MatchCase& c = GetParam();
    const FrameMatch match = matchFrame(c.truth, c.detections);
    EXPECT_EQ(match.truthOutcome, c.truthOutcomes);
    EXPECT_EQ(match.detectionOutcome, c.detectionOutcomes);

    EvaluationScores scores(kClasses);
    // The match refers to boxes by position, so it has to be added with the same truth and
    // detections it was made from.
    scores.add(c.truth, c.detections, match);
    const Figures all = scores.overall();
    EXPECT_EQ(all.truth, c.truthCount);
    EXPECT_EQ(all.named, c.named);
    EXPECT_EQ(all.right, c.right);
    // Both loops include index 3, so the extra row and column are checked as well, and a count in
    // a cell the case does not list fails against 0.
    for (int row = 0; row <= kNoObject; ++row)
        for (int column = 0; column <= kMissed; ++column) {
            int expected = 0;
            for (const Cell& cell : c.cells)
                if (cell.row == row && cell.column == column) expected = cell.count;
            EXPECT_EQ(scores.cell(row, column), expected) << "row " << row << " column " << column;
        }
}

// Each row becomes a test of its own, so one failing case can be run alone by its name.
INSTANTIATE_TEST_SUITE_P(Cases, MatchTable, ::testing::ValuesIn(matchCases()), caseName<MatchCase>);

TEST(EvaluationScoresTest, FiguresOverSeveralFramesAndTheText) {
    EvaluationScores scores(kClasses);
    // Frame 1: a circle named right, a square named Circle. Frame 2: a circle
    // missed and a false Square.
    const std::vector<TruthBox> t1 = {{1, kBox}, {2, cv::Rect2d(300, 100, 50, 50)}};
    const std::vector<Detection> d1 = {{0, 1, cv::Rect(100, 100, 100, 100), 0.9},
                                       {1, 1, cv::Rect(300, 100, 50, 50), 0.8}};
    // The scores add up over calls; the figures below cover both frames.
    scores.add(t1, d1, matchFrame(t1, d1));
    const std::vector<TruthBox> t2 = {{1, kBox}};
    const std::vector<Detection> d2 = {{0, 2, cv::Rect(0, 0, 20, 20), 0.7}};
    scores.add(t2, d2, matchFrame(t2, d2));

    // Circle has two truth objects, one in each frame, and was given as a name twice, once rightly
    // and once to the square: precision 1 / 2 and recall 1 / 2.
    const Figures circle = scores.classFigures(1);
    EXPECT_EQ(circle.truth, 2);
    EXPECT_EQ(circle.named, 2);
    EXPECT_EQ(circle.right, 1);
    EXPECT_DOUBLE_EQ(circle.precision, 0.5);
    EXPECT_DOUBLE_EQ(circle.recall, 0.5);
    const Figures square = scores.classFigures(2);
    EXPECT_EQ(square.right, 0);
    // Precision and recall are both 0 here, so the usual F1 formula would divide 0 by 0; the
    // result has to be 0 and not NaN.
    EXPECT_DOUBLE_EQ(square.f1, 0.0);

    const Figures all = scores.overall();
    // Three objects, three names, one right.
    EXPECT_DOUBLE_EQ(all.precision, 1.0 / 3);
    EXPECT_DOUBLE_EQ(all.recall, 1.0 / 3);
    // Only a pair of two real classes counts as a confusion: the missed circle and the false
    // Square are not listed.
    ASSERT_EQ(scores.mostConfused().size(), 1u);
    EXPECT_EQ(scores.mostConfused()[0].truthClass, 2);
    EXPECT_EQ(scores.mostConfused()[0].namedClass, 1);

    const std::string text = scoresText(scores, {"Unknown", "Circle", "Square"});
    EXPECT_NE(text.find("Square named Circle: 1"), std::string::npos) << text;
    const std::string last = "overall: precision 0.333 recall 0.333 F1 0.333\n";
    // Without this guard a shorter text would make the subtraction below wrap around and substr
    // throw.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;

    // Class 3 is also the index of the no-object row, so if it were let through it would be
    // counted there instead of being refused.
    const std::vector<TruthBox> bad = {{3, kBox}};
    EXPECT_THROW(scores.add(bad, {}, matchFrame(bad, {})), std::invalid_argument);
}

// ---- Misses and false labels by cause -------------------------------------------

// A small frame: the truth is written as a COCO file into a temp folder and read
// back as evaluate reads it; the candidates are those the labelling hands over,
// Unknown ones included.
struct CauseCase {
    const char* name;
    std::vector<std::pair<std::string, cv::Rect>> truth;  // class name, pixel box
    std::vector<Detection> detections;
    // None goes with index -1. For a miss, the index below names the candidate that boxed the
    // object without giving it the right name; -1 also marks an object that was not boxed at all.
    std::vector<MissCause> missCauses;    // per object
    std::vector<int> missCandidates;      // per object
    // The index below names the object that a duplicate or wrongly named label sits on. It is -1
    // for background labels, and for candidates that are right or Unknown.
    std::vector<FalseCause> falseCauses;  // per candidate
    std::vector<int> falseObjects;        // per candidate
};

// The same place as kBox in whole pixels, since the cases use it both as a truth box in the file
// and as a candidate's box.
const cv::Rect kObject(100, 100, 100, 100);

// An object can be explained by a candidate that is right elsewhere: in "wrong class over an
// Unknown" candidate 1 names the square rightly, yet also boxes the circle at IoU 0.667, so it
// becomes the circle's miss candidate while its own false cause stays None. A label whose overlap
// is too small counts as background even if its class fits: in "not boxed" the 49 columns give IoU
// 0.49. In "duplicate" the candidate with IoU 0.82 gives way to the exact one and points back to
// object 0.
std::vector<CauseCase> causeCases() {
    using M = MissCause;
    using F = FalseCause;
    // 80 of 100 columns shared: IoU 0.667 with kObject.
    const cv::Rect shifted(120, 100, 100, 100);
    // clang-format off
    return {
        {"named right", {{"Circle", kObject}}, {{0, 1, kObject, 0.9}},
         {M::None}, {-1}, {F::None}, {-1}},
        // An Unknown candidate elsewhere and a named one just under the IoU: the
        // cut did not deliver the object.
        {"not boxed", {{"Circle", kObject}},
         {{0, 0, cv::Rect(300, 300, 50, 50), 0.2}, {1, 1, cv::Rect(100, 100, 49, 100), 0.9}},
         {M::NotBoxed}, {-1}, {F::None, F::Background}, {-1, -1}},
        {"boxed but Unknown", {{"Circle", kObject}},
         {{0, 0, cv::Rect(105, 100, 100, 100), 0.4}},
         {M::BoxedUnknown}, {0}, {F::None}, {-1}},
        // Two objects in one place and one name: the second is boxed, but its name
        // went to the first.
        {"boxed, name taken", {{"Circle", kObject}, {"Circle", kObject}},
         {{0, 1, kObject, 0.9}},
         {M::None, M::BoxedUnknown}, {-1, 0}, {F::None}, {-1}},
        {"wrong class", {{"Circle", kObject}}, {{0, 2, kObject, 0.7}},
         {M::WrongClass}, {0}, {F::WrongClass}, {0}},
        // The Square takes the square beside; the circle, in the matrix Unknown,
        // is boxed by a candidate named with another class.
        {"wrong class over an Unknown", {{"Circle", kObject}, {"Square", shifted}},
         {{0, 0, kObject, 0.3}, {1, 2, shifted, 0.8}},
         {M::WrongClass, M::None}, {1, -1}, {F::None, F::None}, {-1, -1}},
        {"duplicate", {{"Circle", kObject}},
         {{0, 1, cv::Rect(110, 100, 100, 100), 0.95}, {1, 1, kObject, 0.6}},
         {M::None}, {-1}, {F::Duplicate, F::None}, {0, -1}},
        // The circle is named right; a second label on it names another class.
        {"wrong class beside the right one", {{"Circle", kObject}},
         {{0, 1, kObject, 0.9}, {1, 2, cv::Rect(110, 100, 100, 100), 0.8}},
         {M::None}, {-1}, {F::None, F::WrongClass}, {-1, 0}},
        {"background", {{"Circle", kObject}},
         {{0, 1, kObject, 0.9}, {1, 2, cv::Rect(300, 300, 40, 40), 0.8}},
         {M::None}, {-1}, {F::None, F::Background}, {-1, -1}},
        // A reject region is no object: naming it is background, leaving it no miss.
        {"reject region named", {{"Unknown", kObject}}, {{0, 2, kObject, 0.8}},
         {M::None}, {-1}, {F::Background}, {-1}},
    };
    // clang-format on
}

// The position in this list is the class number used by the detections, so its order has to stay
// in step with the cases.
const std::vector<std::string> kCauseClasses = {"Unknown", "Circle", "Square"};

// The truth of a case, written and read back.
std::vector<TruthBox> readCaseTruth(const QTemporaryDir& dir, const CauseCase& c) {
    std::string annotations;
    for (std::size_t k = 0; k < c.truth.size(); ++k) {
        const cv::Rect& b = c.truth[k].second;
        // Category ids in the file start at 1, class numbers at 0: Circle is number 1 and is
        // written as id 2. A name missing from the list would give id 4, which the file does not
        // declare.
        const auto category = static_cast<int>(
            std::find(kCauseClasses.begin(), kCauseClasses.end(), c.truth[k].first) -
            kCauseClasses.begin());
        // The comma goes in front of each entry but the first, as JSON allows none after the last.
        annotations += std::string(k ? ", " : "") + "{\"id\": " + std::to_string(k + 1) +
                       ", \"image_id\": 1, \"category_id\": " + std::to_string(category + 1) +
                       ", \"bbox\": [" + std::to_string(b.x) + ", " + std::to_string(b.y) + ", " +
                       std::to_string(b.width) + ", " + std::to_string(b.height) + "]}";
    }
    const std::string path = (fs::path(dir.path().toStdString()) / "truth.json").string();
    // Opening the file truncates it, so several cases can use one folder in turn. The temporary
    // stream closes at the end of the statement, before the file is read.
    std::ofstream(path, std::ios::binary)
        << "{\"images\": [{\"id\": 1, \"file_name\": \"frame.png\", \"width\": 400, "
           "\"height\": 400}], \"categories\": [{\"id\": 1, \"name\": \"Unknown\"}, "
           "{\"id\": 2, \"name\": \"Circle\"}, {\"id\": 3, \"name\": \"Square\"}], "
           "\"annotations\": ["
        << annotations << "]}";
    const GroundTruth truth = readGroundTruth(path);
    // Translates class names to numbers, indexed by image and then by object; the file has one
    // image, hence numbers[0] below.
    const auto numbers = truthClassNumbers(truth, kCauseClasses, "SHAPES");
    std::vector<TruthBox> boxes;
    const TruthImage& image = truth.images.at(0);
    // The objects keep the order of the file, which is the order of the case, so the expected
    // lists can be compared by index. At 400 x 400 and scale 1 the boxes come back in their
    // original pixels.
    for (std::size_t k = 0; k < image.objects.size(); ++k)
        boxes.push_back({numbers[0][k], frameBox(image, image.objects[k], {400, 400}, 1.0)});
    return boxes;
}

class CauseTable : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseTable, MissesAndFalseLabelsByCause) {
    const CauseCase& c = GetParam();
    QTemporaryDir dir;
    const std::vector<TruthBox> truth = readCaseTruth(dir, c);
    // If the reader lost an object, the parallel lists compared below would be out of step.
    ASSERT_EQ(truth.size(), c.truth.size());
    const FrameMatch match = matchFrame(truth, c.detections);
    EXPECT_EQ(match.missCause, c.missCauses);
    EXPECT_EQ(match.missCandidate, c.missCandidates);
    EXPECT_EQ(match.falseCause, c.falseCauses);
    EXPECT_EQ(match.falseObject, c.falseObjects);

    // The causes make up exactly the objects not named right and the names that
    // are not right.
    EvaluationScores scores(kClasses);
    scores.add(truth, c.detections, match);
    const Figures all = scores.overall();
    int misses = 0, falseLabels = 0;
    // The order lists have to name each cause, or the sums would fall short of the totals.
    for (MissCause cause : kMissCauseOrder) misses += scores.misses(cause);
    for (FalseCause cause : kFalseCauseOrder) falseLabels += scores.falseLabels(cause);
    // In "boxed, name taken" there are two objects and one right name, so one miss and, with a
    // single name given, 1 - 1 = 0 false labels. The named reject region gives no miss and 1 - 0 =
    // 1 false label.
    EXPECT_EQ(misses, all.truth - all.right);
    EXPECT_EQ(falseLabels, all.named - all.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, CauseTable, ::testing::ValuesIn(causeCases()), caseName<CauseCase>);

TEST(CauseCounts, TheTextAndTheSummaryShowThemBeforeTheOverallFigures) {
    EvaluationScores scores(kClasses);
    QTemporaryDir dir;
    for (const CauseCase& c : causeCases()) {
        const std::vector<TruthBox> truth = readCaseTruth(dir, c);
        scores.add(truth, c.detections, matchFrame(truth, c.detections));
    }
    // The totals are counted over the whole case table, so a new row there changes these numbers,
    // the text and the JSON checks below. The two BoxedUnknown misses, for instance, come from
    // "boxed but Unknown" and "boxed, name taken".
    EXPECT_EQ(scores.misses(MissCause::NotBoxed), 1);
    EXPECT_EQ(scores.misses(MissCause::BoxedUnknown), 2);
    EXPECT_EQ(scores.misses(MissCause::WrongClass), 2);
    EXPECT_EQ(scores.falseLabels(FalseCause::Background), 3);
    EXPECT_EQ(scores.falseLabels(FalseCause::Duplicate), 1);
    // From "wrong class" and "wrong class beside the right one".
    EXPECT_EQ(scores.falseLabels(FalseCause::WrongClass), 2);

    const std::string text = scoresText(scores, kCauseClasses);
    const std::string tail =
        "misses: not boxed 1, boxed but Unknown 2, wrong class 2\n"
        "false labels: background 3, duplicate 1, wrong class 2\n"
        "\n"
        "overall: precision ";
    const std::size_t at = text.find(tail);
    ASSERT_NE(at, std::string::npos) << text;
    // The next line end after the tail is the last character of the text, so the overall line
    // closes the report.
    EXPECT_EQ(text.find('\n', at + tail.size()), text.size() - 1) << text;

    const QJsonObject summary = QJsonDocument::fromJson(QByteArray::fromStdString(summaryJson(
                                                            scores, kCauseClasses, "SHAPES", 0)))
                                    .object();
    const QJsonObject missed = summary[QLatin1String("misses")].toObject();
    // The default of -1 tells a missing or non-numeric key from a real count.
    EXPECT_EQ(missed[QLatin1String("notBoxed")].toInt(-1), 1);
    EXPECT_EQ(missed[QLatin1String("boxedButUnknown")].toInt(-1), 2);
    EXPECT_EQ(missed[QLatin1String("wrongClass")].toInt(-1), 2);
    const QJsonObject wrong = summary[QLatin1String("falseLabels")].toObject();
    EXPECT_EQ(wrong[QLatin1String("background")].toInt(-1), 3);
    EXPECT_EQ(wrong[QLatin1String("duplicate")].toInt(-1), 1);
    EXPECT_EQ(wrong[QLatin1String("wrongClass")].toInt(-1), 2);
    EXPECT_TRUE(summary[QLatin1String("overall")].isObject());
}

// ---- Truth readers -------------------------------------------------------------

// One 200 x 100 picture "scene.png" with a circle and a square, written by each
// labelling format.
const std::vector<std::pair<std::string, cv::Rect2d>> kSceneObjects = {
    {"Circle", cv::Rect2d(20, 10, 40, 30)}, {"Square", cv::Rect2d(100, 50, 60, 40)}};
const cv::Size kSceneSize(200, 100);

class TruthFiles : public ::testing::Test {
protected:
    // Tests name their files relative to the temporary folder, which is removed together with the
    // fixture.
    std::string path(const std::string& name) const {
        return (fs::path(dir.path().toStdString()) / name).string();
    }
    void write(const std::string& name, const std::string& text) const {
        // Creates the folder part of the name first, so a test can write "yolo/classes.txt"
        // straight away.
        fs::create_directories(fs::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
    }
    // Centre and size as fractions of 200 x 100: the square has its centre at (100 + 30) / 200 =
    // 0.65 and (50 + 20) / 100 = 0.7. The lines end in CR LF, which the reader has to cope with.
    static const char* yoloLines() {
        return "0 0.2 0.25 0.2 0.3\r\n"
               "1 0.65 0.7 0.3 0.4\r\n";
    }
    // The names file lists no Unknown, so class 0 is Circle here. The readers hand on names rather
    // than numbers, which keeps the three formats comparable.
    void writeYolo(const std::string& folder) const {
        write(folder + "/classes.txt", "Circle\nSquare\n");
        write(folder + "/scene.txt", yoloLines());
    }
    // The image id 7 is not its position in the list, so the annotations find their picture only
    // through the id.
    void writeCoco(const std::string& file) const {
        write(file, R"({"images": [{"id": 7, "file_name": "pics/scene.png", "width": 200,
                                    "height": 100}],
                        "categories": [{"id": 1, "name": "Circle"}, {"id": 2, "name": "Square"}],
                        "annotations": [
                          {"id": 1, "image_id": 7, "category_id": 1, "bbox": [20, 10, 40, 30]},
                          {"id": 2, "image_id": 7, "category_id": 2, "bbox": [100, 50, 60, 40]}]})");
    }
    // VOC corners count from 1 and include the last pixel: xmin 21 and xmax 60 mean x = 20 and
    // width 40. The square's part has a box of its own placed before the object's; it must not be
    // taken for the object's box.
    void writeVoc(const std::string& folder) const {
        write(folder + "/scene.xml", R"(<annotation>
  <folder>pics</folder><filename>scene.png</filename>
  <size><width>200</width><height>100</height><depth>3</depth></size>
  <object><name>Circle</name><difficult>0</difficult>
    <bndbox><xmin>21</xmin><ymin>11</ymin><xmax>60</xmax><ymax>40</ymax></bndbox></object>
  <object><name>Square</name>
    <part><name>corner</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>2</xmax><ymax>2</ymax></bndbox></part>
    <bndbox><xmin>101</xmin><ymin>51</ymin><xmax>160</xmax><ymax>90</ymax></bndbox></object>
</annotation>)");
    }

    // The objects of the entry the truth gives the picture, in frame pixels.
    static void expectScene(const GroundTruth& truth) {
        // The folder asked for is not the one in the files, and the YOLO entry has no image
        // extension at all, so the picture has to be found by its bare name.
        const TruthLookup lookup = lookUpTruth(truth, {"/elsewhere/scene.png"});
        ASSERT_EQ(lookup.imageEntry.size(), 1u);
        // An input without an entry gets -1, which the cast below would turn into a huge index.
        ASSERT_GE(lookup.imageEntry[0], 0) << formatName(truth.format);
        const TruthImage& image = truth.images[static_cast<std::size_t>(lookup.imageEntry[0])];
        ASSERT_EQ(image.objects.size(), kSceneObjects.size()) << formatName(truth.format);
        for (std::size_t k = 0; k < kSceneObjects.size(); ++k) {
            EXPECT_EQ(image.objects[k].className, kSceneObjects[k].first);
            const cv::Rect2d box = frameBox(image, image.objects[k], kSceneSize, 1.0);
            const cv::Rect2d& want = kSceneObjects[k].second;
            EXPECT_NEAR(box.x, want.x, 1e-9) << formatName(truth.format) << " " << k;
            EXPECT_NEAR(box.y, want.y, 1e-9) << formatName(truth.format) << " " << k;
            EXPECT_NEAR(box.width, want.width, 1e-9) << formatName(truth.format) << " " << k;
            EXPECT_NEAR(box.height, want.height, 1e-9) << formatName(truth.format) << " " << k;
        }
    }

    QTemporaryDir dir;
};

TEST_F(TruthFiles, TheThreeFormatsGiveTheSameObjects) {
    writeYolo("yolo");
    writeCoco("coco.json");
    writeVoc("voc");
    // The format is not passed in: the reader works it out from the path, be it a folder of text
    // files, a JSON file or a folder of XML files.
    const GroundTruth yolo = readGroundTruth(path("yolo"));
    const GroundTruth coco = readGroundTruth(path("coco.json"));
    const GroundTruth voc = readGroundTruth(path("voc"));
    EXPECT_EQ(yolo.format, TruthFormat::Yolo);
    EXPECT_EQ(coco.format, TruthFormat::Coco);
    EXPECT_EQ(voc.format, TruthFormat::Voc);
    expectScene(yolo);
    expectScene(coco);
    expectScene(voc);
    // Pre-labels carry a score in a sixth column.
    write("scored/classes.txt", "Circle\nSquare\n");
    write("scored/scene.txt", "0 0.2 0.25 0.2 0.3 0.91\n1 0.65 0.7 0.3 0.4 0.5\n");
    expectScene(readGroundTruth(path("scored")));

    // Pixel boxes shrink with a frame shrunk to the width limit; fractions follow
    // the frame's size.
    const cv::Rect2d half = frameBox(coco.images[0], coco.images[0].objects[1], {100, 50}, 0.5);
    EXPECT_EQ(half, cv::Rect2d(50, 25, 30, 20));
    // For YOLO the halved frame size does all the scaling: 0.3 x 100 = 30 wide around a centre of
    // 0.65 x 100 = 65, so x = 50. Applying the factor as well would halve the box twice.
    const cv::Rect2d halfYolo = frameBox(yolo.images[0], yolo.images[0].objects[1], {100, 50}, 0.5);
    EXPECT_NEAR(halfYolo.x, 50, 1e-9);
    EXPECT_NEAR(halfYolo.width, 30, 1e-9);
}

TEST_F(TruthFiles, YoloNamesComeFromObjNamesOrDataYaml) {
    // The blank line at the end must not become a third class.
    write("a/obj.names", "Circle\r\nSquare\r\n\r\n");
    write("a/scene.txt", yoloLines());
    expectScene(readYoloTruth(path("a")));
    write("b/data.yaml",
          "path: ../datasets\ntrain: images/train\nnc: 2\nnames:\n  0: Circle\n  1: Square\n");
    write("b/scene.txt", yoloLines());
    expectScene(readYoloTruth(path("b")));

    struct YamlCase {
        const char* text;
        std::vector<std::string> names;
    };
    // The names may be an inline list, also one broken over two lines, an inline map, a block list
    // with or without indentation, or a block map. Map entries are placed by their number and not
    // by their order, so "1: Square" before "0: Circle" still gives Circle first. A # starts a
    // comment outside quotes and is part of the name inside them.
    const std::vector<YamlCase> cases = {
        {"nc: 2\nnames: [Circle, Square]\n", {"Circle", "Square"}},
        {"names: ['Circle', \"Square\"]  # two shapes\n", {"Circle", "Square"}},
        {"names: [Circle,\n        Square]\n", {"Circle", "Square"}},
        {"names: {0: Circle, 1: Square}\n", {"Circle", "Square"}},
        {"names:\n  - Circle\n  - 'Square # 2'\nnc: 2\n", {"Circle", "Square # 2"}},
        {"names:\n  # the shapes\n  1: Square\n  0: Circle\ntrain: x\n", {"Circle", "Square"}},
        {"names:\n- Circle\n- Square\n", {"Circle", "Square"}},
    };
    for (const YamlCase& c : cases)
        EXPECT_EQ(parseYamlNames(c.text, "data.yaml"), c.names) << c.text;
    // Number 1 is missing between 0 and 2: a gap is refused, since a label of class 1 would have
    // no name.
    EXPECT_THROW(parseYamlNames("names:\n  0: Circle\n  2: Star\n", "data.yaml"),
                 std::runtime_error);
    EXPECT_THROW(parseYamlNames("nc: 2\n", "data.yaml"), std::runtime_error);
}

TEST_F(TruthFiles, MovieFramesAreFoundByNumber) {
    write("yolo/classes.txt", "Circle\n");
    write("yolo/frame_000001.txt", "0 0.5 0.5 0.2 0.2\n");
    write("yolo/frame_000012.txt", "");  // a frame with nothing in it is still covered
    write("yolo/notes.txt", "");         // no digits: no frame
    const TruthLookup yolo = lookUpTruth(readGroundTruth(path("yolo")), {""});
    // The map leads from the frame number to the position in the truth's images: frame 1 is entry
    // 0, frame 12 entry 1.
    EXPECT_EQ(yolo.frameEntry, (std::map<int, int>{{1, 0}, {12, 1}}));
    EXPECT_EQ(yolo.imageEntry, std::vector<int>{-1});

    // COCO's frame field wins over the name's digits; an image input takes its own entry first.
    write("coco.json", R"({"images": [{"id": 1, "file_name": "clip_0003.jpg"},
                                      {"id": 2, "file_name": "clip_0004.jpg", "frame": 9},
                                      {"id": 3, "file_name": "still_0005.png"}],
                           "annotations": [], "categories": []})");
    const TruthLookup coco =
        lookUpTruth(readGroundTruth(path("coco.json")), {"", "still_0005.png"});
    // Entry 0 is frame 3 by its name, entry 1 is frame 9 although its name says 4. The still
    // picture belongs to the second input, so it does not turn up as frame 5.
    EXPECT_EQ(coco.frameEntry, (std::map<int, int>{{3, 0}, {9, 1}}));
    EXPECT_EQ(coco.imageEntry, (std::vector<int>{-1, 2}));

    write("twice/classes.txt", "Circle\n");
    write("twice/a_7.txt", "");
    write("twice/b_007.txt", "");
    // 7 and 007 are the same frame number; with two entries for one frame the lookup refuses to
    // pick one.
    EXPECT_THROW(lookUpTruth(readGroundTruth(path("twice")), {""}), std::runtime_error);
}

TEST_F(TruthFiles, ClassNamesOutsideTheDataSetAreListedTogether) {
    write("voc/one.xml",
          "<annotation><filename>one.png</filename>"
          "<object><name>Owl</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>5</xmax>"
          "<ymax>5</ymax></bndbox></object>"
          "<object><name>Circle</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>5</xmax>"
          "<ymax>5</ymax></bndbox></object>"
          "<object><name>Hexagon</name><bndbox><xmin>1</xmin><ymin>1</ymin><xmax>5</xmax>"
          "<ymax>5</ymax></bndbox></object></annotation>");
    const GroundTruth truth = readGroundTruth(path("voc"));
    try {
        // The call has to throw; reaching the next line means the unknown names got through.
        truthClassNumbers(truth, {"Unknown", "Circle", "Square"}, "SAMPLE");
        FAIL() << "unknown names were accepted";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        // Both names appear in one message and in alphabetical order, although Owl comes first in
        // the file.
        EXPECT_NE(message.find("'Hexagon', 'Owl'"), std::string::npos) << message;
        EXPECT_NE(message.find("SAMPLE"), std::string::npos) << message;
    }
    const auto numbers = truthClassNumbers(truth, {"Unknown", "Circle", "Owl", "Hexagon"}, "x");
    // One list per image, in the order of its objects: Owl is 2, Circle 1 and Hexagon 3 in the
    // names given here.
    EXPECT_EQ(numbers, (std::vector<std::vector<int>>{{2, 1, 3}}));
}

TEST_F(TruthFiles, BrokenFilesNameTheFileAndLine) {
    struct BrokenCase {
        std::string file;
        std::string text;
        std::string message;
    };
    const std::vector<BrokenCase> cases = {
        {"y1/scene.txt", "0 0.5 0.5 0.2\n", "scene.txt' line 1"},
        {"y2/scene.txt", "\n3 0.5 0.5 0.2 0.2\n", "line 2: class 3 has no name"},
        {"y3/scene.txt", "0 0.5 0.5 0.2 0.2 0.9 1\n", "scene.txt' line 1: not a line"},
        {"c.json", "{\"images\": [", "is not JSON"},
        {"d.json",
         "{\"images\": [{\"id\": 1, \"file_name\": \"a.png\"}], \"categories\": [],"
         " \"annotations\": [{\"image_id\": 1, \"category_id\": 4, \"bbox\": [0,0,1,1]}]}",
         "category id '4'"},
        {"v/scene.xml", "<annotation><object><name>Circle</name></object></annotation>",
         "has no <bndbox>"},
    };
    for (const BrokenCase& c : cases) {
        write(c.file, c.text);
        const std::string folder = fs::path(c.file).parent_path().string();
        // The YOLO cases get a names file, so that the label line is the one thing wrong with
        // them.
        if (folder == "y1" || folder == "y2" || folder == "y3")
            write(folder + "/classes.txt", "Circle\n");
        try {
            // A bare file name has an empty parent folder; such a JSON case is read as a file, the
            // others by their folder.
            readGroundTruth(path(folder.empty() ? c.file : folder));
            ADD_FAILURE() << c.file << " was accepted";
        } catch (const std::runtime_error& e) {
            // Only a part of the message is compared, as the full path holds the changing name of
            // the temporary folder. An exception of a type other than runtime_error is not caught
            // here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
