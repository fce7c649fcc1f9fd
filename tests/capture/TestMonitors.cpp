/*
 * Creates RandR monitors from a list over one X connection that stays open until the destructor
 * deletes them by their name atoms; an early return leaves ok() false, so a caller can tell that
 * no monitor was set.
 */
#include "TestMonitors.h"

#include <X11/extensions/Xrandr.h>

TestMonitors::TestMonitors(const std::vector<Monitor>& monitors) {
    display = XOpenDisplay(nullptr);
    if (!display) return;
    Window root = DefaultRootWindow(display);
    XRRScreenResources* resources = XRRGetScreenResources(display, root);
    if (!resources || resources->noutput < 1) {
        if (resources) XRRFreeScreenResources(resources);
        return;
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        XRRMonitorInfo* info = XRRAllocateMonitor(display, i == 0 ? 1 : 0);
        info->name = XInternAtom(display, m.name.c_str(), False);
        info->x = m.x;
        info->y = m.y;
        info->width = m.width;
        info->height = m.height;
        info->mwidth = m.width / 4;
        info->mheight = m.height / 4;
        // Only the first monitor was allocated with an output slot, so writing outputs[0] for a
        // later one would run past its array.
        if (i == 0) info->outputs[0] = resources->outputs[0];
        names.push_back(info->name);
        XRRSetMonitor(display, root, info);
        XRRFreeMonitors(info);
    }
    XRRFreeScreenResources(resources);
    // Waits until the server has handled the requests.
    XSync(display, False);
    applied = true;
}

TestMonitors::~TestMonitors() {
    if (!display) return;
    Window root = DefaultRootWindow(display);
    for (unsigned long name : names) XRRDeleteMonitor(display, root, name);
    XSync(display, False);
    XCloseDisplay(display);
}
