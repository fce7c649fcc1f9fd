#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "common/LearnSupport.h"
#include "common/TestSupport.h"
#include "recog/ClassMap.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"
#include "recog/ScoreTable.h"
#include "recog/TBackGroundImage.h"
#include "settings/MorvaneDef.h"
#include "settings/OutputLimits.h"

namespace fs = std::filesystem;

namespace {

// Learned fingerprint of class no whose first `setCells` cells (row-major) were set in
// every example and the others clear: a candidate set everywhere scores exactly
// setCells / 16384 against it.
void learnClass(int no, int setCells) {
    MRVN::TLearnedLock learned;
    MN& entry = learned->Tessolve[no];
    entry.init();
    entry.SetClass(no);
    for (int k = 0; k < MN::kCells; ++k)
        entry.set_sp(k / MN::kSize, k % MN::kSize,
                     k < setCells ? std::complex<int>(1, 0) : std::complex<int>(0, 1));
    entry.norm();
}

MRVN::typLearnDataSet dataSetOf(int classes, double minimum) {
    MRVN::typLearnDataSet d;
    d.minimumProbability = minimum;
    d.classes.resize(static_cast<std::size_t>(classes));
    for (int k = 0; k < classes; ++k)
        d.classes[static_cast<std::size_t>(k)].name = "c" + std::to_string(k);
    return d;
}

// A valid candidate whose mask is set everywhere.
TContour solidCandidate() {
    TContour c;
    c.valid = true;
    c.rect = cv::Rect(0, 0, 12, 9);
    c.binImage = cv::Mat(9, 12, CV_8UC1, cv::Scalar(255));
    return c;
}

// Whether line is a time stamp "yyyy/mm/dd hh:nn:ss:zzz" followed by rest.
bool stampedLine(const std::string& line, const std::string& rest) {
    const std::string shape = "dddd/dd/dd dd:dd:dd:ddd";
    if (line.size() != shape.size() + rest.size()) return false;
    for (std::size_t k = 0; k < shape.size(); ++k) {
        const bool digit = line[k] >= '0' && line[k] <= '9';
        if (shape[k] == 'd' ? !digit : line[k] != shape[k]) return false;
    }
    return line.compare(shape.size(), std::string::npos, rest) == 0;
}

// The text cut after every LF.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end + 1 - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

struct MinimumCase {
    int setCells;  // best score = setCells / 16384
    double minimum;
    int expectedClass;
};

class MinimumScoreTest : public ::testing::TestWithParam<MinimumCase> {};

TEST_P(MinimumScoreTest, BestClassOnlyFromTheMinimumOn) {
    const MinimumCase c = GetParam();
    learnClass(0, 0);
    learnClass(1, c.setCells);
    learnClass(2, c.setCells / 2);
    MRVN::typLearnDataSet dataSet = dataSetOf(3, c.minimum);
    ASSERT_TRUE(MRVN::MakeSPClassMap(dataSet));

    std::map<int, TContour> candidates{{4, solidCandidate()}};
    TBackGroundImage labeller;
    ASSERT_TRUE(labeller.SetDetectionClass(dataSet, candidates));
    EXPECT_EQ(candidates[4].classNo, c.expectedClass);
    EXPECT_EQ(candidates[4].score, c.setCells / 16384.0);
    // The runner-up is the best class other than the one given (class 0 included).
    const int runnerUp = c.expectedClass == 1 ? 2 : 1;
    EXPECT_EQ(candidates[4].runnerUpClass, runnerUp);
    EXPECT_EQ(candidates[4].runnerUpScore, (runnerUp == 1 ? c.setCells : c.setCells / 2) / 16384.0);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, MinimumScoreTest,
    ::testing::Values(MinimumCase{9830, 9830 / 16384.0, 1},  // best score equals the minimum
                      MinimumCase{9831, 0.6, 1},             // 0.60003 >= 0.6
                      MinimumCase{9830, 0.6, 0},             // 0.59998 < 0.6
                      MinimumCase{9829, 0.6, 0},             // 0.59991, about 0.5999
                      MinimumCase{16384, 1.0, 1},            // a perfect match reaches 1.0
                      MinimumCase{0, 0.0, 2}));  // all score 0.0: the highest class wins

TEST(Classification, TieGoesToTheHigherClassNumber) {
    learnClass(0, 100);
    learnClass(1, 13107);
    learnClass(2, 5000);
    learnClass(3, 13107);
    MRVN::typLearnDataSet dataSet = dataSetOf(4, 0.5);
    MRVN::MakeSPClassMap(dataSet);
    std::map<int, TContour> candidates{{0, solidCandidate()}};
    TBackGroundImage().SetDetectionClass(dataSet, candidates);
    EXPECT_EQ(candidates[0].classNo, 3);
    EXPECT_EQ(candidates[0].score, 13107 / 16384.0);
    EXPECT_EQ(candidates[0].runnerUpClass, 1);
    EXPECT_EQ(candidates[0].runnerUpScore, 13107 / 16384.0);
}

TEST(Classification, OnlyValidUnlabelledCandidatesAreScored) {
    learnClass(0, 0);
    learnClass(1, 16384);
    MRVN::typLearnDataSet dataSet = dataSetOf(2, 0.6);
    MRVN::MakeSPClassMap(dataSet);

    std::map<int, TContour> candidates;
    candidates[0] = solidCandidate();
    candidates[0].valid = false;
    candidates[0].score = -1.0;
    candidates[1] = solidCandidate();
    candidates[1].classNo = 2;
    candidates[1].score = 0.33;
    candidates[2] = solidCandidate();
    candidates[3] = solidCandidate();
    candidates[3].valid = false;
    candidates[3].binImage.release();  // never looked at

    TBackGroundImage labeller;
    ASSERT_TRUE(labeller.SetDetectionClass(dataSet, candidates));
    EXPECT_EQ(candidates[0].classNo, 0);
    EXPECT_EQ(candidates[0].score, -1.0);
    EXPECT_EQ(candidates[1].classNo, 2);
    EXPECT_EQ(candidates[1].score, 0.33);
    EXPECT_EQ(candidates[2].classNo, 1);
    EXPECT_EQ(candidates[2].score, 1.0);
    EXPECT_EQ(candidates[3].classNo, 0);
    EXPECT_EQ(candidates[3].score, 0.0);

    // A valid candidate without a mask cannot be fingerprinted: the ones before it are
    // labelled, the ones after it are left as they were.
    std::map<int, TContour> broken{{0, solidCandidate()}, {1, solidCandidate()},
                                   {2, solidCandidate()}};
    broken[1].binImage.release();
    EXPECT_THROW(labeller.SetDetectionClass(dataSet, broken), cv::Exception);
    EXPECT_EQ(broken[0].classNo, 1);
    EXPECT_EQ(broken[0].score, 1.0);
    EXPECT_EQ(broken[2].classNo, 0);
    EXPECT_EQ(broken[2].score, 0.0);
}

TEST(Classification, SmallerDataSetAfterALargerOneUsesOnlyItsClasses) {
    for (int k = 0; k < 5; ++k) learnClass(k, 1000 * (k + 1));
    MRVN::typLearnDataSet five = dataSetOf(5, 0.0);
    MRVN::MakeSPClassMap(five);
    std::map<int, TContour> first{{0, solidCandidate()}};
    TBackGroundImage labeller;
    labeller.SetDetectionClass(five, first);
    EXPECT_EQ(first[0].classNo, 4);

    MRVN::typLearnDataSet three = dataSetOf(3, 0.0);
    MRVN::MakeSPClassMap(three);
    ASSERT_EQ(MRVN::TLearnedLock()->mh.size(), 3u);
    std::map<int, TContour> second{{0, solidCandidate()}, {1, solidCandidate()}};
    labeller.SetDetectionClass(three, second);
    EXPECT_EQ(second[0].classNo, 2);
    EXPECT_EQ(second[1].classNo, 2);
    EXPECT_EQ(second[0].score, 3000 / 16384.0);
}

TEST(Classification, ClassMapPointsIntoTheLearnedFingerprints) {
    MRVN::TLearnedLock()->Tessolve.erase(42);  // never referenced by a class map of this program
    MRVN::typLearnDataSet many = dataSetOf(43, 0.6);
    ASSERT_TRUE(MRVN::MakeSPClassMap(many));
    {
        MRVN::TLearnedLock learned;
        ASSERT_EQ(learned->mh.size(), 43u);
        for (int k = 0; k < 43; ++k)
            EXPECT_EQ(learned->mh[static_cast<std::size_t>(k)], &learned->Tessolve.at(k));
        // Created empty: scores 0.0 but names its class.
        EXPECT_EQ(learned->mh[42]->GetClass(), 42);
    }

    MRVN::typLearnDataSet none = dataSetOf(0, 0.6);
    MRVN::MakeSPClassMap(none);
    EXPECT_TRUE(MRVN::TLearnedLock()->mh.empty());
    std::map<int, TContour> candidates{{0, solidCandidate()}};
    candidates[0].score = 0.7;
    TBackGroundImage().SetDetectionClass(none, candidates);
    EXPECT_EQ(candidates[0].classNo, 0);
    EXPECT_EQ(candidates[0].score, 0.0);
}

// The plain sum over the cells in row-major order: the squared unit-grid component that
// matches the candidate's cell, times 1 / 16384.
double sequentialScore(const MN& learned, MN& candidate) {
    double sum = 0.0;
    for (int i = 0; i < MN::kSize; ++i)
        for (int j = 0; j < MN::kSize; ++j) {
            const std::complex<double> unit = *learned.getNp(i, j);
            const double v = candidate.getMc(i, j)->real() == 1 ? unit.real() : unit.imag();
            sum += v * v;
        }
    return sum * 0.00006103515625;
}

TEST(Classification, FastScoresStayWithinOneTrillionthOfThePlainSum) {
    // Ten classes learned from random blobs (so the unit grid holds irrational values),
    // scored against candidates of random sizes and shapes, one frame at a time.
    cv::RNG rng(77);
    const auto blob = [&rng](int w, int h) {
        cv::Mat m = cv::Mat::zeros(h, w, CV_8UC1);
        for (int k = 0; k < 4; ++k)
            cv::ellipse(m, {rng.uniform(0, w), rng.uniform(0, h)},
                        {rng.uniform(2, w / 2 + 3), rng.uniform(2, h / 2 + 3)},
                        rng.uniform(0.0, 180.0), 0, 360, 255, cv::FILLED);
        return m;
    };
    MRVN::typLearnDataSet dataSet = dataSetOf(10, 0.0);
    for (int c = 0; c < 10; ++c) {
        std::vector<cv::Mat> examples;
        for (int e = 0; e < 7; ++e) examples.push_back(blob(rng.uniform(20, 200), rng.uniform(20, 200)));
        testsupport::TeachClass(c, examples);
    }
    MRVN::MakeSPClassMap(dataSet);

    TBackGroundImage labeller;
    for (int frame = 0; frame < 3; ++frame) {
        std::map<int, TContour> candidates;
        for (int slot = 0; slot < 12; ++slot) {
            TContour& c = candidates[slot];
            c.valid = true;
            c.binImage = blob(rng.uniform(3, 300), rng.uniform(3, 300));
            c.rect = cv::Rect(0, 0, c.binImage.cols, c.binImage.rows);
        }
        labeller.SetDetectionClass(dataSet, candidates);
        for (auto& [slot, c] : candidates) {
            MN fp;
            fp.SetFormMat(c.binImage);
            double best = -1.0;
            MRVN::TLearnedLock lock;
            for (MN* learned : lock->mh) {
                const double plain = sequentialScore(*learned, fp);
                EXPECT_NEAR(learned->GetMatchRatio(fp), plain, 1e-12);
                best = std::max(best, plain);
            }
            EXPECT_NEAR(c.score, best, 1e-12) << "frame " << frame << " slot " << slot;
        }
    }
}

TEST(Classification, EveryScoringKernelGivesTheSameSumsBitForBit) {
    // The processor picks the widest kernel it can run; the others must not differ, so
    // that a machine with another vector unit labels exactly alike.
    cv::RNG rng(5);
    constexpr int n = 2048;
    std::vector<uchar> cells(n);
    std::vector<double> set(n), clear(n);
    for (int k = 0; k < n; ++k) {
        const int pick = rng.uniform(0, 4);
        cells[static_cast<size_t>(k)] = pick == 0 ? 0 : pick == 1 ? 1 : pick == 2 ? 128 : 255;
        set[static_cast<size_t>(k)] = rng.uniform(0.0, 1.0) / 3.0;
        clear[static_cast<size_t>(k)] = rng.uniform(0.0, 1.0) / 7.0;
    }
    // Groups in an uneven order, some twice; rows with any mix of set, clear and
    // neither (the two masks never share a bit).
    std::vector<std::uint16_t> groups;
    for (int j = 0; j < 77; ++j) groups.push_back(static_cast<std::uint16_t>(rng.uniform(0, n / 16)));
    constexpr int rows = n / 8;
    std::vector<uchar> clearRows(rows), setRows(rows);
    for (int r = 0; r < rows; ++r) {
        const auto a = static_cast<uchar>(rng.uniform(0, 256));
        const auto b = static_cast<uchar>(rng.uniform(0, 256));
        setRows[static_cast<size_t>(r)] = a;
        clearRows[static_cast<size_t>(r)] = static_cast<uchar>(b & ~a);
    }

    const auto kernels = MRVN::ScoreKernels();
    ASSERT_STREQ(kernels.back().name, "plain");
    std::vector<double> expected(16, 0.25), expectedUniform(8, 0.5);
    kernels.back().addGroups(cells.data(), set.data(), clear.data(), groups.data(),
                             static_cast<int>(groups.size()), expected.data());
    kernels.back().addUniform(clear.data(), set.data(), clearRows.data(), setRows.data(), rows,
                              expectedUniform.data());
    for (const auto& kernel : kernels) {
        std::vector<double> lanes(16, 0.25), uniformLanes(8, 0.5);
        kernel.addGroups(cells.data(), set.data(), clear.data(), groups.data(),
                         static_cast<int>(groups.size()), lanes.data());
        kernel.addUniform(clear.data(), set.data(), clearRows.data(), setRows.data(), rows,
                          uniformLanes.data());
        EXPECT_EQ(lanes, expected) << kernel.name;
        EXPECT_EQ(uniformLanes, expectedUniform) << kernel.name;
    }
}

TEST(Classification, LearnedFromAnImageMatchesTheSameShapeAtAnotherSize) {
    // A real mask: a ring. The class learned from it recognises the ring drawn at a
    // different size and rejects a filled disc.
    auto ring = [](int size) {
        cv::Mat m = cv::Mat::zeros(size, size, CV_8UC1);
        cv::circle(m, {size / 2, size / 2}, size * 2 / 5, 255, std::max(2, size / 8));
        return m;
    };
    testsupport::TeachClass(1, {ring(128)});
    learnClass(0, 0);

    MRVN::typLearnDataSet dataSet = dataSetOf(2, 0.9);
    MRVN::MakeSPClassMap(dataSet);
    std::map<int, TContour> candidates;
    candidates[0] = solidCandidate();
    candidates[0].binImage = ring(64);
    candidates[1] = solidCandidate();
    candidates[1].binImage = cv::Mat::zeros(64, 64, CV_8UC1);
    cv::circle(candidates[1].binImage, {32, 32}, 26, 255, cv::FILLED);
    TBackGroundImage().SetDetectionClass(dataSet, candidates);
    EXPECT_EQ(candidates[0].classNo, 1);
    EXPECT_GT(candidates[0].score, 0.9);
    EXPECT_EQ(candidates[1].classNo, 0);
}

class DetectionLogTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        logPath = fs::path(workDir()) / "mrvn.log";
        useLog(true, logPath.string());
        dataSet = dataSetOf(3, 0.6);
        dataSet.classes[0].name = "background";
        dataSet.classes[2].name = "cat";
    }
    void useLog(bool on, const std::string& path) {
        MRVN::typOutputSetting out;
        out.useLogFile = on;
        out.logFileName = path;
        MRVN::saveOutputSetting(out);
        ASSERT_TRUE(log.SetOutputSetting());
        ASSERT_TRUE(log.SetInputSetting());
    }
    static TContour labelled(cv::Rect rect, int classNo) {
        TContour c;
        c.valid = classNo != 0;
        c.classNo = classNo;
        c.rect = rect;
        return c;
    }

    fs::path logPath;
    MRVN::typLearnDataSet dataSet;
    TBackGroundImage log;
};

TEST_F(DetectionLogTest, OneLinePerCandidateInSlotOrder) {
    std::map<int, TContour> candidates;
    candidates[9] = labelled({1, 2, 3, 4}, 0);
    candidates[3] = labelled({10, 20, 5, 3}, 2);
    candidates[100] = labelled({0, 0, 0, 0}, 1);
    ASSERT_TRUE(log.AppendLog(7, dataSet, candidates));

    const std::string text = readAll(logPath);
    const std::vector<std::string> lines = linesOf(text);
    ASSERT_EQ(lines.size(), 3u) << text;
    EXPECT_TRUE(stampedLine(lines[0], ",7,0,2,cat,10,20,15,23\r\n")) << lines[0];
    EXPECT_TRUE(stampedLine(lines[1], ",7,1,0,Unknown,1,2,4,6\r\n")) << lines[1];
    EXPECT_TRUE(stampedLine(lines[2], ",7,2,1,c1,0,0,0,0\r\n")) << lines[2];

    // The stamp is the local time of writing.
    const std::string today =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd")).toStdString();
    EXPECT_EQ(text.substr(0, 10), today);

    // A second frame and a second labeller (a new run) append to the same file.
    TBackGroundImage nextRun;
    nextRun.SetOutputSetting();
    std::map<int, TContour> more{{0, labelled({5, 5, 1, 1}, 0)}};
    ASSERT_TRUE(nextRun.AppendLog(8, dataSet, more));
    const std::string after = readAll(logPath);
    EXPECT_EQ(after.substr(0, text.size()), text);
    EXPECT_TRUE(stampedLine(after.substr(text.size()), ",8,0,0,Unknown,5,5,6,6\r\n"));
}

TEST_F(DetectionLogTest, LogOffWritesNothing) {
    useLog(false, logPath.string());
    std::map<int, TContour> candidates{{0, labelled({1, 1, 1, 1}, 1)}};
    EXPECT_TRUE(log.AppendLog(1, dataSet, candidates));
    EXPECT_FALSE(fs::exists(logPath));
}

TEST_F(DetectionLogTest, FrameWithoutCandidatesCreatesAnEmptyLog) {
    std::map<int, TContour> none;
    EXPECT_TRUE(log.AppendLog(1, dataSet, none));
    ASSERT_TRUE(fs::exists(logPath));
    EXPECT_EQ(fs::file_size(logPath), 0u);
}

TEST_F(DetectionLogTest, LogInAMissingFolderFails) {
    const fs::path missing = fs::path(workDir()) / "no-such-folder" / "mrvn.log";
    useLog(true, missing.string());
    std::map<int, TContour> candidates{{0, labelled({1, 1, 1, 1}, 1)}};
    EXPECT_FALSE(log.AppendLog(1, dataSet, candidates));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(DetectionLogTest, ClassNumberWithoutAClassEndsTheFrame) {
    for (int bad : {3, -1}) {
        fs::remove(logPath);
        std::map<int, TContour> candidates;
        candidates[0] = labelled({1, 1, 1, 1}, 1);
        candidates[1] = labelled({2, 2, 2, 2}, bad);
        candidates[2] = labelled({3, 3, 3, 3}, 2);
        EXPECT_FALSE(log.AppendLog(4, dataSet, candidates));
        const std::string text = readAll(logPath);
        EXPECT_NE(text.find(",4,0,1,c1,1,1,2,2\r\n"), std::string::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    }
}

// The log is moved aside by size: the current file keeps its name and its lines,
// the older ones are <log>.1 (newest) to <log>.N; a frame's lines are never split
// across two files, and while the lines fit into the kept files none is lost.
TEST_F(DetectionLogTest, LogIsMovedAsideBySize) {
    constexpr long long kMegabyte = 1024 * 1024;
    const struct Case {
        int limitMegabytes;
        int kept;
        int frames;
        int rotated;   // the files <log>.1 ... <log>.rotated there afterwards
        bool allKept;  // the lines fit into the files kept
    } cases[] = {
        {1, 3, 120, 2, true},   // about 2.4 MB in 1 MB files: three files, nothing lost
        {1, 2, 250, 2, false},  // about 5 MB, three files kept: the oldest lines are gone
        {0, 3, 120, 0, true},   // no limit: one file, as without rotation
        {1, 0, 120, 0, false},  // none kept: the log holds only the latest lines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limitMegabytes) + " MB, kept " +
                     std::to_string(c.kept));
        for (const auto& e : fs::directory_iterator(workDir())) fs::remove(e.path());
        MRVN::typOutputLimits limits;
        limits.logLimitMegabytes = c.limitMegabytes;
        limits.logKeptFiles = c.kept;
        ASSERT_TRUE(MRVN::saveOutputLimits(limits));
        TBackGroundImage run;
        ASSERT_TRUE(run.SetOutputSetting());

        // 400 candidates a frame, about 20 kB of lines; what follows each time stamp.
        std::vector<std::string> expected;
        std::vector<bool> frameStart;
        for (int frame = 1; frame <= c.frames; ++frame) {
            std::map<int, TContour> candidates;
            for (int slot = 0; slot < 400; ++slot) {
                const int classNo = slot % 3;
                const cv::Rect box(slot, frame, 5 + slot % 7, 3);
                candidates[slot] = labelled(box, classNo);
                expected.push_back("," + std::to_string(frame) + "," + std::to_string(slot) + "," +
                                   std::to_string(classNo) + "," +
                                   (classNo == 0 ? "Unknown" : dataSet.classes[classNo].name) +
                                   "," + std::to_string(box.x) + "," + std::to_string(box.y) +
                                   "," + std::to_string(box.br().x) + "," +
                                   std::to_string(box.br().y) + "\r\n");
                frameStart.push_back(slot == 0);
            }
            ASSERT_TRUE(run.AppendLog(frame, dataSet, candidates));
        }

        // The files that exist, oldest first, and nothing else.
        std::vector<fs::path> files;
        for (int k = c.rotated; k >= 1; --k) files.push_back(logPath.string() + "." + std::to_string(k));
        files.push_back(logPath);
        std::vector<std::string> names, present;
        for (const fs::path& file : files) names.push_back(file.filename());
        for (const auto& e : fs::directory_iterator(workDir())) present.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::sort(present.begin(), present.end());
        ASSERT_EQ(present, names);

        // Every file is whole lines of whole frames, within the limit.
        std::vector<std::string> lines;
        std::vector<std::size_t> fileStarts;
        for (const fs::path& file : files) {
            const std::string text = readAll(file);
            if (c.limitMegabytes > 0) {
                EXPECT_LE(static_cast<long long>(text.size()), c.limitMegabytes * kMegabyte) << file;
            }
            const std::vector<std::string> own = linesOf(text);
            ASSERT_FALSE(own.empty()) << file;
            fileStarts.push_back(lines.size());
            lines.insert(lines.end(), own.begin(), own.end());
        }
        // Together they are the latest lines written, in order; each file begins
        // with the first line of a frame.
        ASSERT_LE(lines.size(), expected.size());
        if (c.allKept) {
            EXPECT_EQ(lines.size(), expected.size());
        }
        EXPECT_GT(lines.size(), 0u);
        const std::size_t from = expected.size() - lines.size();
        for (std::size_t i = 0; i < lines.size(); ++i)
            ASSERT_TRUE(stampedLine(lines[i], expected[from + i])) << i << ": " << lines[i];
        for (const std::size_t start : fileStarts) EXPECT_TRUE(frameStart[from + start]) << start;
    }
}
