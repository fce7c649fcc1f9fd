// detect and evaluate with --jobs: several inputs at once, the same output as one
// at a time; and each picture cut as it would be alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <sstream>

#include "CliRunner.h"
#include "common/TestSupport.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"

namespace fs = std::filesystem;

namespace {

class CliJobsTest : public TempStoreTest {
protected:
    void SetUp() override {
        TempStoreTest::SetUp();
        sample::installSampleSettings(sampleDataDir());
    }
    std::string file(const std::string& name) const { return (fs::path(workDir()) / name).string(); }
    std::string movie(int m) const {
        return (fs::path(sampleDataDir()) / sample::kMoviesDir /
                sample::movies()[static_cast<std::size_t>(m)].fileName)
            .string();
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The lines of a log or jsonl text with the time stamps of csv lines taken off.
    static std::vector<std::string> linesWithoutTimes(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] != '{') line = line.substr(line.find(',') + 1);
            lines.push_back(line);
        }
        return lines;
    }
    // A folder of desktop-like pictures (frames of a sample movie, some busy with
    // noise) and returns it.
    std::string pictures(int count) {
        const std::string dir = file("pictures");
        fs::create_directories(dir);
        std::mt19937 random(7);
        for (int i = 0; i < count; ++i) {
            cv::Mat frame = sample::movieFrame(1, 5 * i);
            if (i % 3 == 1) {
                // Speckles all over: many edge components, so the smoothing steps up.
                for (int k = 0; k < 6000; ++k)
                    frame.at<cv::Vec3b>(static_cast<int>(random() % frame.rows),
                                        static_cast<int>(random() % frame.cols)) =
                        cv::Vec3b(255, 255, 255);
            }
            char name[32];
            std::snprintf(name, sizeof name, "scene_%02d.png", i);
            cv::imwrite((fs::path(dir) / name).string(), frame);
        }
        return dir;
    }
};

// Pictures, a movie and a picture after it: every format's lines and the log come
// out the same, in the same order with the same frame numbers, with 1, 2 and 3 jobs.
TEST_F(CliJobsTest, JobsGiveTheSameOutputAsOneAtATime) {
    const std::string pics = pictures(7);
    const std::string last = file("last.png");
    cv::imwrite(last, sample::movieFrame(0, 3));
    const std::vector<std::string> inputs = {pics, movie(0), last};
    struct Case {
        const char* format;
        bool toFile;
    } cases[] = {{"csv", false}, {"csv", true}, {"jsonl", false}, {"jsonl", true}};
    for (const Case& c : cases) {
        std::vector<std::string> outputs;
        for (const char* jobs : {"1", "2", "3"}) {
            const std::string log = file(std::string("log_") + c.format + jobs);
            std::vector<std::string> args = {"detect", "--jobs", jobs, "--format", c.format};
            if (c.toFile) args.insert(args.end(), {"--log", log});
            args.insert(args.end(), inputs.begin(), inputs.end());
            const CliResult r = runCli(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            outputs.push_back(c.toFile ? readAll(log) : r.out);
            EXPECT_EQ(r.out.empty(), c.toFile);
        }
        const auto one = linesWithoutTimes(outputs[0]);
        ASSERT_GT(one.size(), 20u) << c.format;
        for (std::size_t k = 1; k < outputs.size(); ++k)
            EXPECT_EQ(linesWithoutTimes(outputs[k]), one) << c.format << " " << c.toFile;
    }
    // The last picture's frame number follows every frame of the movie.
    const auto lines = parseLog(readAll(file("log_csv1")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().frame, 7 + sample::movies()[0].frames + 1);
}

// evaluate: the same scores, log and notes with 1 and 2 jobs.
TEST_F(CliJobsTest, EvaluateGivesTheSameScoresWithJobs) {
    const std::string pics = pictures(4);
    std::vector<CliResult> results;
    for (const char* jobs : {"1", "2"}) {
        results.push_back(runCli({"evaluate", "--jobs", jobs, "--truth", movie(0) + ".truth.json",
                                  "--log", file(std::string("log") + jobs), movie(0), pics}));
        ASSERT_EQ(results.back().exitCode, 0) << results.back().err;
    }
    EXPECT_NE(results[0].out.find("overall"), std::string::npos) << results[0].out;
    EXPECT_EQ(results[1].out, results[0].out);
    EXPECT_EQ(results[1].err, results[0].err);
    const auto one = linesWithoutTimes(readAll(file("log1")));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(linesWithoutTimes(readAll(file("log2"))), one);
}

// A picture is cut as it would be alone, whatever pictures come before it (busy
// pictures raised the smoothing for the ones after them).
TEST_F(CliJobsTest, APictureGivesTheSameResultWhateverComesBefore) {
    const std::string pics = pictures(7);
    const CliResult all = runCli({"detect", "--jobs", "1", "--format", "jsonl", pics});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const auto lines = linesWithoutTimes(all.out);
    ASSERT_EQ(lines.size(), 7u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(pics)) names.push_back(entry.path().string());
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i < names.size(); ++i) {
        const CliResult alone = runCli({"detect", "--format", "jsonl", names[i]});
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        // The same line but for the frame number (1 when alone).
        const std::string prefix = "{\"frame\":" + std::to_string(i + 1) + ",";
        ASSERT_EQ(lines[i].rfind(prefix, 0), 0u) << lines[i].substr(0, 40);
        EXPECT_EQ("{\"frame\":1," + lines[i].substr(prefix.size()) + "\n", alone.out) << names[i];
    }
}

// A damaged input ends the run after the frames before it, with its name, as with one
// job.
TEST_F(CliJobsTest, ADamagedPictureEndsTheRunAfterTheFramesBeforeIt) {
    const std::string pics = pictures(5);
    // Readable by its header, broken after it.
    const std::string damaged = (fs::path(pics) / "scene_02.png").string();
    std::string bytes = readAll(damaged);
    bytes.resize(bytes.size() / 3);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
    std::vector<CliResult> results;
    for (const char* jobs : {"1", "2"}) {
        results.push_back(runCli({"detect", "--jobs", jobs, "--log", file(std::string("log") + jobs),
                                  pics}));
        EXPECT_EQ(results.back().exitCode, 1) << results.back().err;
        EXPECT_NE(results.back().err.find("scene_02.png"), std::string::npos) << results.back().err;
    }
    const auto one = parseLog(readAll(file("log1")));
    ASSERT_FALSE(one.empty());
    EXPECT_EQ(one.back().frame, 2);
    EXPECT_EQ(linesWithoutTimes(readAll(file("log2"))), linesWithoutTimes(readAll(file("log1"))));
}

TEST_F(CliJobsTest, JobsMustBeAWholeNumberFromOne) {
    for (const char* bad : {"0", "-1", "x", "2.5"}) {
        const CliResult r = runCli({"detect", "--jobs", bad, movie(0)});
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--jobs must be a whole number"), std::string::npos) << r.err;
    }
}

}  // namespace
