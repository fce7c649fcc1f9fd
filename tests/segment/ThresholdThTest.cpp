/*
 * Drives a real ThresholdTh thread from the test thread through its two ends: addFrame puts
 * numbered frames into a bounded queue, and getResult and deleteResult read and clear a store of
 * finished frames ordered by number. The fixture owns the thread and polls with time limits,
 * because results come at no fixed moment. Reading and removing are two steps: getResult hands a
 * frame out but leaves it stored until deleteResult takes it away. The tests cover the limits of
 * queue and store, the ownership of pixels and contour maps, frames that cannot be converted, and
 * ending the thread unstarted, idle or busy.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

#include "common/Wait.h"
#include "segment/SegmentFixtures.h"
#include "segment/ThresholdTh.h"

namespace {

using ContourMap = ThresholdTh::ContourMap;

// cv::Rect takes x, y, width and height, so the square covers columns 20 to 31 and rows 12 to 23.
// The tests expect exactly this rectangle back as the single candidate.
const cv::Rect kSquare(20, 12, 12, 12);

// A small colour frame: light field with one dark square.
cv::Mat colourFrame() {
    // Rows come before columns here, so the picture is 64 wide and 48 high. The three channels are
    // equal, which keeps the values 200 and 40 through a grey conversion.
    cv::Mat frame(48, 64, CV_8UC3, cv::Scalar(200, 200, 200));
    frame(kSquare).setTo(cv::Scalar(40, 40, 40));
    return frame;
}

struct Collected {
    int frameNo = 0;
    cv::Mat frame;
    std::unique_ptr<ContourMap> contours;
};

}  // namespace

class SegmentationThread : public SegmentTest {
protected:
    // Ends and frees the thread before the base class clears its own part; a test that made no
    // thread skips the end.
    void TearDown() override {
        if (th) {
            EXPECT_TRUE(th->end());
        }
        th.reset();
        SegmentTest::TearDown();
    }
    // Waits (bounded) until getResult hands out a frame; false when none came.
    bool waitForResult(Collected& c) {
        // getResult is itself the polled condition, so the call that succeeds also fills c and
        // moves the map out of the store. The entry stays there until deleteResult.
        return testsupport::waitUntil([&] { return th->getResult(c.frameNo, c.frame, c.contours); },
                                      std::chrono::seconds(10));
    }
    // Waits (bounded) until the lowest stored frame number is frameNo.
    bool waitForLowest(int frameNo) {
        return testsupport::waitUntil(
            [&] {
                // A map received by a poll is dropped with this local, so frames seen while
                // waiting come back later without contours.
                Collected c;
                return th->getResult(c.frameNo, c.frame, c.contours) && c.frameNo == frameNo;
            },
            std::chrono::seconds(20));
    }
    // Collects and deletes results, lowest first, until `count` have come.
    std::vector<int> collect(size_t count) {
        std::vector<int> numbers;
        while (numbers.size() < count) {
            Collected c;
            // A timeout ends the loop with a short list, which fails the caller's comparison
            // instead of hanging the test.
            if (!waitForResult(c)) break;
            numbers.push_back(c.frameNo);
            EXPECT_TRUE(th->deleteResult(c.frameNo));
        }
        return numbers;
    }
    std::unique_ptr<ThresholdTh> th;
};

TEST_F(SegmentationThread, QueueTakesMaxImagePlusOneAndRefusedFramesNeverReturn) {
    // With maxImage 2 the queue has room for 2 + 1 = 3 frames: 1, 2 and 3 go in and 4 is refused.
    th = makeThread([](MRVN::typInputSetting& s) { s.maxImage = 2; });
    cv::Mat frame = colourFrame();
    // Not yet started, so nothing is taken: as while the thread is busy with a frame.
    EXPECT_TRUE(th->addFrame(1, frame));
    EXPECT_TRUE(th->addFrame(2, frame));
    EXPECT_TRUE(th->addFrame(3, frame));
    EXPECT_FALSE(th->addFrame(4, frame));
    frame.setTo(cv::Scalar(0, 0, 0));  // the queue holds its own copies

    th->Start();
    Collected first;
    ASSERT_TRUE(waitForResult(first));  // the thread has taken at least one
    // The assignment gives frame a new buffer, since setTo blackened the old one in place.
    frame = colourFrame();
    EXPECT_TRUE(th->addFrame(5, frame));

    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        Collected c;
        ASSERT_TRUE(waitForResult(c));
        seen.push_back(c.frameNo);
        // The first frame's map was moved out above already.
        if (c.frameNo != first.frameNo) {
            ASSERT_TRUE(c.contours);
            ASSERT_EQ(c.contours->size(), 1u);
            EXPECT_TRUE(c.contours->at(0).valid);
            EXPECT_EQ(c.contours->at(0).rect, kSquare);
        }
        EXPECT_EQ(c.frame.size(), frame.size());
        EXPECT_EQ(c.frame.type(), CV_8UC3);
        EXPECT_TRUE(th->deleteResult(c.frameNo));
    }
    // The frame read into first is listed again because reading deletes nothing. Frame 4 is
    // absent, as a refused frame is not kept for later.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 5}));
}

TEST_F(SegmentationThread, StoreKeepsTheHighestMaxObjDetectFrames) {
    th = makeThread([](MRVN::typInputSetting& s) {
        // The queue has room for all five frames, so the store limit of 3 alone decides which ones
        // are lost.
        s.maxImage = 10;
        s.maxObjDetect = 3;
    });
    cv::Mat frame = colourFrame();
    for (int n = 1; n <= 5; ++n) ASSERT_TRUE(th->addFrame(n, frame));
    th->Start();
    // Frame 3 is the lowest only once frame 5 has pushed out frames 1 and 2.
    ASSERT_TRUE(waitForLowest(3));
    EXPECT_EQ(collect(3), (std::vector<int>{3, 4, 5}));
    Collected none;
    EXPECT_FALSE(th->getResult(none.frameNo, none.frame, none.contours));
}

TEST_F(SegmentationThread, SecondGetResultHandsOutTheSameFrameWithoutItsMap) {
    th = makeThread();
    cv::Mat frame = colourFrame();
    ASSERT_TRUE(th->addFrame(42, frame));
    th->Start();
    Collected a;
    ASSERT_TRUE(waitForResult(a));
    EXPECT_EQ(a.frameNo, 42);
    ASSERT_TRUE(a.contours);
    EXPECT_EQ(a.contours->size(), 1u);

    Collected b;
    // Starts with a map of its own, to show that getResult replaces it with null once the stored
    // map is gone.
    b.contours = std::make_unique<ContourMap>();
    ASSERT_TRUE(th->getResult(b.frameNo, b.frame, b.contours));
    EXPECT_EQ(b.frameNo, 42);
    EXPECT_EQ(b.frame.data, a.frame.data);  // shared, not copied
    EXPECT_FALSE(b.contours);

    EXPECT_FALSE(th->deleteResult(7));
    EXPECT_TRUE(th->deleteResult(42));
    EXPECT_FALSE(th->deleteResult(42));

    // Empty store: false, outputs untouched.
    Collected c;
    c.frameNo = -5;
    c.contours = std::make_unique<ContourMap>();
    EXPECT_FALSE(th->getResult(c.frameNo, c.frame, c.contours));
    EXPECT_EQ(c.frameNo, -5);
    EXPECT_TRUE(c.frame.empty());
    EXPECT_TRUE(c.contours);
}

TEST_F(SegmentationThread, EndReturnsAtOnceWhenNotRunningAndIsRepeatable) {
    th = makeThread();
    EXPECT_TRUE(th->end());  // never started
    th->Start();
    EXPECT_TRUE(th->end());  // possibly before the body has begun
    EXPECT_TRUE(th->Finished());
    EXPECT_TRUE(th->end());
    cv::Mat frame = colourFrame();
    EXPECT_TRUE(th->addFrame(1, frame));  // queued, but nobody takes it any more
}

TEST_F(SegmentationThread, EndStopsABusyThreadAndItsWorkers) {
    th = makeThread([](MRVN::typInputSetting& s) { s.maxImage = 40; });
    cv::Mat frame = colourFrame();
    th->Start();
    // Twenty frames stay below the queue's room of 41, so none is refused for lack of space.
    for (int n = 1; n <= 20; ++n) th->addFrame(n, frame);
    Collected c;
    ASSERT_TRUE(waitForResult(c));
    EXPECT_TRUE(th->end());
    EXPECT_TRUE(th->Finished());
}

TEST_F(SegmentationThread, UnconvertibleFrameIsReportedAndSkipped) {
    DebugCapture debug;
    th = makeThread();
    cv::Mat bad(48, 64, CV_8UC2, cv::Scalar(1, 2));  // no BGR to grey conversion
    cv::Mat good = colourFrame();
    ASSERT_TRUE(th->addFrame(1, bad));
    ASSERT_TRUE(th->addFrame(2, good));
    th->Start();
    // Frame 1 leaves an exception message but no stored result, and the thread goes on to frame 2.
    EXPECT_EQ(collect(1), std::vector<int>{2});
    EXPECT_TRUE(debug.contains("Exception Msg=["));
}

TEST_F(SegmentationThread, LentBgraAndGreyFramesGiveTheCandidatesOfTheirBgrPicture) {
    th = makeThread();
    const cv::Mat bgr = colourFrame();
    cv::Mat bgra, grey;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    // Holds the lent pixels for the whole loop, as the thread works on them without a copy.
    std::vector<cv::Mat> frames{bgr, bgra, grey};
    th->Start();
    for (int n = 1; n <= 3; ++n) {
        cv::Mat& frame = frames[static_cast<size_t>(n - 1)];
        SCOPED_TRACE(frame.channels());
        ASSERT_TRUE(th->addFrame(n, frame, ThresholdTh::FrameHandover::Lend));
        // Once this returns true the result is ready, so getResult is called a single time without
        // polling.
        ASSERT_TRUE(th->waitFrameDone(n, 60000));
        Collected c;
        ASSERT_TRUE(th->getResult(c.frameNo, c.frame, c.contours));
        EXPECT_EQ(c.frameNo, n);
        EXPECT_EQ(c.frame.data, frame.data);  // lent, not copied
        ASSERT_TRUE(c.contours);
        ASSERT_EQ(c.contours->size(), 1u);
        EXPECT_EQ(c.contours->begin()->second.rect, kSquare);
        EXPECT_TRUE(th->deleteResult(n));
    }
}

TEST_F(SegmentationThread, WaitFrameDoneAlsoReturnsForADroppedFrameAndNotAfterTheEnd) {
    DebugCapture debug;
    th = makeThread();
    cv::Mat bad(48, 64, CV_8UC2, cv::Scalar(1, 2));
    cv::Mat good = colourFrame();
    EXPECT_FALSE(th->waitFrameDone(1, 0));
    ASSERT_TRUE(th->addFrame(1, bad));
    ASSERT_TRUE(th->addFrame(2, good));
    th->Start();
    // Done means dealt with, not stored: frame 1 is dropped and still counts, while collect finds
    // frame 2 alone.
    EXPECT_TRUE(th->waitFrameDone(1, 60000));
    EXPECT_TRUE(th->waitFrameDone(2, 60000));
    EXPECT_EQ(collect(1), std::vector<int>{2});
    EXPECT_TRUE(th->end());
    EXPECT_FALSE(th->waitFrameDone(3, 60000));  // at once: nothing will come any more
}
