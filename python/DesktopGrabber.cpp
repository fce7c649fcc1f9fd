#include "DesktopGrabber.h"

#include <chrono>
#include <string>
#include <thread>

#include "capture/PortalCaptureFactory.h"
#include "capture/nsFrameSource.h"
#include "cli/CaptureSource.h"
#include "cli/CliCommon.h"

namespace morvanepy {

namespace {

// How long the first picture may take: a screen cast's stream starts after the
// portal's answer (as the range selection waits for it).
constexpr auto kFirstPictureWait = std::chrono::seconds(10);

}  // namespace

DesktopGrabber::DesktopGrabber(int left, int top, int right, int bottom,
                               const std::string& source) {
    const MRVN::CaptureSource chosen = cli::prepareCaptureSource(source);
    capture = nsFrameSource::create(chosen, frames, framesMutex);
    if (!capture) cli::runtimeError(nsPortalCaptureFactory::missing());
    if (!capture->init(left, top, right, bottom)) {
        std::string why = capture->failure();
        capture->end();
        capture.reset();
        if (!why.empty()) cli::runtimeError(why);
        cli::runtimeError("cannot capture the rectangle " + std::to_string(left) + " " +
                          std::to_string(top) + " " + std::to_string(right) + " " +
                          std::to_string(bottom) + " of the X display");
    }
    frameSize = cv::Size(capture->getWidth(), capture->getHeight());
    // Only the newest picture matters to a caller that takes one at a time.
    capture->setMaxEntries(1);
    capture->setSkipUnchanged(true);
    capture->Start();
}

DesktopGrabber::~DesktopGrabber() { close(); }

cv::Size DesktopGrabber::size() const {
    std::lock_guard lock(callMutex);
    return frameSize;
}

void DesktopGrabber::checkSource() const {
    if (capture->displayLost()) cli::runtimeError(cli::lostDisplayMessage(handedOut));
    const std::string failure = capture->failure();
    if (!failure.empty()) cli::runtimeError(failure);
}

cv::Mat DesktopGrabber::grab(int waitMs) {
    std::lock_guard lock(callMutex);
    if (!capture) cli::runtimeError("the capture is closed");
    using Clock = std::chrono::steady_clock;
    const auto deadline =
        Clock::now() + (picture.empty() ? std::chrono::milliseconds(kFirstPictureWait)
                                        : std::chrono::milliseconds(waitMs));
    for (;;) {
        checkSource();
        {
            std::lock_guard framesLock(framesMutex);
            if (!frames.empty()) {
                // The entry shares the capture thread's image: copied under its lock.
                picture = frames.rbegin()->second.clone();
                frames.clear();
                break;
            }
        }
        if (Clock::now() >= deadline) {
            if (picture.empty()) cli::runtimeError("no picture came from the screen");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++handedOut;
    return picture.clone();
}

void DesktopGrabber::close() {
    std::lock_guard lock(callMutex);
    if (!capture) return;
    capture->end();
    capture.reset();
}

}  // namespace morvanepy
