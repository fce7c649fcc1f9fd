#pragma once

#include <string>

struct _XDisplay;

// Drives the X server like a user: pointer moves, button presses and key strokes
// through the XTest extension, on a connection of its own, so it may be used from
// a thread other than the GUI thread while the application pumps its events.
// Each call returns once the input has reached the server and the windows of
// this process have handled it.
class XDriver {
public:
    XDriver();
    ~XDriver();
    XDriver(const XDriver&) = delete;
    XDriver& operator=(const XDriver&) = delete;

    bool ok() const { return display != nullptr; }

    void moveTo(int x, int y);
    void click(int x, int y);
    // The same with the right button (a context menu).
    void rightClick(int x, int y);
    // Left button down at the start, moved in small steps, released at the end.
    void drag(int x0, int y0, int x1, int y1);
    // Presses and releases one key, given by its X key name ("Return", "Escape", "F1").
    void key(const std::string& keyName);
    // Gives the keyboard focus to a window (there is no window manager to do it).
    void focus(unsigned long window);

private:
    void sync();

    _XDisplay* display = nullptr;
};

// The top-level window of the display whose title is `title` and that is mapped;
// 0 when there is none.
unsigned long FindMappedWindow(const std::string& title);
