#pragma once

#include <atomic>
#include <condition_variable>

#include "capture/nsFrameSource.h"

// The frame source without a desktop: one black picture of the rectangle's
// size, then nothing until the thread ends (a still screen that never changes).
// With skipping off, an entry on every pass as on a still X screen. For runs and
// tests where no desktop is to be read.
class nsNullCapture : public nsFrameSource {
public:
    nsNullCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                  std::mutex& framesMutex);
    ~nsNullCapture() override;

    bool init(int left, int top, int right, int bottom) override;
    int getWidth() const override;
    int getHeight() const override;
    bool getFrame(cv::Mat& out, int timeoutMs, bool* isNew = nullptr) override;

protected:
    // Ends the wait of a pass.
    void OnTerminate() override;

private:
    bool delivered = false;
    int width = 0;
    int height = 0;

    std::mutex waitMutex;  // guards stopRequested
    std::condition_variable waitCondition;
    bool stopRequested = false;
};
