/*
 * Exercises the building, loading and refusing of a class's learned data on a temporary data set
 * with two class folders. The tests put example images or a hand-made .mrvn file into a folder,
 * call LoadClassLearnData or LoadLearnedData, and then compare the return value, the report, the
 * file's text and the fingerprint held for that class. That fingerprint lives in Tessolve, reached
 * through TLearnedLock, and it outlasts a single load. Tests that must prove a load filled it
 * therefore call init() on the entry first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF as it stands in the file, which the byte-for-byte comparisons need. A
// file that cannot be opened yields an empty string, not an error.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is a temporary, so it is flushed and closed at the
// end of the statement and the next load sees the whole text.
void writeAll(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A 60 x 40 example: a dark square (grey 1, which the binarization clears) and a
// lighter bar (grey 200, set).
cv::Mat exampleImage(int shift = 0) {
    // Mat takes rows before columns, so this is 40 high and 60 wide, while the Rects below are x,
    // y, width, height.
    cv::Mat m = cv::Mat::zeros(40, 60, CV_8UC1);
    cv::rectangle(m, cv::Rect(5, 5, 20, 20), 1, cv::FILLED);
    // The bar covers columns 30 + shift to 39 + shift. The tests shift it by 10 at most, which
    // ends at column 49, still inside the picture.
    cv::rectangle(m, cv::Rect(30 + shift, 2, 10, 30), 200, cv::FILLED);
    return m;
}

// The fingerprint the build makes of an image file.
MN fingerprintOfFile(const fs::path& path) {
    cv::Mat grey = cv::imread(path.string(), cv::IMREAD_GRAYSCALE);
    // The comparison is strict: a grey of 1 is not above 1.0 and becomes 0, while 200 becomes 255.
    // With a threshold of 0 the dark square would be set as well and the expected fingerprints
    // would differ.
    cv::threshold(grey, grey, 1.0, 255.0, cv::THRESH_BINARY);
    MN fp;
    fp.SetFormMat(grey);
    return fp;
}

// Records the calls the build makes on the progress window.
class RecordingProgress : public TLearnProgress {
public:
    void BeginBuild() override { events.push_back("begin"); }
    // Joining the three texts with bars lets one string comparison check both their wording and
    // the order of the arguments.
    void ShowClass(const std::string& m1, const std::string& m2, const std::string& w) override {
        events.push_back("show|" + m1 + "|" + m2 + "|" + w);
    }
    void SetCount(const std::string& counter) override { events.push_back("count|" + counter); }
    void EndBuild() override { events.push_back("end"); }
    std::vector<std::string> events;
};

// Sets up the data set "fighters" with class 0 "Unknown" and class 1 "jas-39". Both folders exist
// but are empty, so each test decides what there is to learn from.
class LearnDataTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        root = fs::path(workDir()) / "fighters";
        dataSet.name = "fighters";
        dataSet.directory = root.string();
        dataSet.classes.resize(2);
        dataSet.classes[0].name = "Unknown";
        dataSet.classes[1].name = "jas-39";
        // The folders must exist before a test writes into them, since neither cv::imwrite nor
        // std::ofstream creates a directory.
        fs::create_directories(root / "Unknown");
        fs::create_directories(root / "jas-39");
    }
    fs::path folder(const std::string& cls) const { return root / cls; }
    // The file lies in the class's own folder and repeats its name, as in jas-39/jas-39.mrvn.
    fs::path learnFile(const std::string& cls) const { return root / cls / (cls + ".mrvn"); }

    // Builds class 1 from one PNG and returns the file's text.
    std::string buildGoodFile() {
        cv::imwrite((folder("jas-39") / "a.png").string(), exampleImage());
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be
        // used in a function that returns a string. Callers also rely on what is left behind:
        // a.png in the folder and class 1 learned in memory.
        EXPECT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
        return readAll(learnFile("jas-39"));
    }

    fs::path root;
    MRVN::typLearnDataSet dataSet;
};

}  // namespace

// Follows one BMP through the whole path: converted to a PNG beside it, learned from that PNG,
// written to the file, then loaded from the file alone.
TEST_F(LearnDataTest, BmpOnlyFolderIsConvertedLearnedAndCached) {
    cv::imwrite((folder("jas-39") / "a.bmp").string(), exampleImage());
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));

    ASSERT_TRUE(fs::exists(folder("jas-39") / "a.png"));
    EXPECT_TRUE(fs::exists(folder("jas-39") / "a.bmp"));
    // This lock lives until the end of the test, and more are taken below on the same thread, so
    // the test depends on TLearnedLock allowing that.
    MRVN::TLearnedLock learned;
    MN& entry = learned->Tessolve.at(1);
    EXPECT_EQ(entry.GetClass(), 1);
    MN expected = fingerprintOfFile(folder("jas-39") / "a.png");
    EXPECT_TRUE(entry == expected);
    EXPECT_EQ(entry.GetMatchRatio(expected), 1.0);

    // 16,384 lines "set,clear" with CR LF, row-major.
    const std::string text = readAll(learnFile("jas-39"));
    // The expected text is made from the fingerprint itself: real part (set), comma, imaginary
    // part (clear). Cell (i, j) stands on line i * 128 + j + 1, so swapping the loops would
    // transpose the data.
    std::string lines;
    for (int i = 0; i < MN::kSize; ++i)
        for (int j = 0; j < MN::kSize; ++j) {
            const auto cell = expected.get_sp(i, j);
            lines += std::to_string(cell.real()) + "," + std::to_string(cell.imag()) + "\r\n";
        }
    EXPECT_EQ(text, lines);

    // The second load reads the file: images that can no longer be read are not opened.
    writeAll(folder("jas-39") / "a.png", "not an image");
    writeAll(folder("jas-39") / "a.bmp", "not an image");
    // Emptying the entry shows that the fingerprint compared below came from the file and is not
    // left over from the build. With both images spoilt, a rebuild would have found no example and
    // failed.
    MRVN::TLearnedLock()->Tessolve.at(1).init();
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
    EXPECT_TRUE(MRVN::TLearnedLock()->Tessolve.at(1) == expected);
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetMatchRatio(expected), 1.0);
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetClass(), 1);
}

// A BMP whose PNG name is already taken by another picture must not cost either example. It is
// converted to x.bmp.png, and when that name is taken by a different picture too, it is skipped
// with a note.
TEST_F(LearnDataTest, BmpBesideADifferentPngIsKeptUnderANameOfItsOwn) {
    const cv::Mat other = cv::Mat::zeros(40, 60, CV_8UC1);
    cv::imwrite((folder("jas-39") / "x.png").string(), other);
    cv::imwrite((folder("jas-39") / "x.bmp").string(), exampleImage());
    const std::string png = readAll(folder("jas-39") / "x.png");
    MRVN::TLearnDataReport report;
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::Built);
    EXPECT_EQ(readAll(folder("jas-39") / "x.png"), png) << "an example was overwritten";
    // Read unchanged so that the stored pixels are compared. The comparison yields a mask that is
    // non-zero wherever two pixels differ, so a count of 0 means the same picture.
    cv::Mat kept = cv::imread((folder("jas-39") / "x.bmp.png").string(), cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(cv::countNonZero(kept != exampleImage()), 0);
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].file, "x.bmp");
    EXPECT_NE(report.notes[0].note.find("x.bmp.png"), std::string::npos);
    // Both pictures are examples.
    MN expected = fingerprintOfFile(folder("jas-39") / "x.png");
    expected += fingerprintOfFile(folder("jas-39") / "x.bmp.png");
    EXPECT_TRUE(MRVN::TLearnedLock()->Tessolve.at(1) == expected);

    // A rebuild finds the BMP's picture there and makes nothing more.
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, nullptr, &report));
    // The same report object held one note after the first build, so finding it empty also shows
    // that a load does not add to old notes.
    EXPECT_TRUE(report.notes.empty());
    // The four are x.png, x.bmp, x.bmp.png and the learned-data file.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder("jas-39")), fs::directory_iterator()), 4);

    // When both names hold other pictures, the BMP is skipped and said so.
    cv::imwrite((folder("jas-39") / "x.bmp").string(), exampleImage(9));
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, nullptr, &report));
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_NE(report.notes[0].note.find("skipped"), std::string::npos);
    EXPECT_EQ(readAll(folder("jas-39") / "x.png"), png);
}

TEST_F(LearnDataTest, ExamplesAreSummedCellByCell) {
    cv::imwrite((folder("jas-39") / "a.png").string(), exampleImage(0));
    cv::imwrite((folder("jas-39") / "b.png").string(), exampleImage(10));
    // The same picture as b.png: identical examples are not merged, each one counts.
    cv::imwrite((folder("jas-39") / "c.png").string(), exampleImage(10));
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
    MN expected;
    for (const char* f : {"a.png", "b.png", "c.png"})
        expected += fingerprintOfFile(folder("jas-39") / f);
    EXPECT_TRUE(MRVN::TLearnedLock()->Tessolve.at(1) == expected);
    // The top left corner is black in all three examples, so its cell was set 0 times and clear 3
    // times.
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).get_sp(0, 0), std::complex<int>(0, 3));
}

TEST_F(LearnDataTest, ShortFileFailsAndScoresZero) {
    const std::string good = buildGoodFile();
    // The text ends in CR LF, so searching back from size - 3 skips that last pair and finds the
    // one before; adding 2 keeps it. For "1,0\r\n0,1\r\n" (10 characters) the search starts at 7,
    // finds 3 and keeps the first 5, which is exactly one line less.
    std::string shortText = good.substr(0, good.rfind("\r\n", good.size() - 3) + 2);
    ASSERT_EQ(std::count(shortText.begin(), shortText.end(), '\n'), 16383);
    writeAll(learnFile("jas-39"), shortText);

    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
    // a.png is still there and would match fully had the class been rebuilt, so a score of 0 shows
    // that the 16,383 good lines count for nothing.
    MN candidate = fingerprintOfFile(folder("jas-39") / "a.png");
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetMatchRatio(candidate), 0.0);
    EXPECT_EQ(readAll(learnFile("jas-39")), shortText);  // not rebuilt
}

TEST_F(LearnDataTest, LineEndsAndExtraLines) {
    const std::string good = buildGoodFile();
    // A copy, because the entry itself is emptied in each round below.
    const MN expected = MRVN::TLearnedLock()->Tessolve.at(1);
    std::string lf;
    for (char ch : good)
        if (ch != '\r') lf += ch;
    const std::string withoutLastEnd = good.substr(0, good.size() - 2);

    // Three files that must load alike: line ends of LF only, surplus lines after the 16,384th,
    // even malformed ones, and a last line without its line end.
    for (const std::string& text : {lf, good + "5,5\r\ngarbage\r\n", withoutLastEnd}) {
        writeAll(learnFile("jas-39"), text);
        MRVN::TLearnedLock()->Tessolve.at(1).init();
        EXPECT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
        EXPECT_TRUE(MRVN::TLearnedLock()->Tessolve.at(1) == expected);
        EXPECT_EQ(*MRVN::TLearnedLock()->Tessolve.at(1).getNp(7, 9), *expected.getNp(7, 9));
    }
}

// One text for the fifth line, without its line end, and whether a file containing it must load.
struct LineCase {
    const char* line;
    bool loads;
};

// Adds the parameter through WithParamInterface, since the fixture it extends is already a test
// class and TestWithParam would bring in a second one.
class LearnDataLineTest : public LearnDataTest, public ::testing::WithParamInterface<LineCase> {
protected:
    void SetUp() override { LearnDataTest::SetUp(); }
};

TEST_P(LearnDataLineTest, FifthLineDecidesTheLoad) {
    const LineCase c = GetParam();
    std::string text;
    // k counts from 0, so k == 4 is the fifth line. The other lines are a valid "1,0", which
    // leaves the tested line as the only possible reason for a failure.
    for (int k = 0; k < MN::kCells; ++k) text += (k == 4 ? std::string(c.line) : "1,0") + "\r\n";
    writeAll(learnFile("jas-39"), text);
    // Created just before the load, so the captured lines are those of the load and a successful
    // one can be required to write none.
    DebugCapture debug;
    EXPECT_EQ(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false), c.loads);
    EXPECT_EQ(readAll(learnFile("jas-39")), text);
    if (!c.loads) {
        EXPECT_TRUE(debug.contains(learnFile("jas-39").string()));
        EXPECT_TRUE(debug.contains("line 5"));
        EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).get_sp(0, 3), std::complex<int>(1, 0));
        EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).get_sp(0, 4), std::complex<int>(0, 0));
    } else {
        EXPECT_TRUE(debug.lines().empty());
    }
}

// The refused lines cover missing numbers, a wrong separator, trailing text and values outside the
// int range. The long row of zeros has the harmless value 0 and is refused for its length alone.
// Accepted are a negative count, both ends of the int range, and blanks before a number.
INSTANTIATE_TEST_SUITE_P(
    Lines, LearnDataLineTest,
    ::testing::Values(LineCase{"abc", false}, LineCase{"", false}, LineCase{"1;2", false},
                      LineCase{"1,", false}, LineCase{",1", false}, LineCase{"1,2x", false},
                      LineCase{"1,2,3", false}, LineCase{"99999999999,0", false},
                      LineCase{"0,-99999999999", false},
                      LineCase{"1,0000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "000000000000000000000000000000000000000000000000000000000000000000"
                               "0000000000000000000000000000000000000000000000000000000000000000",
                               false},
                      LineCase{"-3,4", true}, LineCase{"2147483647,2147483647", true},
                      LineCase{"-2147483648,0", true}, LineCase{" 7, 8", true}));

TEST_F(LearnDataTest, RebuildWithoutPngKeepsTheOldFile) {
    const std::string good = buildGoodFile();
    fs::remove(folder("jas-39") / "a.png");
    RecordingProgress progress;
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, &progress));
    EXPECT_EQ(readAll(learnFile("jas-39")), good);
    // "end" follows "begin" even when there is nothing to build, so a progress window that was
    // opened is also closed. No class text or count comes between them.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end"}));
    MN candidate;
    cv::Mat image = exampleImage();
    candidate.SetFormMat(image);
    // buildGoodFile had left class 1 learned in memory. The failed rebuild keeps the file but not
    // that fingerprint.
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetMatchRatio(candidate), 0.0);
}

TEST_F(LearnDataTest, ProgressTextsAndCounter) {
    for (int k = 0; k < 10; ++k)
        cv::imwrite((folder("jas-39") / ("e" + std::to_string(k) + ".png")).string(),
                    exampleImage(k));
    RecordingProgress progress;
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, &progress));
    // One "begin", one class text, ten counts and one "end" make 13. Count n is therefore at index
    // n + 1, as with "3/10" at index 4.
    ASSERT_EQ(progress.events.size(), 13u);
    EXPECT_EQ(progress.events[0], "begin");
    // The two blanks before "data set" are part of the expected text.
    EXPECT_EQ(progress.events[1],
              "show|Learned Class [jas-39] in  data set [fighters]|is building.|Progress");
    EXPECT_EQ(progress.events[2], "count|1/10");
    EXPECT_EQ(progress.events[4], "count|3/10");
    EXPECT_EQ(progress.events[11], "count|10/10");
    EXPECT_EQ(progress.events[12], "end");

    // Loading the file shows nothing.
    progress.events.clear();
    // The first call wrote the learned-data file, so this one has nothing to build.
    ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, &progress));
    EXPECT_TRUE(progress.events.empty());
}

TEST_F(LearnDataTest, BadExampleImagesAreSkippedAndNamed) {
    const std::string good = buildGoodFile();
    struct Bad {
        const char* name;
        std::string content;
    };
    for (const Bad& bad : {Bad{"z.png", "this is text, not a PNG"}, Bad{"z.png", ""},
                           Bad{"z.bmp", "BM but not really"}}) {
        // The content goes into the trace too, because two of the cases share the name z.png.
        SCOPED_TRACE(bad.name + (" [" + bad.content + "]"));
        writeAll(folder("jas-39") / bad.name, bad.content);
        RecordingProgress progress;
        MRVN::TLearnDataReport report;
        EXPECT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, &progress, &report));
        EXPECT_EQ(report.state, MRVN::LearnDataState::Built);
        ASSERT_EQ(report.notes.size(), 1u);
        EXPECT_EQ(report.notes[0].file, bad.name);
        EXPECT_EQ(progress.events.back(), "end");
        // Learned from the good example alone: the same file as before.
        EXPECT_EQ(readAll(learnFile("jas-39")), good);
        // Removed so that the next round again has exactly one bad file and one note.
        fs::remove(folder("jas-39") / bad.name);
    }
    // A folder named like an image is skipped the same way.
    fs::create_directory(folder("jas-39") / "folder.png");
    MRVN::TLearnDataReport report;
    EXPECT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, nullptr, &report));
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0].file, "folder.png");
    EXPECT_EQ(readAll(learnFile("jas-39")), good);

    // Nothing but unreadable examples: nothing to learn from, the old file stays.
    fs::remove(folder("jas-39") / "a.png");
    // folder.png is still there, so the class folder does hold an entry with a matching name, but
    // none that can be learned from.
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::NoExamples);
    EXPECT_EQ(readAll(learnFile("jas-39")), good);
}

TEST_F(LearnDataTest, NameFromTheStoreThatLeavesTheFolderIsNotUsed) {
    fs::create_directories(root.parent_path() / "esc");
    // A valid example outside the data set: if "../esc" were followed, the rebuild would have
    // something to learn and would write a file there.
    cv::imwrite((root.parent_path() / "esc" / "a.png").string(), exampleImage());
    for (const char* name : {"../esc", "..", "a\tb", "a/b"}) {
        SCOPED_TRACE(name);
        MRVN::TLearnDataReport report;
        EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, name, true, nullptr, &report));
        EXPECT_EQ(report.state, MRVN::LearnDataState::BadName);
    }
    EXPECT_FALSE(fs::exists(root.parent_path() / "esc" / "..esc.mrvn"));
    // The single entry is a.png, so nothing was written into that folder under any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(root.parent_path() / "esc"),
                            fs::directory_iterator()),
              1);
}

TEST_F(LearnDataTest, ClassFolderThatIsAFileOrMissing) {
    // fs::remove deletes a directory only when it is empty, as SetUp left it. The path is then
    // free for a plain file.
    fs::remove(folder("jas-39"));
    writeAll(folder("jas-39"), "a file where the class folder should be");
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false));
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "no-such-class", false));
    // A load that fails must not leave a new folder behind.
    EXPECT_FALSE(fs::exists(folder("no-such-class")));
}

TEST_F(LearnDataTest, UnreadableLearnedDataFileFailsWithoutRebuild) {
    cv::imwrite((folder("jas-39") / "a.png").string(), exampleImage());
    // A directory under the file's name exists but can be neither read nor replaced as a file,
    // which covers the failing load and the failing write with one setup.
    fs::create_directory(learnFile("jas-39"));
    MRVN::TLearnDataReport report;
    // a.png could be learned from, so a failure here shows that an unreadable file is reported and
    // not quietly built anew.
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::Unreadable);
    EXPECT_EQ(report.detail, "not a regular file");
    EXPECT_TRUE(fs::is_directory(learnFile("jas-39")));

    // A rebuild learns the class but cannot write its file: false, yet the
    // fingerprint is complete for this run.
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", true, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::NotWritten);
    MN candidate = fingerprintOfFile(folder("jas-39") / "a.png");
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetMatchRatio(candidate), 1.0);
}

TEST_F(LearnDataTest, FifoInPlaceOfTheFileIsNotWaitedOn) {
    const std::string good = buildGoodFile();
    fs::remove(learnFile("jas-39"));
    // Mode 0600 lets the owner read and write, so access rights are not what makes the load fail.
    ASSERT_EQ(mkfifo(learnFile("jas-39").c_str(), 0600), 0);
    MRVN::TLearnDataReport report;
    // Without a writer at the other end, a plain open would wait here for ever.
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::Unreadable);
    EXPECT_NE(MRVN::DescribeLearnData(dataSet, "jas-39", report).find("not a regular file"),
              std::string::npos);
    EXPECT_EQ(fs::status(learnFile("jas-39")).type(), fs::file_type::fifo);
}

TEST_F(LearnDataTest, ShortAndMalformedFilesAreDamagedNotUnreadable) {
    const std::string good = buildGoodFile();
    // Learned from one example, the counts have a single digit and a line such as "0,1" takes five
    // characters with its CR LF. So 100 characters are 20 whole lines, and the fault is the early
    // end, not a line cut in two.
    writeAll(learnFile("jas-39"), good.substr(0, 100));
    MRVN::TLearnDataReport report;
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::Damaged);
    EXPECT_NE(report.detail.find("ends after"), std::string::npos) << report.detail;
    // This file is both malformed and far too short; the report names the bad line because reading
    // stops there.
    writeAll(learnFile("jas-39"), "1,2\r\nx\r\n");
    EXPECT_FALSE(MRVN::LoadClassLearnData(dataSet, 1, "jas-39", false, nullptr, &report));
    EXPECT_EQ(report.state, MRVN::LearnDataState::Damaged);
    EXPECT_EQ(report.detail, "line 2 is not two integers");
    EXPECT_NE(MRVN::DescribeLearnData(dataSet, "jas-39", report).find("damaged"),
              std::string::npos);
}

TEST_F(LearnDataTest, LoadLearnedDataLoadsEveryClassInOrder) {
    cv::imwrite((folder("Unknown") / "u.png").string(), cv::Mat::zeros(8, 8, CV_8UC1));
    cv::imwrite((folder("jas-39") / "a.png").string(), exampleImage());
    RecordingProgress progress;
    EXPECT_EQ(MRVN::LoadLearnedData(dataSet, false, &progress).size(), 2u);
    EXPECT_TRUE(fs::exists(learnFile("Unknown")));
    EXPECT_TRUE(fs::exists(learnFile("jas-39")));
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(0).GetClass(), 0);
    // The only example is all black, so the cell was set 0 times and clear once.
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(0).get_sp(0, 0), std::complex<int>(0, 1));
    EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetClass(), 1);
    EXPECT_EQ(progress.events[1],
              "show|Learned Class [Unknown] in  data set [fighters]|is building.|Progress");

    // An unreadable example is skipped and named; every class is loaded.
    fs::remove(learnFile("Unknown"));
    fs::remove(learnFile("jas-39"));
    writeAll(folder("Unknown") / "v.png", "text");
    // Collects the class numbers in the order of the callbacks, which must come once per class, in
    // ascending order.
    std::vector<int> told;
    const std::vector<MRVN::TClassLearnedData> classes = MRVN::LoadLearnedData(
        dataSet, false, nullptr,
        [&](int classNo, const MRVN::TClassLearnedData&) { told.push_back(classNo); });
    EXPECT_TRUE(fs::exists(learnFile("Unknown")));
    EXPECT_TRUE(fs::exists(learnFile("jas-39")));
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(told, (std::vector<int>{0, 1}));
    ASSERT_EQ(classes[0].report.notes.size(), 1u);
    EXPECT_EQ(classes[0].report.notes[0].file, "v.png");
    EXPECT_EQ(classes[1].report.state, MRVN::LearnDataState::Built);
    EXPECT_FALSE(classes[1].refinedLoaded);  // a classic data set keeps no refined data

    MRVN::typLearnDataSet none;
    // Cleared explicitly, so the check does not depend on what a new data set starts with. Without
    // classes the result is empty, even when a rebuild is asked for.
    none.classes.clear();
    EXPECT_TRUE(MRVN::LoadLearnedData(none, true).empty());
}
