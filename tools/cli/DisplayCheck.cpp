#include "cli/DisplayCheck.h"

#include <cstdlib>
#include <string>

// Before Xlib: its macros (None, Bool...) break the Qt headers that this one pulls in.
#include "cli/CliCommon.h"

#include <X11/Xlib.h>

namespace cli {

// The capture opens its own connection; this one only tells "no display" apart
// from other failures.
void checkDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) runtimeError("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(nullptr);
    if (!display) runtimeError(std::string("cannot open the X display '") + name + "'");
    XCloseDisplay(display);
}

}  // namespace cli
