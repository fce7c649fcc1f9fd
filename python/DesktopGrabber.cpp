#include "DesktopGrabber.h"

#include <string>

#include "Error.h"
#include "capture/DisplayCheck.h"
#include "capture/nsDesktopCapture.h"

namespace morvanepy {

DesktopGrabber::DesktopGrabber(int left, int top, int right, int bottom) {
    MRVN::CheckDisplay();
    capture = std::make_unique<nsDesktopCapture>(true, unusedFrames, framesMutex);
    if (!capture->init(left, top, right, bottom))
        throw Error("cannot capture the rectangle " + std::to_string(left) + " " +
                    std::to_string(top) + " " + std::to_string(right) + " " +
                    std::to_string(bottom) + " of the X display");
    frameSize = cv::Size(capture->getWidth(), capture->getHeight());
}

DesktopGrabber::~DesktopGrabber() { close(); }

cv::Size DesktopGrabber::size() const {
    std::lock_guard lock(callMutex);
    return frameSize;
}

cv::Mat DesktopGrabber::grab(int waitMs) {
    std::lock_guard lock(callMutex);
    if (!capture) throw Error("the capture is closed");
    if (!capture->getFrame(picture, waitMs)) throw Error("cannot read the X display");
    return picture.clone();
}

void DesktopGrabber::close() {
    std::lock_guard lock(callMutex);
    if (!capture) return;
    capture->end();
    capture.reset();
}

}  // namespace morvanepy
