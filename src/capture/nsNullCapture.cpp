/*
 * Supplies one black picture and afterwards only idles. init fixes the size and clears the
 * delivered flag; the first getFrame then reports a new picture at once, and later calls wait for
 * their timeout or for OnTerminate.
 */
#include "capture/nsNullCapture.h"

#include <algorithm>
#include <chrono>

nsNullCapture::nsNullCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                             std::mutex& framesMutex)
    : nsFrameSource(frames, framesMutex) {
    (void)createSuspended;
}

nsNullCapture::~nsNullCapture() {
    Terminate();
    WaitFor();
}

bool nsNullCapture::init(int left, int top, int right, int bottom) {
    // Both edges are inclusive and the width is cut to a multiple of 4: left 0 and right 1921 give
    // 1922, then 1920. A width under 4 becomes zero and is refused.
    long long w = static_cast<long long>(right) - left + 1;
    w -= w % 4;
    const long long h = static_cast<long long>(bottom) - top + 1;
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15) return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    frame = cv::Mat::zeros(height, width, CV_8UC3);
    delivered = false;
    return true;
}

int nsNullCapture::getWidth() const { return width; }

int nsNullCapture::getHeight() const { return height; }

bool nsNullCapture::getFrame(cv::Mat& out, int timeoutMs, bool* isNew) {
    const bool first = !delivered;
    delivered = true;
    if (!first) {
        std::unique_lock lock(waitMutex);
        // The predicate ends the wait at once when the stop came before it began. A negative
        // timeout counts as zero.
        waitCondition.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                               [this] { return stopRequested; });
    }
    if (isNew) *isNew = first;
    std::lock_guard lock(framesMutex);
    if (out.empty() && width > 0) out = cv::Mat::zeros(height, width, CV_8UC3);
    return !out.empty();
}

void nsNullCapture::OnTerminate() {
    {
        std::lock_guard lock(waitMutex);
        stopRequested = true;
    }
    waitCondition.notify_all();
}
