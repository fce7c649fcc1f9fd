#pragma once

#include <opencv2/core.hpp>
#include <string>

// A view that shows annotated frames. The drawing thread finds it by window name
// ("image2") through the functions below, so the core needs no window toolkit;
// the GUI library provides the widget and registers it.
class TImageDisplay {
public:
    virtual ~TImageDisplay();

    // Shows an 8-bit BGR image unscaled; the view takes the image's size.
    // Called from any thread. It must copy what it keeps and return without
    // waiting for the GUI thread (which may be waiting for the caller's lock).
    // frameNo names the result the image shows (0: none), so that a click on the
    // picture can be taken back to that result's objects.
    virtual void showImage(const cv::Mat& image, int frameNo = 0) = 0;
};

namespace nsDisplay {

// A display registers under its window name while it exists and unregisters
// before it is destroyed. A later registration under the same name replaces an
// earlier one; unregistering only removes the given display. Any thread.
void registerDisplay(const std::string& name, TImageDisplay* display);
void unregisterDisplay(const std::string& name, TImageDisplay* display);

// Shows the image in the display of that name. False when none is registered.
// Holds the registry lock while the display takes its copy, so a display is
// never called after its unregisterDisplay has returned. Any thread.
bool showImage(const std::string& name, const cv::Mat& image, int frameNo = 0);

}  // namespace nsDisplay
