/*
 * Reads the monitor layout of the default X screen into a list of rectangles and answers queries
 * from that list. getMinitorsInfo empties the list, refills it through addMinitorsInfo and then
 * sets the count, so the getters report no monitors until it has succeeded. The X connection lasts
 * only for that call.
 */
#include "capture/nsMultiDisplay.h"

#include <X11/extensions/Xrandr.h>

#include <memory>

#include "capture/X11Support.h"

namespace {

struct MonitorsFree {
    void operator()(XRRMonitorInfo* info) const { XRRFreeMonitors(info); }
};

}  // namespace

nsMultiDisplay::~nsMultiDisplay() = default;

bool nsMultiDisplay::getMinitorsInfo() {
    monitors.clear();
    monitorNum = 0;
    nsX11::DisplayPtr display = nsX11::OpenDisplay("nsMultiDisplay");
    if (!display) return false;

    Display* dpy = display.get();
    Window root = DefaultRootWindow(dpy);
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // Monitors exist from RandR 1.5 on; older servers only know the whole screen.
    if (XRRQueryExtension(dpy, &eventBase, &errorBase) && XRRQueryVersion(dpy, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int count = 0;
        // True asks for active monitors only. The array is freed as one block when info leaves
        // scope, so its values are copied out before that.
        std::unique_ptr<XRRMonitorInfo, MonitorsFree> info(XRRGetMonitors(dpy, root, True, &count));
        if (info) {
            for (int i = 0; i < count; ++i) {
                const XRRMonitorInfo& m = info.get()[i];
                // The far edges are exclusive: a monitor at x 1920 that is 1280 wide gives left
                // 1920 and right 3200.
                addMinitorsInfo(MONITORS{m.x, m.y, m.x + m.width, m.y + m.height});
            }
        }
    }
    // Also reached when RandR returned null or no monitors, so a true result comes with at least
    // one rectangle.
    if (monitors.empty()) {
        const int screen = DefaultScreen(dpy);
        addMinitorsInfo(MONITORS{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)});
    }
    monitorNum = static_cast<int32_t>(monitors.size());
    return true;
}

int32_t nsMultiDisplay::getMonitorNum() const { return monitorNum; }

bool nsMultiDisplay::getMonitorRECT(int index, MONITORS& rect) const {
    if (index < 0 || static_cast<size_t>(index) >= monitors.size()) return false;
    rect = monitors[static_cast<size_t>(index)];
    return true;
}

bool nsMultiDisplay::addMinitorsInfo(const MONITORS& rect) {
    monitors.push_back(rect);
    return true;
}
