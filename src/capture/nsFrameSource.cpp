#include "capture/nsFrameSource.h"

#include <chrono>
#include <cstdlib>

#include "capture/PortalCaptureFactory.h"
#include "capture/nsDesktopCapture.h"
#include "capture/nsNullCapture.h"
#include "settings/SettingsRecords.h"

nsFrameSource::~nsFrameSource() = default;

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
