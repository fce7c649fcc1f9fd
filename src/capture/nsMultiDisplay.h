#pragma once

#include <cstdint>
#include <vector>

// The rectangles of the display monitors, in virtual-screen pixels (the X
// screen's root window coordinates). Short-lived: construct, getMinitorsInfo,
// read, destroy. Any thread; each call opens its own X connection.
class nsMultiDisplay {
public:
    // One monitor: right and bottom exclusive.
    struct MONITORS {
        int32_t left = 0;
        int32_t top = 0;
        int32_t right = 0;
        int32_t bottom = 0;
    };

    virtual ~nsMultiDisplay();

    // Lists the RandR monitors of the default screen in the server's order; one
    // monitor covering the root window when the server has no RandR monitors.
    // False (and no monitor) when there is no X display.
    bool getMinitorsInfo();
    int32_t getMonitorNum() const;
    // False and `rect` unchanged for an index outside the list.
    bool getMonitorRECT(int index, MONITORS& rect) const;
    bool addMinitorsInfo(const MONITORS& rect);

private:
    int32_t monitorNum = 0;
    std::vector<MONITORS> monitors;
};
