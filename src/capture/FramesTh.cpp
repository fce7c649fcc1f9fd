/*
 * Sets up a capture backend on its own thread, then hands copies of the buffered pictures to the
 * run with consecutive numbers. Execute() creates and starts the backend, publishes the outcome
 * through setupDone and capturing, and sleeps until end(). The backend fills `frames` under
 * framesMutex while take(), or get() followed by deleteFrame(), empties it. The setters only store
 * values that Execute() reads, so they have to be called before Start.
 */
#include "capture/FramesTh.h"

#include <opencv2/imgproc.hpp>

#include "capture/FrameScale.h"
#include "capture/PortalCaptureFactory.h"
#include "capture/nsFrameSource.h"
#include "platform/MessagePump.h"
#include "settings/MorvaneDef.h"

FramesTh::FramesTh(bool createSuspended) { (void)createSuspended; }

FramesTh::~FramesTh() { end(); }

void FramesTh::Init(int firstNumber) {
    // Replaces the whole setting, so an override made by setSkipUnchanged() or setSource() before
    // this call is lost.
    MRVN::loadInputSetting(inputSetting);
    std::lock_guard lock(framesMutex);
    frameCount = firstNumber;
    frames.clear();
}

bool FramesTh::setCaptureRect(int left, int top, int right, int bottom) {
    captureRect = TRect{left, top, right, bottom};
    return true;
}

void FramesTh::setSkipUnchanged(bool skip) { inputSetting.skipUnchangedFrames = skip; }

void FramesTh::setSource(MRVN::CaptureSource source) { inputSetting.captureSource = source; }

std::string FramesTh::failure() const {
    // Known once the setup is done, together with rectRefused() and notice(): a
    // failure seen earlier could be read before whether the rectangle was refused.
    // capture is set before setupDone is raised and reset only by end().
    if (!setupDone.load(std::memory_order_acquire)) return std::string();
    {
        std::lock_guard lock(failureMutex);
        // A set-up failure takes precedence; without one, the backend reports what went wrong
        // while running.
        if (!setupFailure.empty()) return setupFailure;
    }
    return capture ? capture->failure() : std::string();
}

bool FramesTh::checkFrameNumber(int) const { return inputSetting.inputType == 0; }

bool FramesTh::get(int& number, cv::Mat& image, long long& key) {
    try {
        {
            std::lock_guard lock(framesMutex);
            if (frames.empty()) return false;
            // The map is ordered by tick count, so its first entry is the oldest.
            const auto oldest = frames.begin();
            // Made while the lock is held: the capture thread converts into the
            // shared image under the same lock, so no half-written image is seen.
            cv::Mat copy;
            if (isResize)
                cv::resize(oldest->second, copy, resizeSize, 0, 0, cv::INTER_LINEAR);
            else
                copy = oldest->second.clone();
            image = copy;
            // The number is used up only once the copy exists; if copying throws, the next call
            // gets the same number.
            number = frameCount++;
            key = oldest->first;
        }
        // Runs after the lock is released: a message handler that took framesMutex on this thread
        // would otherwise deadlock.
        nsPlatform::ProcessMessages();
        return true;
    } catch (...) {
        nsPlatform::ProcessMessages();
        throw;
    }
}

bool FramesTh::take(int& frameNo, cv::Mat& frame) {
    long long key = 0;
    if (!get(frameNo, frame, key)) return false;
    // The lock is free between the two calls, so the entry is removed by its key and not as the
    // first one.
    deleteFrame(key);
    return true;
}

bool FramesTh::deleteFrame(long long key) {
    bool erased = false;
    {
        std::lock_guard lock(framesMutex);
        if (frames.empty()) return false;
        erased = frames.erase(key) > 0;
    }
    nsPlatform::ProcessMessages();
    return erased;
}

size_t FramesTh::bufferedFrames() const {
    std::lock_guard lock(framesMutex);
    return frames.size();
}

bool FramesTh::isCapturing() const { return capturing.load(std::memory_order_acquire); }

bool FramesTh::isRunning() const { return running.load(std::memory_order_acquire); }

long long FramesTh::capturePasses() const {
    return capturing.load(std::memory_order_acquire) && capture ? capture->passCount() : 0;
}

bool FramesTh::displayLost() const {
    // capture is set before capturing is raised and reset only by end() on this
    // (the GUI) thread.
    return capturing.load(std::memory_order_acquire) && capture && capture->displayLost();
}

bool FramesTh::rectRefused() const {
    // Tests setupDone and not capturing, because a refused rectangle never gets as far as
    // capturing.
    return setupDone.load(std::memory_order_acquire) && capture && capture->rectRefused();
}

std::string FramesTh::notice() const {
    return setupDone.load(std::memory_order_acquire) && capture ? capture->notice()
                                                                 : std::string();
}

void FramesTh::Execute() {
    running.store(true, std::memory_order_release);
    capture = nsFrameSource::create(inputSetting.captureSource, frames, framesMutex);
    if (capture) {
        // Has to be set before init(), which may wait for an answer and can then be given up by
        // end().
        capture->setCancelFlag(&setupCancelled);
        capture->setClipToShared(clipToShared);
    }
    if (!capture) {
        std::lock_guard lock(failureMutex);
        setupFailure = nsPortalCaptureFactory::missing();
    } else if (capture->init(captureRect.left, captureRect.top, captureRect.right,
                             captureRect.bottom)) {
        const int w = capture->getWidth();
        const int h = capture->getHeight();
        {
            // get() reads both values under this lock. The size is the backend's own, which need
            // not equal the requested rectangle.
            std::lock_guard lock(framesMutex);
            resizeSize = nsFrameScale::ScaledSize(cv::Size(w, h));
            isResize = w > nsFrameScale::kMaxFrameWidth;
        }
        // A paused run must not grow the buffer without end.
        capture->setMaxEntries(static_cast<size_t>(std::max(1, inputSetting.maxImage)));
        capture->setSkipUnchanged(inputSetting.skipUnchangedFrames);
        capture->setPictureRate(pictureRate);
        capture->setDesktopArea(cv::Rect(captureRect.left, captureRect.top, w, h));
        capture->Start();
        // Raised after Start(), so whoever sees it true also sees a capture pointer that is set.
        capturing.store(true, std::memory_order_release);
    } else {
        std::lock_guard lock(failureMutex);
        setupFailure = capture->failure();
    }
    // Raised on each of the three outcomes, after its result is stored, so readers never see a
    // half-finished set-up.
    setupDone.store(true, std::memory_order_release);
    // Nothing here depends on polling: sleep until end() asks us to stop.
    {
        std::unique_lock lock(waitMutex);
        // The condition is tested before sleeping, so a stop requested during set-up is not
        // missed.
        waitCondition.wait(lock, [this] { return stopRequested || inputSetting.inputType != 0; });
    }
    nsPlatform::SleepMs(10);
    running.store(false, std::memory_order_release);
}

// The order matters: the cancel flag frees a waiting init(), the stop request wakes the sleep, and
// only when this thread has finished is the capture ended and deleted. A second call finds no
// capture and skips that part.
bool FramesTh::end() {
    setupCancelled.store(true, std::memory_order_release);
    Terminate();
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the waiter's
        // test and its sleep.
        std::lock_guard lock(waitMutex);
        stopRequested = true;
    }
    waitCondition.notify_all();
    WaitForPumping();
    // From here failure() and notice() return empty strings, so their text has to be fetched
    // before end().
    setupDone.store(false, std::memory_order_release);
    if (capture) {
        capture->end();
        capture.reset();
    }
    capturing.store(false, std::memory_order_release);
    return true;
}
