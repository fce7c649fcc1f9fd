#pragma once

#include <optional>
#include <string>

#include "settings/SettingsRecords.h"

namespace MRVN {

// The capture source of a capture outside the window (the command line's capture,
// Python's): `requested`, or the stored input setting's when nothing was asked
// for, resolved for this run (Auto: the portal in a Wayland session, else X11).
// Makes ready what the source needs: an X display for X11 (DisplayError from
// capture/DisplayCheck.h otherwise), the event-loop object through which the
// desktop portal answers. The thread that opens the capture.
CaptureSource PrepareCaptureSource(std::optional<CaptureSource> requested);

// Why an X11 capture of the rectangle (right and bottom inclusive) cannot be made:
// it reaches off the screen (the union of the monitors, whose size the message
// gives), and its frames would be black where no monitor is. Empty when it lies on
// the screen, and for other sources (the portal captures what the user shares).
std::string RectOffScreen(CaptureSource source, int left, int top, int right, int bottom);

// The message of a capture whose X display went away after `frames` frames.
std::string LostDisplayMessage(int frames);

}  // namespace MRVN
