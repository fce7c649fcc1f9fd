#pragma once

namespace cli {

// Throws a runtime CliError with a message the user can act on when there is no
// X display to capture from. Kept apart so that Xlib's macros meet no Qt header.
void checkDisplay();

}  // namespace cli
