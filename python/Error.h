#pragma once

#include <stdexcept>

namespace morvanepy {

// A failure the module reports with its own message; Python sees morvane.Error.
// (Wrong arguments are Python's own ValueError or TypeError.)
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace morvanepy
