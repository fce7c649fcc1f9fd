#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <stdexcept>

#include "CliRunner.h"
#include "SampleStoreTest.h"
#include "capture/InputFrames.h"
#include "common/TestSupport.h"
#include "platform/MessagePump.h"
#include "recog/DetectionLog.h"
#include "recog/LearnData.h"
#include "recog/LearningImage.h"
#include "run/TRunDriver.h"
#include "sample/SampleInstall.h"
#include "sample/SampleShapes.h"
#include "settings/DataSetLookup.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

// The run driver on the frames of a sample movie, with the sample data set of a
// new user's store.
class RunDriverTest : public SampleStoreTest {
protected:
    void SetUp() override {
        SampleStoreTest::SetUp();
        if (HasFatalFailure()) return;
        movie = (fs::path(sampleDataDir()) / sample::kMoviesDir / sample::movies().front().fileName)
                    .string();
    }

    // Every frame of the movie through the driver, as the command line runs files;
    // the numbers of the results in the order the step saw them.
    std::vector<int> runMovie(TRunDriver& driver) {
        MRVN::InputFeed feed(MRVN::expandInputs({movie}), {});
        driver.startSegmentation();
        while (feed.more() || driver.outstanding() > 0) {
            try {
                if (!driver.pass(feed)) nsPlatform::SleepMs(1);
            } catch (const std::runtime_error&) {
                ++failures;
            }
        }
        driver.stopSegmentation();
        framesRead = feed.framesRead();
        return seen;
    }
    TRunDriver::ResultStep recordStep() {
        return [this](int frameNo, cv::Mat&, std::unique_ptr<TRunDriver::ContourMap>&) {
            seen.push_back(frameNo);
        };
    }
    // The log's lines without their time stamps.
    static std::vector<std::string> linesOf(const std::string& path) {
        std::vector<std::string> lines;
        for (const LogLine& l : parseLog(readAll(path)))
            lines.push_back(std::to_string(l.frame) + "," + std::to_string(l.ordinal) + "," +
                            std::to_string(l.classNo) + "," + l.className + "," +
                            std::to_string(l.box.x) + "," + std::to_string(l.box.y) + "," +
                            std::to_string(l.box.br().x) + "," + std::to_string(l.box.br().y));
        return lines;
    }
    static std::string readAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string movie;
    std::vector<int> seen;
    int framesRead = 0;
    int failures = 0;
};

// The window logs to the stored log file, the command line to a log it keeps
// open: the lines are the same. A feed of files loses no frame, though it is
// read far faster than segmentation takes it, and results come in frame order.
TEST_F(RunDriverTest, WindowAndCommandLineLogTheSameLinesOfEveryFrame) {
    const std::string windowLog = (fs::path(workDir()) / "window.log").string();
    const std::string commandLog = (fs::path(workDir()) / "command.log").string();
    MRVN::typOutputSetting output;
    MRVN::loadOutputSetting(output);
    output.useLogFile = true;
    output.logFileName = windowLog;
    ASSERT_TRUE(MRVN::saveOutputSetting(output));

    TRunDriver window(dataSet, recordStep());
    window.logToStoredSetting();
    const std::vector<int> windowResults = runMovie(window);

    seen.clear();
    MRVN::TDetectionLog log;
    ASSERT_TRUE(log.Open(commandLog));
    TRunDriver command(dataSet, recordStep());
    command.logTo(log);
    const std::vector<int> commandResults = runMovie(command);
    log.Close();

    ASSERT_GT(framesRead, 10);
    std::vector<int> everyFrame(static_cast<std::size_t>(framesRead));
    for (int n = 0; n < framesRead; ++n) everyFrame[static_cast<std::size_t>(n)] = n + 1;
    EXPECT_EQ(windowResults, everyFrame);
    EXPECT_EQ(commandResults, everyFrame);
    EXPECT_EQ(command.results(), framesRead);
    EXPECT_EQ(command.lastResultNo(), framesRead);
    EXPECT_EQ(failures, 0);

    const std::vector<std::string> lines = linesOf(commandLog);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(linesOf(windowLog), lines);
}

// A step that fails passes its error on once; the result is gone, and the
// following frames come as before.
TEST_F(RunDriverTest, AFailedStepLosesOnlyItsOwnFrame) {
    TRunDriver driver(dataSet,
                      [this](int frameNo, cv::Mat&, std::unique_ptr<TRunDriver::ContourMap>&) {
                          if (frameNo == 3) throw std::runtime_error("the step failed");
                          seen.push_back(frameNo);
                      });
    const std::vector<int> results = runMovie(driver);
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(static_cast<int>(results.size()), framesRead - 1);
    EXPECT_EQ(results[1], 2);
    EXPECT_EQ(results[2], 4);
    EXPECT_EQ(driver.results(), framesRead - 1);
}

// "Learning data output" on a movie whose objects stay put, then one moves and
// stops: each object is written on the frame it appears at its place, and a file
// that is written is the one written when every object of every frame is.
TEST_F(RunDriverTest, LearningImagesOfObjectsThatStayPutAreWrittenOnce) {
    constexpr int kFrames = 20;
    constexpr int kMoveFrom = 9;  // the circle moves on frames 9 to 14, then stays
    constexpr int kMoveTo = 14;
    movie = (fs::path(workDir()) / "still-then-moving.avi").string();
    {
        cv::VideoWriter writer(movie, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 15,
                               cv::Size(480, 270));
        ASSERT_TRUE(writer.isOpened());
        for (int f = 1; f <= kFrames; ++f) {
            cv::Mat frame(270, 480, CV_8UC3, cv::Scalar(255, 255, 255));
            sample::drawShape(frame, sample::Shape::Star, {40, 40, 80, 80}, 0, {40, 40, 200});
            sample::drawShape(frame, sample::Shape::Square, {180, 150, 70, 70}, 0, {200, 60, 20});
            const int step = std::clamp(f, kMoveFrom - 1, kMoveTo) - (kMoveFrom - 1);
            sample::drawShape(frame, sample::Shape::Circle, {200 + 15 * step, 30, 70, 70}, 0,
                              {30, 150, 30});
            writer.write(frame);
        }
    }

    // The frame number of every file written, and the files themselves.
    const auto exportRun = [&](bool oncePerObject, const std::string& folder) {
        MRVN::typLearnSetting learn;
        learn.saveLearnDir = (fs::path(workDir()) / folder).string();
        learn.saveFileName = "learn_%04d_%02d.png";
        fs::create_directories(learn.saveLearnDir);
        MRVN::TLearningExport learningExport(oncePerObject);
        TRunDriver driver(dataSet, [&](int frameNo, cv::Mat& image,
                                       std::unique_ptr<TRunDriver::ContourMap>& candidates) {
            std::string why;
            EXPECT_TRUE(learningExport.Save(learn, image, frameNo, *candidates, &why)) << why;
        });
        runMovie(driver);
        std::map<std::string, std::string> files;
        // The learning images; their looks are in a folder of their own.
        for (const auto& e : fs::directory_iterator(learn.saveLearnDir))
            if (e.is_regular_file()) files[e.path().filename()] = readAll(e.path().string());
        return files;
    };
    const auto frameOf = [](const std::string& name) { return std::stoi(name.substr(6, 4)); };
    const std::map<std::string, std::string> every = exportRun(false, "every");
    const std::map<std::string, std::string> once = exportRun(true, "once");
    ASSERT_EQ(framesRead, kFrames);
    EXPECT_EQ(failures, 0);

    std::map<int, int> everyPerFrame, oncePerFrame;
    for (const auto& [name, bytes] : every) ++everyPerFrame[frameOf(name)];
    for (const auto& [name, bytes] : once) {
        ++oncePerFrame[frameOf(name)];
        const auto same = every.find(name);
        ASSERT_NE(same, every.end()) << name;
        EXPECT_EQ(bytes, same->second) << name << " differs from the file of the full export";
    }
    for (int f = 1; f <= kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        EXPECT_GE(everyPerFrame[f], 3);  // every object of every frame
        if (f == 1) {
            EXPECT_EQ(oncePerFrame[f], everyPerFrame[f]);  // all are new
        } else if (f >= kMoveFrom && f <= kMoveTo) {
            EXPECT_GE(oncePerFrame[f], 1);  // the circle at its new place
        } else {
            EXPECT_EQ(oncePerFrame[f], 0);  // nothing moved
        }
    }
    std::printf("learning images: %zu of every object of every frame, %zu once per object\n",
                every.size(), once.size());
}

}  // namespace
