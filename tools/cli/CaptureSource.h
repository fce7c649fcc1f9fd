#pragma once

#include <string>

#include "settings/SettingsRecords.h"

namespace cli {

// The capture source of a capture command: the --source option's text (auto,
// x11, portal; empty: the stored input setting), resolved for this run (auto:
// the portal in a Wayland session, else X11). Makes ready what the source
// needs: an X display for X11 (an error with a message otherwise), the event
// loop object through which the desktop portal is reached. Main thread.
MRVN::CaptureSource prepareCaptureSource(const std::string& option);

}  // namespace cli
