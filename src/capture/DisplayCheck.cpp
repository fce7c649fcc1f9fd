#include "capture/DisplayCheck.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace MRVN {

// The capture opens its own connection; this one only tells "no display" apart
// from other failures.
void CheckDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) throw DisplayError("no X display: DISPLAY is not set");
    Display* display = XOpenDisplay(nullptr);
    if (!display) throw DisplayError(std::string("cannot open the X display '") + name + "'");
    XCloseDisplay(display);
}

}  // namespace MRVN
