/*
 * Runs a frame source over one rectangle and hands its pictures out one at a time. The constructor
 * settles the source, checks the rectangle against it and starts the source last, after its limits
 * are set. From then on the source fills the frames map under framesMutex, and grab() polls that
 * map, taking framesMutex inside callMutex. close() drops the source, and a null capture marks the
 * grabber as closed.
 */
#include "DesktopGrabber.h"

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Error.h"
#include "capture/CaptureSource.h"
#include "capture/PortalCaptureFactory.h"
#include "capture/nsFrameSource.h"
#include "settings/MorvaneDef.h"

namespace morvanepy {

namespace {

// How long the first picture may take: a screen cast's stream starts after the
// portal's answer (as the range selection waits for it).
constexpr auto kFirstPictureWait = std::chrono::seconds(10);

}  // namespace

DesktopGrabber::DesktopGrabber(int left, int top, int right, int bottom,
                               const std::string& source) {
    std::optional<MRVN::CaptureSource> requested;
    if (!source.empty()) {
        MRVN::CaptureSource parsed = MRVN::CaptureSource::Auto;
        if (!MRVN::parseCaptureSource(source, parsed) || parsed == MRVN::CaptureSource::Null)
            throw std::invalid_argument("source must be auto, x11 or portal, not '" + source + "'");
        requested = parsed;
    }
    const MRVN::CaptureSource chosen = MRVN::PrepareCaptureSource(requested);
    if (const std::string off = MRVN::RectOffScreen(chosen, left, top, right, bottom); !off.empty())
        throw std::invalid_argument(off);
    capture = nsFrameSource::create(chosen, frames, framesMutex);
    if (!capture) throw Error(nsPortalCaptureFactory::missing());
    if (!capture->init(left, top, right, bottom)) {
        // The reason is read before end() and reset(), since the source that holds it is about to
        // go.
        std::string why = capture->failure();
        capture->end();
        capture.reset();
        if (!why.empty()) throw Error(why);
        throw Error("cannot capture the rectangle " + std::to_string(left) + " " +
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
    if (capture->displayLost()) throw Error(MRVN::LostDisplayMessage(handedOut));
    const std::string failure = capture->failure();
    if (!failure.empty()) throw Error(failure);
}

cv::Mat DesktopGrabber::grab(int waitMs) {
    std::lock_guard lock(callMutex);
    if (!capture) throw Error("the capture is closed");
    using Clock = std::chrono::steady_clock;
    // An empty picture means nothing was handed out yet, so the first call may take 10 s whatever
    // waitMs says; with waitMs 100 a later one gives up after 100 ms.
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
        // Checked after the map, so even a waitMs of 0 looks once for a new picture. At the
        // deadline the last picture is repeated.
        if (Clock::now() >= deadline) {
            if (picture.empty()) throw Error("no picture came from the screen");
            break;
        }
        // framesMutex is free during the sleep, so the capture thread can add its entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ++handedOut;
    // A copy, so that a caller who writes into it leaves the picture kept for repeats alone.
    return picture.clone();
}

void DesktopGrabber::close() {
    std::lock_guard lock(callMutex);
    if (!capture) return;
    capture->end();
    capture.reset();
}

}  // namespace morvanepy
