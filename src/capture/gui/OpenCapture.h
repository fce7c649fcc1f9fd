#pragma once

#include <string>

#include "capture/CaptureRange.h"

class TSelectRangeForm;

// The main window's OpenCapture: with `reuse` true it returns true at once and
// changes nothing. Otherwise it lays the range selection window over all
// monitors with the previous selection and waits for the user; on OK it sets
// the capture rectangle (virtual-screen pixels, right and bottom inclusive)
// and its size, stores it as the last selection and returns true. Cancel
// returns false with nothing changed or stored and *why left empty. When the screen cannot be
// captured for the selection (a refused or missing desktop portal), false with
// *why, when given, saying so (otherwise a message box says it); the same for a
// rectangle that cannot be captured. GUI thread.
// Lets the windows that a window of ours covered until now repaint before the
// screen is read: about 100 ms of our own events (user input waits, so nothing
// can start a second run meanwhile); other programs repaint in the same time.
// Without it, a still or the first picture of a run would show what covered them.
void LetCoveredWindowsRepaint();

bool OpenCapture(TSelectRangeForm& form, bool reuse, TDesktopRect& captureRect,
                 TCaptureSize& captureSize, std::string* why = nullptr);
