#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "capture/PortalScreenCast.h"

// The video streams of one screen cast, received over the PipeWire remote the
// portal opened, in shared-memory buffers (memfd or plain memory) in BGRx,
// RGBx, xRGB or xBGR (and their alpha forms). Each stream keeps its latest
// picture, converted to BGR; a picture of a desktop rectangle is put together
// from the streams by their positions.
//
// PipeWire runs its own thread (a pw_thread_loop) from connect() to
// disconnect(); it converts each new buffer under `mutex` and notifies the
// waiters. The other functions may be called from any one thread at a time.
class TPipeWireFrames {
public:
    TPipeWireFrames();
    ~TPipeWireFrames();
    TPipeWireFrames(const TPipeWireFrames&) = delete;
    TPipeWireFrames& operator=(const TPipeWireFrames&) = delete;

    // Connects to the remote (the descriptor is duplicated, the caller keeps
    // its own) and asks for every stream. False with `why` set when PipeWire
    // cannot be reached.
    bool connect(int remoteFd, const std::vector<TPortalScreenCast::Stream>& streams,
                 std::string& why);
    // Stops the PipeWire thread and releases everything. Safe to call twice.
    void disconnect();

    // Waits up to timeoutMs until a buffer newer than `seen` (a count from
    // picture()) arrived, the connection was lost, or wake() was called. True
    // when a newer buffer is there.
    bool waitForNew(uint64_t seen, int timeoutMs);
    // Ends a waitForNew at once. Any thread.
    void wake();

    // Copies the part of the desktop rectangle (x, y, width, height in desktop
    // pixels) that the streams show into `out` (BGR, width x height, made black
    // first when it has another size). Streams whose pixels are scaled
    // (HiDPI) are scaled back to desktop pixels. Returns the count of buffers
    // received so far; `complete` tells whether every stream under the
    // rectangle has given a picture.
    uint64_t picture(const cv::Rect& rect, cv::Mat& out, bool& complete);

    // Why no more buffers come: empty while the connection is good. Any thread.
    std::string lost() const;

    struct Stream;  // one PipeWire stream and its latest picture

private:
    void markLost(const std::string& why);

    struct Loop;
    std::unique_ptr<Loop> loop;
    std::vector<std::unique_ptr<Stream>> streams;

    mutable std::mutex mutex;  // guards every Stream's picture, lostWhy, woken, count
    std::condition_variable changed;
    std::string lostWhy;
    bool woken = false;
    uint64_t count = 0;

    friend struct StreamCallbacks;
};
