/*
 * Forwards the factory's functions to nsPortalCapture, so callers need only the factory's header;
 * with the capture built in, missing() has nothing to explain and gives an empty string.
 */
#include "capture/PortalCaptureFactory.h"

#include "capture/nsPortalCapture.h"

namespace nsPortalCaptureFactory {

std::unique_ptr<nsFrameSource> create(std::map<long long, cv::Mat>& frames,
                                      std::mutex& framesMutex) {
    return std::make_unique<nsPortalCapture>(true, frames, framesMutex);
}

std::string missing() { return std::string(); }

cv::Mat grabDesktop(std::vector<cv::Rect>& monitors, std::string& why) {
    return nsPortalCapture::grabDesktop(monitors, why);
}

}  // namespace nsPortalCaptureFactory
