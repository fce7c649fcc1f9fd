#include "capture/nsFrameSource.h"

#include <chrono>
#include <cstdlib>
#include <exception>

#include "capture/OwnWindows.h"
#include "capture/PortalCaptureFactory.h"
#include "capture/nsDesktopCapture.h"
#include "capture/nsNullCapture.h"
#include "nslib/nsDebug.h"
#include "platform/MessagePump.h"
#include "settings/SettingsRecords.h"

nsFrameSource::nsFrameSource(std::map<long long, cv::Mat>& frames, std::mutex& framesMutex)
    : frames(frames), framesMutex(framesMutex) {}

nsFrameSource::~nsFrameSource() = default;

void nsFrameSource::setSkipUnchanged(bool skip) { skipUnchanged = skip; }

void nsFrameSource::setMaxEntries(size_t entries) { maxEntries = entries; }

bool nsFrameSource::capturePass(cv::Mat& frame, int timeoutMs) {
    bool isNew = false;
    // Without skipping, whether the picture is new does not matter: the backends
    // then spare the comparison.
    const bool usable = getFrame(frame, timeoutMs, skipUnchanged ? &isNew : nullptr);
    if (!usable || (!isNew && skipUnchanged)) {
        passes.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    if (!desktopArea.empty() && nsOwnWindows::cover(desktopArea)) {
        // Our own menu or dialog is in the picture: it is no picture of the
        // desktop, and neither are the waiting entries, which share its pixels.
        covered = true;
        std::lock_guard lock(framesMutex);
        frames.clear();
        passes.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    if (covered) {
        // Gone again: the repaint of what it covered is no new picture when it
        // shows what the last frame before it showed.
        covered = false;
        if (skipUnchanged && lastDesktop.size == frame.size && lastDesktop.type() == frame.type() &&
            cv::norm(lastDesktop, frame, cv::NORM_INF) == 0) {
            passes.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
    }
    {
        std::lock_guard lock(framesMutex);
        frames[cv::getTickCount()] = frame;  // shares the pixels, no copy
        while (maxEntries > 0 && frames.size() > maxEntries) frames.erase(frames.begin());
    }
    // Only this thread writes the pixels: no lock needed to read them.
    if (!desktopArea.empty() && skipUnchanged) frame.copyTo(lastDesktop);
    passes.fetch_add(1, std::memory_order_acq_rel);
    if (pictureRate) pictureRate->count();
    // A run loop waiting for work takes the frame at once.
    nsPlatform::WakeMessages();
    return true;
}

void nsFrameSource::Execute() {
    running.store(true, std::memory_order_release);
    while (!Terminated()) {
        guardedPass([this] {
            // The last picture of a source that went away is no new frame.
            if (waitOnLoss()) return;
            capturePass(frame, skipUnchanged && signalsChanges() ? kIdleTimeoutMs : kPassTimeoutMs);
        });
    }
    nsPlatform::SleepMs(10);
    running.store(false, std::memory_order_release);
}

bool nsFrameSource::end() {
    Terminate();
    WaitForPumping();
    release();
    nsPlatform::ProcessMessages();
    return true;
}

bool nsFrameSource::isRunning() const { return running.load(std::memory_order_acquire); }

void nsFrameSource::guardedPass(const std::function<void()>& pass) {
    try {
        pass();
    } catch (const cv::Exception& e) {
        nsDebug::sprintf("cv::Exception Code=[%d] Msg=[%s]", e.code, e.msg.c_str());
        nsPlatform::ProcessMessages();
    } catch (const std::exception& e) {
        nsDebug::sprintf("Exception Msg=[%s]", e.what());
        nsPlatform::ProcessMessages();
    }
}

std::string nsFrameSource::failure() const { return std::string(); }

bool nsFrameSource::displayLost() const { return false; }

MRVN::CaptureSource nsFrameSource::resolve(MRVN::CaptureSource source) {
    if (source != MRVN::CaptureSource::Auto) return source;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return wayland && *wayland ? MRVN::CaptureSource::Portal : MRVN::CaptureSource::X11;
}

std::unique_ptr<nsFrameSource> nsFrameSource::create(MRVN::CaptureSource source,
                                                     std::map<long long, cv::Mat>& frames,
                                                     std::mutex& framesMutex) {
    switch (resolve(source)) {
        case MRVN::CaptureSource::Portal:
            return nsPortalCaptureFactory::create(frames, framesMutex);
        case MRVN::CaptureSource::Null:
            return std::make_unique<nsNullCapture>(true, frames, framesMutex);
        case MRVN::CaptureSource::X11:
        case MRVN::CaptureSource::Auto:
            break;
    }
    return std::make_unique<nsDesktopCapture>(true, frames, framesMutex);
}

cv::Mat nsFrameSource::grabStill(MRVN::CaptureSource source, int left, int top, int right,
                                 int bottom, std::string* why) {
    source = resolve(source);
    if (source == MRVN::CaptureSource::X11) {
        cv::Mat still = nsDesktopCapture::grabStill(left, top, right, bottom);
        if (still.empty() && why) *why = "cannot read the X screen";
        return still;
    }
    std::map<long long, cv::Mat> unused;
    std::mutex mutex;
    std::unique_ptr<nsFrameSource> capture = create(source, unused, mutex);
    if (!capture) {
        if (why) *why = nsPortalCaptureFactory::missing();
        return cv::Mat();
    }
    cv::Mat still;
    if (capture->init(left, top, right, bottom)) {
        // The first picture of a stream comes when the stream has started.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!capture->getFrame(still, 100) && capture->failure().empty() &&
               std::chrono::steady_clock::now() < deadline) {
        }
        if (still.empty() && why)
            *why = capture->failure().empty() ? "no picture came from the screen cast"
                                              : capture->failure();
    } else if (why) {
        *why = capture->failure();
    }
    capture->end();
    return still;
}

cv::Mat nsFrameSource::grabMonitors(MRVN::CaptureSource source, std::vector<cv::Rect>& monitors,
                                    std::string& why) {
    monitors.clear();
    if (resolve(source) != MRVN::CaptureSource::Portal) {
        why = "the monitors of this source come from the screen";
        return cv::Mat();
    }
    return nsPortalCaptureFactory::grabDesktop(monitors, why);
}
