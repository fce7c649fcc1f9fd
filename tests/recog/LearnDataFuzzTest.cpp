// Mutations of a good learned-data file, read back: every file either loads with
// exactly the cells its first 16,384 lines say, or is found damaged at the line
// where it first goes wrong; the file itself is never touched. A fixed seed and a
// bounded number of runs keep it a test (the sanitizer builds run it too).

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "recog/LearnData.h"
#include "recog/LearnedState.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned kSeed = 20180518;
constexpr int kRuns = 400;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One decimal int as the file allows it: blanks, a sign, digits, inside the int range.
std::optional<int> referenceInt(const std::string& text, std::size_t& at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    const std::size_t digits = at;
    long long value = 0;
    bool tooBig = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + (text[at++] - '0');
        if (value > 1LL + INT_MAX) {
            tooBig = true;
            value = 1LL + INT_MAX;
        }
    }
    if (at == digits) return std::nullopt;
    if (negative) value = -value;
    if (tooBig || value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

// The cell of one line (without its "\n"), or nothing when the line is malformed.
std::optional<std::complex<int>> referenceLine(std::string line) {
    // At most 511 characters with the line end; no zero byte.
    if (line.size() > 510 || line.find('\0') != std::string::npos) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = 0;
    const auto set = referenceInt(line, at);
    if (!set || at >= line.size() || line[at] != ',') return std::nullopt;
    ++at;
    const auto clear = referenceInt(line, at);
    if (!clear || at != line.size()) return std::nullopt;
    return std::complex<int>(*set, *clear);
}

// The mutations: each changes the text somewhere at random.
class Mutator {
public:
    explicit Mutator(unsigned seed) : rng(seed) {}

    std::string mutate(std::string text) {
        const int count = pick(1, 4);
        for (int i = 0; i < count; ++i) {
            if (text.empty()) text = "0";
            switch (pick(0, 8)) {
                case 0:  // one byte becomes another
                    text[at(text)] = static_cast<char>(pick(0, 255));
                    break;
                case 1:  // bytes of the file's own alphabet, and a few others, put in
                    text.insert(at(text), randomBytes(pick(1, 8)));
                    break;
                case 2:  // a stretch cut out
                    text.erase(at(text), static_cast<std::size_t>(pick(1, 40)));
                    break;
                case 3:  // the file cut short
                    text.resize(at(text));
                    break;
                case 4: {  // a stretch repeated
                    const std::size_t from = at(text);
                    const std::string piece = text.substr(from, static_cast<std::size_t>(pick(1, 60)));
                    text.insert(at(text), piece);
                    break;
                }
                case 5: {  // a number for an extreme one
                    static const char* const kNumbers[] = {
                        "2147483647", "2147483648",  "-2147483648", "-2147483649",
                        "99999999999999999999", "0x10", "+5", " 7", "-0", "00000000000000000012"};
                    text.insert(at(text), kNumbers[pick(0, 9)]);
                    break;
                }
                case 6:  // an overlong line
                    text.insert(at(text), std::string(static_cast<std::size_t>(pick(500, 700)), '1'));
                    break;
                case 7: {  // the line ends changed: CR LF to LF, or lost
                    const std::size_t from = at(text);
                    const std::size_t crlf = text.find("\r\n", from);
                    if (crlf != std::string::npos) text.erase(crlf, pick(0, 1) ? 1 : 2);
                    break;
                }
                default: {  // a whole line removed or doubled
                    const std::size_t start = text.rfind('\n', at(text));
                    const std::size_t begin = start == std::string::npos ? 0 : start + 1;
                    const std::size_t end = text.find('\n', begin);
                    const std::size_t length =
                        (end == std::string::npos ? text.size() : end + 1) - begin;
                    if (pick(0, 1))
                        text.erase(begin, length);
                    else
                        text.insert(begin, text.substr(begin, length));
                }
            }
        }
        return text;
    }

private:
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    std::size_t at(const std::string& text) {
        return static_cast<std::size_t>(pick(0, static_cast<int>(text.size()) - 1));
    }
    std::string randomBytes(int n) {
        static const char kAlphabet[] = "0123456789,,\r\n\n- +\t\0x";
        std::string out;
        for (int i = 0; i < n; ++i)
            out += pick(0, 4) ? kAlphabet[pick(0, sizeof kAlphabet - 2)]
                              : static_cast<char>(pick(0, 255));
        return out;
    }

    std::mt19937 rng;
};

class LearnDataFuzzTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        dataSet.name = "fuzz";
        dataSet.directory = workDir();
        dataSet.classes.resize(2);
        dataSet.classes[0].name = "Unknown";
        dataSet.classes[1].name = "shape";
        fs::create_directories(fs::path(workDir()) / "shape");
        // Three examples, so that the counts differ from cell to cell.
        for (int k = 0; k < 3; ++k) {
            cv::Mat m = cv::Mat::zeros(40 + 10 * k, 60, CV_8UC1);
            cv::circle(m, cv::Point(20 + 10 * k, 20), 12 + 3 * k, 255, cv::FILLED);
            cv::imwrite((fs::path(workDir()) / "shape" / ("e" + std::to_string(k) + ".png")).string(),
                        m);
        }
        ASSERT_TRUE(MRVN::LoadClassLearnData(dataSet, 1, "shape", false));
        file = MRVN::LearnDataFilePath(dataSet, "shape");
        good = readAll(file);
    }

    MRVN::typLearnDataSet dataSet;
    std::string file;
    std::string good;
};

}  // namespace

TEST_F(LearnDataFuzzTest, MutatedFilesLoadExactlyOrAreFoundDamaged) {
    Mutator mutator(kSeed);
    int loaded = 0;
    int damaged = 0;
    for (int run = 0; run < kRuns; ++run) {
        const std::string text = mutator.mutate(good);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << text;
        }
        SCOPED_TRACE("run " + std::to_string(run));
        MRVN::TLearnDataReport report;
        const bool ok = MRVN::LoadClassLearnData(dataSet, 1, "shape", false, nullptr, &report);
        ASSERT_EQ(readAll(file), text) << "the file was changed";

        // What the reference makes of the text: the first bad line, if any.
        std::size_t begin = 0;
        int badLine = 0;
        int lines = 0;
        std::vector<std::complex<int>> cells;
        while (lines < MN::kCells && begin < text.size()) {
            const std::size_t end = text.find('\n', begin);
            const std::string line =
                text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            ++lines;
            const auto cell = referenceLine(line);
            if (!cell) {
                badLine = lines;
                break;
            }
            cells.push_back(*cell);
            begin = end == std::string::npos ? text.size() : end + 1;
        }
        MRVN::TLearnedLock learned;
        MN& entry = learned->Tessolve.at(1);
        if (badLine == 0 && lines == MN::kCells) {
            ASSERT_TRUE(ok) << report.detail;
            ASSERT_EQ(report.state, MRVN::LearnDataState::Loaded);
            for (int k = 0; k < MN::kCells; ++k)
                ASSERT_EQ(entry.get_sp(k / MN::kSize, k % MN::kSize), cells[static_cast<std::size_t>(k)])
                    << "cell " << k;
            ++loaded;
        } else {
            ASSERT_FALSE(ok);
            ASSERT_EQ(report.state, MRVN::LearnDataState::Damaged) << report.detail;
            if (badLine > 0)
                EXPECT_EQ(report.detail, "line " + std::to_string(badLine) + " is not two integers");
            else
                EXPECT_EQ(report.detail, "it ends after " + std::to_string(lines) + " of " +
                                             std::to_string(MN::kCells) + " lines");
            // Nothing of a damaged file counts: the class scores 0.
            MN probe;
            cv::Mat m = cv::Mat::zeros(40, 60, CV_8UC1);
            cv::circle(m, cv::Point(20, 20), 12, 255, cv::FILLED);
            probe.SetFormMat(m);
            EXPECT_EQ(MRVN::TLearnedLock()->Tessolve.at(1).GetMatchRatio(probe), 0.0);
            ++damaged;
        }
    }
    std::printf("%d mutated files: %d loaded, %d damaged\n", kRuns, loaded, damaged);
    EXPECT_GT(loaded, 0);
    EXPECT_GT(damaged, kRuns / 2);
}
