// Captures whole outputs of a wlroots compositor (sway) into memory through
// the wlr-screencopy protocol with shared-memory buffers, which the
// compositor fills with no GPU.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct wl_display;
struct wl_registry;
struct wl_shm;
struct wl_output;
struct zwlr_screencopy_manager_v1;
struct zxdg_output_manager_v1;
struct zxdg_output_v1;

namespace morvane::wl {

// One output of the compositor: its name and its rectangle in the layout
// (logical coordinates).
struct OutputInfo {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// One captured frame. Pixels are 4 bytes each, top row first; bgrx tells
// the byte order (true: B G R x, false: R G B x).
struct Frame {
    int width = 0, height = 0, stride = 0;
    bool bgrx = true;
    std::vector<std::uint8_t> pixels;
};

class WlrCapture {
public:
    // Connects to the compositor named by WAYLAND_DISPLAY; throws
    // std::runtime_error when it or the protocols are missing.
    WlrCapture();
    ~WlrCapture();
    WlrCapture(const WlrCapture&) = delete;
    WlrCapture& operator=(const WlrCapture&) = delete;

    std::vector<OutputInfo> outputs() const;

    // Captures the next frame of the output with this name: at once (the
    // compositor renders one for it), or with onlyChanged once the output's
    // content has changed since this connection's previous capture of it.
    // Returns false when the compositor refused, or when stopFd became
    // readable while waiting (stopFd < 0: no such descriptor).
    bool capture(const std::string& output, bool onlyChanged, Frame& frame, int stopFd = -1);

    struct OutputEntry {
        WlrCapture* owner = nullptr;
        wl_output* output = nullptr;
        zxdg_output_v1* xdgOutput = nullptr;
        std::uint32_t globalName = 0;
        OutputInfo info;
    };

    // Protocol callbacks reach these.
    wl_shm* shm_ = nullptr;
    zwlr_screencopy_manager_v1* screencopy_ = nullptr;
    std::uint32_t screencopyVersion_ = 0;
    zxdg_output_manager_v1* xdgOutputManager_ = nullptr;
    std::vector<OutputEntry*> outputs_;

private:
    bool dispatchUntil(const std::function<bool()>& done, int stopFd);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
};

}  // namespace morvane::wl
