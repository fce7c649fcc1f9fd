/*
 * Answers for the portal capture in builds without it: create() gives null, and grabDesktop()
 * empties the monitor list and returns an empty picture with missing()'s text in `why`.
 */
#include "capture/PortalCaptureFactory.h"
#include "capture/nsFrameSource.h"

namespace nsPortalCaptureFactory {

std::unique_ptr<nsFrameSource> create(std::map<long long, cv::Mat>&, std::mutex&) {
    return nullptr;
}

std::string missing() {
    return "this build of Morvane has no desktop portal capture (libpipewire-0.3 or Qt DBus "
           "was missing when it was built)";
}

cv::Mat grabDesktop(std::vector<cv::Rect>& monitors, std::string& why) {
    monitors.clear();
    why = missing();
    return cv::Mat();
}

}  // namespace nsPortalCaptureFactory
