#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>

class nsFrameSource;

namespace morvanepy {

// Pictures of a rectangle of the desktop, through the program's frame source: the
// X display or the desktop portal, chosen as morvane-cli capture chooses (the
// source option, else the stored input setting; auto is the portal in a Wayland
// session). The source's capture thread runs while the grabber is open and keeps
// the latest new picture. Any thread, one call at a time; the calls do not touch
// the Python interpreter.
class DesktopGrabber {
public:
    // Left, top, right, bottom in virtual-screen pixels, right and bottom inclusive
    // as the capture takes them; `source` is "auto", "x11", "portal" or empty (the
    // stored setting). Throws MRVN::DisplayError when there is no display, Error with the
    // command line's message when the portal refuses or the rectangle cannot be captured.
    DesktopGrabber(int left, int top, int right, int bottom, const std::string& source);
    ~DesktopGrabber();
    DesktopGrabber(const DesktopGrabber&) = delete;
    DesktopGrabber& operator=(const DesktopGrabber&) = delete;

    // The frame size: the rectangle's, width rounded down to a multiple of 4.
    cv::Size size() const;
    // Waits up to waitMs for a new picture of the rectangle, then returns it as 8-bit
    // BGR (the last one again when nothing changed); the parts of the rectangle that
    // no screen shows are black. The first call waits for the first picture. Throws
    // Error once closed, and with the command line's message when the X
    // display or the screen cast is lost.
    cv::Mat grab(int waitMs);
    // Stops the capture and releases the display or the screen cast; later grabs fail.
    void close();

private:
    // Throws when the source can no longer deliver. Under callMutex.
    void checkSource() const;

    mutable std::mutex callMutex;  // guards everything below
    std::map<long long, cv::Mat> frames;  // the capture thread's entries
    std::mutex framesMutex;               // guards frames and their pixels
    std::unique_ptr<nsFrameSource> capture;
    cv::Mat picture;  // the last picture handed out
    int handedOut = 0;
    cv::Size frameSize;
};

}  // namespace morvanepy
