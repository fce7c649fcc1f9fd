#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

#include "capture/FrameFeed.h"
#include "platform/PictureRate.h"
#include "platform/ThreadBase.h"
#include "settings/SettingsRecords.h"

class nsFrameSource;

// The frame source of a run: owns the frame buffer, starts the capture thread
// that fills it (the backend of the input setting's capture source, or of
// setSource: X11, the desktop portal, null), and hands out the oldest frame
// with the next number.
//
//   constructed --Init/setCaptureRect (GUI)--> Start --Execute: create capture,
//   init, start it, wait--> end() (GUI): this thread stops, then the capture
//   thread is ended and deleted --> deleted by the run controller.
//
// Buffer entries are keyed by capture tick count and all share the capture
// thread's single image, so every entry shows the latest capture; get() copies
// it under framesMutex. The buffer keeps at most inputSetting.maxImage entries.
// With inputSetting.skipUnchangedFrames (the default) an entry is made only for a
// new picture of the rectangle; off, on every capture pass.
// Init, setCaptureRect, get, deleteFrame and end are called on the GUI thread.
class FramesTh : public nsPlatform::ThreadBase, public TFrameFeed {
public:
    struct TRect {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;  // inclusive
        int32_t bottom = 0;  // inclusive
    };

    explicit FramesTh(bool createSuspended);
    ~FramesTh() override;

    // Loads the input setting from the store, numbers the next frame
    // `firstNumber`, empties the buffer. Before Start.
    void Init(int firstNumber);
    // Virtual-screen rectangle, right and bottom inclusive. Before Start.
    bool setCaptureRect(int left, int top, int right, int bottom);
    // Overrides the stored "Skip unchanged frames" for this source. After Init,
    // before Start.
    void setSkipUnchanged(bool skip);
    // Counts the new pictures of this source. Before Start().
    void setPictureRate(std::shared_ptr<TPictureRate> rate) { pictureRate = std::move(rate); }
    // Overrides the stored capture source for this run. After Init, before Start.
    void setSource(MRVN::CaptureSource source);

    // Cut a rectangle that reaches beyond the shared monitors down to its shared
    // part instead of refusing it (the desktop portal). Before Start.
    void setClipToShared(bool clip) { clipToShared = clip; }
    // Once set up: whether the failure is the rectangle's own (see
    // nsFrameSource::rectRefused), and what set-up changed about it. Any thread.
    bool rectRefused() const;
    std::string notice() const;

    // True while more frames can come (the input is the desktop).
    bool checkFrameNumber(int unused) const;
    // Hands out a copy of the oldest entry (scaled to 1280 wide when wider)
    // under the next number; the entry stays until deleteFrame. False, with
    // nothing changed, when the buffer is empty. Takes framesMutex.
    bool get(int& number, cv::Mat& image, long long& key);
    // Removes the entry; false when there was none. Takes framesMutex.
    bool deleteFrame(long long key);
    // The run's feed: get and deleteFrame in one. A live picture drops a frame
    // that finds no room in segmentation.
    bool take(int& frameNo, cv::Mat& frame) override;
    bool keepsEveryFrame() const override { return false; }
    // Stops this thread and the capture thread and waits for both, pumping
    // messages. Safe to call more than once and before Start.
    bool end();

    // Entries now in the buffer. Takes framesMutex.
    size_t bufferedFrames() const;
    // True once the capture was set up and started; false while starting or
    // when it could not be set up (no display, unusable rectangle).
    bool isCapturing() const;
    bool isRunning() const;
    // Why no frame comes or will come any more: the capture could not be set up
    // (a denied or missing portal) or lost its connection. Empty while starting
    // and while capturing goes well. Any thread.
    std::string failure() const;
    // True once the capture lost its connection to the X display: no frame comes
    // any more. GUI thread.
    bool displayLost() const;
    // The capture thread's finished passes (0 before it started capturing), for
    // waiters that need a number of passes to have gone by. Any thread.
    long long capturePasses() const;

protected:
    void Execute() override;

private:
    std::map<long long, cv::Mat> frames;
    mutable std::mutex framesMutex;  // guards frames, isResize, resizeSize
    int32_t frameCount = 1;
    std::atomic<bool> running{false};
    std::atomic<bool> capturing{false};
    bool isResize = false;
    cv::Size resizeSize;
    MRVN::typInputSetting inputSetting;
    TRect captureRect;
    bool clipToShared = false;

    // Created by Execute on this thread; ended and deleted by end() after this
    // thread has finished, so the two never touch it at the same time.
    std::shared_ptr<TPictureRate> pictureRate;
    std::unique_ptr<nsFrameSource> capture;
    std::atomic<bool> setupDone{false};  // capture is made and init() returned
    std::atomic<bool> setupCancelled{false};  // raised by end(): a waiting init() gives up
    mutable std::mutex failureMutex;     // guards setupFailure
    std::string setupFailure;

    std::mutex waitMutex;
    std::condition_variable waitCondition;
    bool stopRequested = false;
};
