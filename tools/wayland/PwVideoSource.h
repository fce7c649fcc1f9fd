// A PipeWire video source node fed with captured frames: shared-memory
// (memfd) buffers, BGRx or RGBx, one fixed size, a new buffer whenever a new
// frame is pushed (and once when a consumer starts streaming). The node
// drives its graph.
#pragma once

#include <pipewire/pipewire.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "WlrCapture.h"

namespace morvane::wl {

class PwVideoSource {
public:
    // The loop must be running and unlocked; the first frame fixes the size
    // and the pixel format.
    PwVideoSource(pw_thread_loop* loop, pw_core* core, const std::string& name, Frame first);
    ~PwVideoSource();
    PwVideoSource(const PwVideoSource&) = delete;
    PwVideoSource& operator=(const PwVideoSource&) = delete;

    // The node id once PipeWire has exported the node; SPA_ID_INVALID when
    // it failed or did not come within a few seconds.
    std::uint32_t waitForNodeId();

    // Hands a new frame to the stream; called from any thread but the loop's.
    void push(Frame frame);

    // Callbacks of the stream (on the loop's thread).
    void stateChanged(pw_stream_state state);
    void paramChanged(std::uint32_t id, const spa_pod* param);
    void addBuffer(pw_buffer* buffer);
    void removeBuffer(pw_buffer* buffer);

private:
    // Fills a free buffer with the latest frame, queues it and wakes the
    // graph; the loop is locked.
    void sendLatest();

    pw_thread_loop* loop_;
    pw_stream* stream_ = nullptr;
    spa_hook listener_{};
    std::mutex mutex_;
    Frame latest_;
    std::uint32_t nodeId_ = SPA_ID_INVALID;
    bool failed_ = false;
    bool streaming_ = false;
    std::uint64_t sequence_ = 0;
};

}  // namespace morvane::wl
