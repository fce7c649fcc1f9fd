#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>

class nsDesktopCapture;

namespace morvanepy {

// Pictures of a rectangle of the X desktop, taken on the caller's thread one at a
// time with the program's desktop capture (its thread is never started). Any thread,
// one call at a time; the calls do not touch the Python interpreter.
class DesktopGrabber {
public:
    // Left, top, right, bottom in virtual-screen pixels, right and bottom inclusive
    // as the capture takes them. Throws MRVN::DisplayError when there is no display,
    // Error when the rectangle cannot be captured.
    DesktopGrabber(int left, int top, int right, int bottom);
    ~DesktopGrabber();
    DesktopGrabber(const DesktopGrabber&) = delete;
    DesktopGrabber& operator=(const DesktopGrabber&) = delete;

    // The frame size: the rectangle's, width rounded down to a multiple of 4.
    cv::Size size() const;
    // Waits up to waitMs for the screen to change, then returns a new 8-bit BGR picture
    // of the rectangle (the last one again when nothing changed); the parts of the
    // rectangle off the screen are black. Throws Error once closed.
    cv::Mat grab(int waitMs);
    // Releases the X connection; later grabs fail.
    void close();

private:
    mutable std::mutex callMutex;  // guards everything below
    std::map<long long, cv::Mat> unusedFrames;
    std::mutex framesMutex;
    std::unique_ptr<nsDesktopCapture> capture;
    cv::Mat picture;  // the capture's image, written where the screen changed
    cv::Size frameSize;
};

}  // namespace morvanepy
