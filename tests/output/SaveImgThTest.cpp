#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <vector>

#include "common/TestSupport.h"
#include "common/Wait.h"
#include "output/SaveImgTh.h"
#include "settings/FileNaming.h"
#include "settings/MorvaneDef.h"

namespace fs = std::filesystem;

namespace {

const cv::Size kFrameSize(320, 240);

cv::Mat frameNo(int n) {
    cv::Mat frame(kFrameSize, CV_8UC3, cv::Scalar(20, 40, 60));
    cv::rectangle(frame, cv::Rect(10 + 8 * n, 20, 40, 40), cv::Scalar(0, 200, 255), -1);
    return frame;
}

// Waits for the writer's work (a deadline of 30 s).
void waitUntil(const std::function<bool()>& done) {
    EXPECT_TRUE(testsupport::waitUntil(done, std::chrono::seconds(30)));
}

// Frames of a movie counted by reading them, and the size of the first.
int countMovieFrames(const std::string& path, cv::Size* size) {
    cv::VideoCapture capture(path);
    if (!capture.isOpened()) return -1;
    int frames = 0;
    cv::Mat frame;
    while (capture.read(frame)) {
        if (frames == 0 && size) *size = frame.size();
        ++frames;
    }
    return frames;
}

class SaveImgThTest : public TempStoreTest {
protected:
    fs::path dir() const { return fs::path(workDir()); }
};

TEST_F(SaveImgThTest, ImageNamedByTheFrameNumber) {
    const fs::path out = dir() / "sample_out";
    fs::create_directories(out);
    SaveImgTh writer(true);
    ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, (out / "sample_%04d.png").string(), "",
                            0, 0, 0, 0));
    writer.Start();
    cv::Mat frame = frameNo(7);
    ASSERT_TRUE(writer.add(7, frame));
    // The writer owns its copy: what the caller does to its image afterwards is not written.
    frame.setTo(cv::Scalar(0, 0, 0));
    waitUntil([&] { return writer.getQueued() == 0 && fs::exists(out / "sample_0007.png"); });
    writer.end();
    EXPECT_FALSE(writer.getRunning());
    cv::Mat written = cv::imread((out / "sample_0007.png").string());
    ASSERT_EQ(written.size(), kFrameSize);
    EXPECT_EQ(cv::norm(written, frameNo(7), cv::NORM_INF), 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
}

// A format that is not one integer conversion is refused: nothing is written and
// one debug line says why.
TEST_F(SaveImgThTest, RefusedFormatWritesNothing) {
    DebugCapture debug;
    const fs::path out = dir() / "refused";
    fs::create_directories(out);
    SaveImgTh writer(true);
    EXPECT_FALSE(writer.Init(SaveImgTh::TypSaveType::Images, (out / "img_%s_%d.png").string(), "",
                             0, 0, 0, 0));
    writer.Start();
    for (int n = 1; n <= 3; ++n) {
        cv::Mat frame = frameNo(n);
        writer.add(n, frame);
    }
    waitUntil([&] { return writer.getQueued() == 0; });
    writer.end();
    EXPECT_TRUE(fs::is_empty(out));
    int reasons = 0;
    for (const auto& line : debug.lines())
        if (line.find("img_%s_%d.png") != std::string::npos) ++reasons;
    EXPECT_EQ(reasons, 1);
}

TEST_F(SaveImgThTest, NamesAreLimitedByTheSystemAndAFailedWriteIsReported) {
    DebugCapture debug;
    // A folder path longer than 255 characters holds result images as any other.
    const fs::path deep = dir() / std::string(150, 'd') / std::string(150, 'e');
    fs::create_directories(deep);
    // A file name of more than 255 bytes is refused by the system: reported once,
    // nothing left behind.
    const fs::path out = dir() / "long";
    fs::create_directories(out);
    for (const auto& [format, written] :
         {std::pair{(deep / "f_%04d.png").string(), true},
          std::pair{(out / (std::string(250, 'n') + "%04d.png")).string(), false}}) {
        SaveImgTh writer(true);
        ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, format, "", 0, 0, 0, 0));
        writer.Start();
        for (int n = 1; n <= 2; ++n) {
            cv::Mat frame = frameNo(n);
            writer.add(n, frame);
        }
        waitUntil([&] { return writer.getQueued() == 0; });
        writer.end();
        EXPECT_TRUE(fs::exists(deep / "f_0002.png"));
        if (!written) {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
    int reports = 0;
    for (const std::string& line : debug.lines())
        reports += line.find("File name too long") != std::string::npos;
    EXPECT_EQ(reports, 1);
}

// An image-library exception on one frame (no encoder for ".xyz") is reported and the
// writer goes on with the next frame.
TEST_F(SaveImgThTest, ImageLibraryExceptionIsReportedAndTheWriterGoesOn) {
    DebugCapture debug;
    SaveImgTh writer(true);
    ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, (dir() / "f_%d.xyz").string(), "", 0,
                            0, 0, 0));
    writer.Start();
    for (int n = 1; n <= 2; ++n) {
        cv::Mat frame = frameNo(n);
        writer.add(n, frame);
    }
    waitUntil([&] { return writer.getQueued() == 0; });
    EXPECT_TRUE(writer.getRunning());
    writer.end();
    EXPECT_FALSE(writer.getRunning());
    int reports = 0;
    for (const auto& line : debug.lines())
        if (line.rfind("cv::Exception Code=[", 0) == 0) ++reports;
    EXPECT_EQ(reports, 2);
}

// The queue is bounded by the output setting's maxImage; a frame that finds it
// full is not queued and a debug line says so.
TEST_F(SaveImgThTest, QueueBoundedByMaxImage) {
    MRVN::typOutputSetting output;
    output.maxImage = 3;
    ASSERT_TRUE(MRVN::saveOutputSetting(output));
    DebugCapture debug;
    SaveImgTh writer(true);
    EXPECT_EQ(writer.getMaxQueue(), 3);
    ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Images, (dir() / "q_%d.png").string(), "", 0,
                            0, 0, 0));
    cv::Mat frame = frameNo(0);
    for (int n = 1; n <= 4; ++n) EXPECT_EQ(writer.add(n, frame), n <= 3) << n;
    EXPECT_EQ(writer.getQueued(), 3u);
    EXPECT_TRUE(debug.contains("frame 4 not written"));
}

class SaveImgThMovieTest : public SaveImgThTest,
                           public ::testing::WithParamInterface<const char*> {};

// Each codec of the table either writes a movie that reads back with the written
// frame count and size, or fails to open (the run then refuses to start).
TEST_P(SaveImgThMovieTest, MovieReadsBackOrOpenFails) {
    const std::string path = (dir() / (std::string("clip") + GetParam())).string();
    const int fourcc = fourccForPath(path);
    ASSERT_NE(fourcc, 0);
    SaveImgTh writer(true);
    const bool opened = writer.Init(SaveImgTh::TypSaveType::Movie, "", path, fourcc, 30,
                                    kFrameSize.width, kFrameSize.height);
    std::printf("[ codec    ] %s: %s\n", GetParam(),
                opened ? "writes here" : "cannot be encoded here (open fails)");
    if (!opened) {
        writer.end();
        return;
    }
    writer.Start();
    const int frames = 12;
    for (int n = 1; n <= frames; ++n) {
        cv::Mat frame = frameNo(n);
        ASSERT_TRUE(writer.add(n, frame));
        waitUntil([&] { return writer.getQueued() == 0; });
    }
    writer.end();
    cv::Size size;
    EXPECT_EQ(countMovieFrames(path, &size), frames);
    EXPECT_EQ(size, kFrameSize);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SaveImgThMovieTest,
                         ::testing::Values(".avi", ".mp4", ".mpeg", ".wmv"),
                         [](const auto& info) { return std::string(info.param + 1); });

// end() with frames still queued writes none of them and still finishes the movie.
TEST_F(SaveImgThTest, EndDropsQueuedFramesAndFinishesTheMovie) {
    const std::string path = (dir() / "ended.avi").string();
    // Small frames: queueing them takes far less than the writer's 1 ms pause after
    // every frame it writes, so most are still queued when end() comes.
    const cv::Size small(64, 48);
    SaveImgTh writer(true);
    ASSERT_TRUE(writer.Init(SaveImgTh::TypSaveType::Movie, "", path, fourccForPath(path), 30,
                            small.width, small.height));
    writer.Start();
    auto frame = [&](int n) {
        cv::Mat f(small, CV_8UC3, cv::Scalar(20, 40, 60));
        cv::circle(f, cv::Point(n % 64, 24), 6, cv::Scalar(0, 200, 255), -1);
        return f;
    };
    for (int n = 1; n <= 3; ++n) {
        cv::Mat f = frame(n);
        writer.add(n, f);
        waitUntil([&] { return writer.getQueued() == 0; });
    }
    const int queuedAtEnd = 60;
    std::vector<cv::Mat> frames;
    for (int n = 4; n < 4 + queuedAtEnd; ++n) frames.push_back(frame(n));
    for (int i = 0; i < queuedAtEnd; ++i) writer.add(4 + i, frames[static_cast<std::size_t>(i)]);
    writer.end();
    EXPECT_FALSE(writer.getRunning());
    // What the thread had not taken when end() came stays in the queue, unwritten.
    const int dropped = static_cast<int>(writer.getQueued());
    EXPECT_GT(dropped, 0);
    cv::Size size;
    EXPECT_EQ(countMovieFrames(path, &size), 3 + queuedAtEnd - dropped);
    EXPECT_EQ(size, small);
}

}  // namespace
