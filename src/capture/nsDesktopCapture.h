#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <vector>

#include "capture/nsFrameSource.h"

// The X11 frame source: captures a rectangle of the X screen into one shared BGR
// image and appends a frame-buffer entry referring to it: by default only when the
// rectangle shows a new picture (a still screen then costs one wake-up per idle
// wait), with skipping off on every pass, about every 5 ms on a still screen (see
// nsFrameSource::Execute).
//
// Life cycle: constructed by the frame source's thread -> init() on that
// thread -> Start() -> capturing until end() (GUI thread, through the frame
// source) -> deleted by the frame source. The X connection and every X
// resource belong to the capture thread once it runs; init() and end() touch
// them only while the thread is not running.
//
// The rectangle is read at its virtual-screen position straight from the root
// window, clipped to the screen: columns and rows outside the screen are never
// read and stay black. New images are read with MIT-SHM into one segment made
// by init(); without MIT-SHM (a remote display) into one reused plain image.
// XDamage on the root window says whether anything inside the rectangle changed,
// and, with skipping, when it has stopped changing for a moment (a picture is
// taken whole, not while a program is halfway through drawing it); without XDamage
// every pass reads the screen. A read whose pixels equal the
// previous read's is no new picture.
class nsDesktopCapture : public nsFrameSource {
public:
    nsDesktopCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                     std::mutex& framesMutex);
    ~nsDesktopCapture() override;

    // Left, top, right, bottom in virtual-screen pixels, right and bottom
    // inclusive. Opens the connection, computes the frame size (width rounded
    // down to a multiple of 4), creates the black capture image and the read
    // buffers. False (nothing left behind, one debug line) when there is no
    // display or the screen cannot be read.
    bool init(int left, int top, int right, int bottom) override;
    int getWidth() const override;
    int getHeight() const override;

    // Waits up to timeoutMs for the rectangle to change, then reads it and
    // converts it into `out` under framesMutex. True when `out` holds a usable
    // image afterwards: the new one, or the previous one when nothing changed or
    // the read failed. The first call always reads the screen. `isNew`, when
    // given, tells whether `out` now shows a picture that differs from the one
    // before (the first read always does). Capture thread only (or any single
    // thread before Start).
    bool getFrame(cv::Mat& out, int timeoutMs, bool* isNew = nullptr) override;

    // The shared capture image that every buffer entry refers to. Read it under
    // framesMutex while the thread runs.
    const cv::Mat& image() const;

    // True once the connection to the X server was lost while capturing; no entry
    // is appended after that. Any thread.
    bool displayLost() const override;

    // One still picture of the rectangle (right and bottom inclusive, width
    // rounded down to a multiple of 4), black off the screen; empty when the
    // screen cannot be read. Any thread; opens a connection of its own.
    static cv::Mat grabStill(int left, int top, int right, int bottom);

protected:
    // Ends a wait for a screen change at once.
    void OnTerminate() override;
    // With XDamage; without it only reading tells a change.
    bool signalsChanges() const override;
    // A lost connection: told once, then 5 ms instead of a pass.
    bool waitOnLoss() override;
    // Releases the read buffers, the damage object and the connection, also when
    // the connection is lost.
    void release() override;

private:
    using Clock = std::chrono::steady_clock;
    // With skipping, a change is read once the rectangle has had no damage for
    // kSettle, but no later than kMaxSettle after the change was seen, so that a
    // screen that never stops changing is still captured.
    static constexpr std::chrono::microseconds kSettle{3000};
    static constexpr std::chrono::milliseconds kMaxSettle{50};

    bool waitForChange(int timeoutMs);
    // Takes the queued events; true when damage touched the rectangle (any damage
    // without skipping), which is then emptied.
    bool takeDamage();
    // Waits for an event, the wake-up or `until`; false when `until` has passed.
    bool pollDisplay(Clock::time_point until);
    void waitUntilStill();
    bool readScreen();
    // Whether the last read differs from the one before; keeps it for the next.
    bool differsFromPrevious();

    std::atomic<bool> lost{false};
    // Written by OnTerminate (any thread) to end a wait; read by the capture thread.
    int wakeFd = -1;

    // The X connection and read buffers; kept out of this header so that
    // Xlib's macros never meet the Qt headers of its users.
    struct XState;
    std::unique_ptr<XState> x;
    bool hasRead = false;  // a first read has been attempted
    // The rows of the last read (srcW x 4 bytes each), for telling a new picture.
    std::vector<unsigned char> previousRead;
    std::chrono::steady_clock::time_point lastReadTime{};  // paces reads without XDamage

    // Rectangle origin and frame size; the part of the frame that lies on the
    // screen (src* in screen pixels, dst* in frame pixels).
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t srcX = 0, srcY = 0, srcW = 0, srcH = 0;
    int32_t dstX = 0, dstY = 0;
};
