#pragma once

#include <string>

#include "settings/SettingsRecords.h"

namespace cli {

// The capture source of a capture command: the --source option's text (auto,
// x11, portal; empty: the stored input setting), resolved for this run (auto:
// the portal in a Wayland session, else X11). Makes ready what the source
// needs: an X display for X11 (an error with a message otherwise), the event
// loop object through which the desktop portal is reached. Main thread.
// Main thread (Python: the thread that opens the capture).
MRVN::CaptureSource prepareCaptureSource(const std::string& option);

// The message of a capture whose X display went away after `frames` frames.
std::string lostDisplayMessage(int frames);

}  // namespace cli
