#pragma once

#include <stdexcept>

namespace MRVN {

// There is no X display to capture from; the message says what the user can do.
class DisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a DisplayError when there is no X display to capture from. Kept apart so
// that Xlib's macros meet no Qt header.
void CheckDisplay();

}  // namespace MRVN
