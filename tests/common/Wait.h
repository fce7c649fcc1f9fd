#pragma once
// Waiting on state instead of sleeping: a condition is checked until it holds or a
// deadline passes. Between two checks the waiter either sleeps a little or, on a
// thread with a Qt event loop (the GUI thread of a window test), handles that
// thread's events, so that what it waits for can happen.
#include <chrono>
#include <functional>

namespace testsupport {

enum class Pump {
    Sleep,     // a short sleep between checks (a thread without an event loop)
    QtEvents,  // the calling thread's Qt events are handled between checks
};

// True as soon as `condition` holds; false when it still does not at `deadline`
// (it is checked once more then).
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               Pump pump = Pump::Sleep);

}  // namespace testsupport
