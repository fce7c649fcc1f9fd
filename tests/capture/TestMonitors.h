#pragma once

#include <string>
#include <vector>

struct _XDisplay;

// Defines RandR monitors on the test display for its lifetime (the way
// `xrandr --setmonitor` does) and removes them again afterwards. The first
// monitor takes over the screen's output, so only the given monitors remain.
class TestMonitors {
public:
    struct Monitor {
        std::string name;
        int x, y, width, height;
    };

    explicit TestMonitors(const std::vector<Monitor>& monitors);
    ~TestMonitors();
    TestMonitors(const TestMonitors&) = delete;
    TestMonitors& operator=(const TestMonitors&) = delete;

    bool ok() const { return applied; }

private:
    _XDisplay* display = nullptr;
    std::vector<unsigned long> names;  // monitor name atoms
    bool applied = false;
};
