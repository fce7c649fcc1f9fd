#pragma once

#include <memory>

// Asks the X server where the pointer is, in device pixels of the screen.
// Qt hands mouse positions over in its scaled units, rounded to whole units,
// which loses odd device pixels when the interface is scaled; the range
// selection window refines each mouse event's position with this. Holds one
// connection for its lifetime. The thread that made it only.
class nsPointerQuery {
public:
    nsPointerQuery();
    ~nsPointerQuery();
    nsPointerQuery(const nsPointerQuery&) = delete;
    nsPointerQuery& operator=(const nsPointerQuery&) = delete;

    // The pointer's position on the root window; false when there is no display.
    bool position(int& x, int& y);

private:
    struct State;
    std::unique_ptr<State> state;
};
