#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "platform/PictureRate.h"
#include "platform/ThreadBase.h"

// Declared in settings/SettingsRecords.h; only named here, so that this header
// (and the X11 capture's, which Xlib users include) pulls in no Qt header.
namespace MRVN {
enum class CaptureSource : int32_t;
}

// A live picture of one desktop rectangle: what the frame source (FramesTh) runs
// on its capture thread. Each backend reads the desktop its own way (X11, the
// desktop portal and PipeWire, or nothing at all) and keeps the same contract:
//
//   constructed (suspended) by the frame source's thread with the frame buffer
//   and its mutex --init()--> Start() --Execute: wait for a change of the
//   rectangle, convert it into the one shared image under framesMutex, append
//   an entry referring to it--> end() (GUI thread) --> deleted.
//
// This class runs the capture thread: its loop, the running flag, the waits of
// a pass and the stop. A backend gives only init() (open), getFrame() (wait for
// and read a picture) and release() (give back what init() took), plus, where
// it has them, a wake-up for Terminate() (OnTerminate), the loss of its
// connection (waitOnLoss) and whether it signals changes by itself.
//
// Frames are 8-bit BGR, the rectangle's width rounded down to a multiple of 4.
// init(), the setters and end() are called while the thread does not run;
// failure() and isRunning() from any thread.
class nsFrameSource : public nsPlatform::ThreadBase {
public:
    ~nsFrameSource() override;

    // Left, top, right, bottom in virtual-screen pixels, right and bottom
    // inclusive. False when the rectangle cannot be captured; failure() (or the
    // debug output) then says why.
    virtual bool init(int left, int top, int right, int bottom) = 0;
    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;

    // Waits up to timeoutMs for the rectangle to change and converts the new
    // picture into `out` under framesMutex. True when `out` holds a usable image
    // afterwards; `isNew` says whether it differs from the one before (the first
    // picture always does). Capture thread only (or one thread before Start).
    virtual bool getFrame(cv::Mat& out, int timeoutMs, bool* isNew = nullptr) = 0;

    // On (the default): an entry only for a new picture. Off: an entry on every
    // capture pass. Before Start.
    void setSkipUnchanged(bool skip);
    // At most this many buffer entries; the oldest keys are dropped when a new
    // entry would exceed it. 0 keeps every entry. Before Start.
    void setMaxEntries(size_t maxEntries);

    // Stops the thread and waits for it, pumping the GUI thread's messages every
    // 10 ms; then releases the backend's resources (release(), also when the
    // thread never ran) and pumps once more. GUI thread (the owner's).
    bool end();
    // True while the capture loop runs. Any thread.
    bool isRunning() const;

    // Why no more pictures can come: set-up refused (a denied or missing portal)
    // or a connection lost while capturing. Empty while the source is fine, and
    // always for backends whose failures only show on the debug output. Any thread.
    virtual std::string failure() const;
    // True when init() failed because of the rectangle itself (it reaches beyond
    // what the source can show), not because of the source. After init().
    virtual bool rectRefused() const { return false; }
    // What init() changed about the rectangle, for the user (a rectangle cut
    // down to what the source shows); empty when nothing. After init().
    virtual std::string notice() const { return std::string(); }
    // With clip true, init() cuts a rectangle that reaches beyond what the source
    // shows down to the part it shows instead of refusing it (sources that can
    // refuse a rectangle). Before init().
    virtual void setClipToShared(bool clip) { (void)clip; }
    // True once the connection to the X server was lost while capturing (X11
    // only; other sources tell their losses by failure()). Any thread.
    virtual bool displayLost() const;
    // Capture passes finished so far, whether or not they made an entry: a
    // waiter that needs "nothing came in N passes" counts these. Any thread.
    long long passCount() const { return passes.load(std::memory_order_acquire); }
    // Counts every entry made for a new picture. Before Start().
    void setPictureRate(std::shared_ptr<TPictureRate> rate) { pictureRate = std::move(rate); }

    // The desktop rectangle the pictures show (x, y, width, height): a picture
    // taken while one of the program's own menus or dialogs lies over it
    // (nsOwnWindows) makes no entry, and the entries before it, which share its
    // pixels, are dropped. Empty (the default): not checked. Before Start().
    void setDesktopArea(const cv::Rect& area) { desktopArea = area; }

    // A flag that, once raised by another thread, asks a set-up in progress
    // (init() waiting for the portal's answer) to give up. Before init().
    void setCancelFlag(const std::atomic<bool>* flag) { cancelFlag = flag; }

    // The backend a setting stands for at the start of a run: Auto is Portal
    // when WAYLAND_DISPLAY is set and not empty, X11 otherwise.
    static MRVN::CaptureSource resolve(MRVN::CaptureSource source);
    // A new, suspended source of the resolved kind filling `frames`.
    static std::unique_ptr<nsFrameSource> create(MRVN::CaptureSource source,
                                                 std::map<long long, cv::Mat>& frames,
                                                 std::mutex& framesMutex);
    // One still picture of a rectangle (right and bottom inclusive), as the
    // range selection shows it; empty when it cannot be taken (`why` says so
    // when given). Any thread that may block: the portal may ask the user.
    static cv::Mat grabStill(MRVN::CaptureSource source, int left, int top, int right, int bottom,
                             std::string* why = nullptr);
    // For sources that know their monitors only by asking (the portal): a still
    // of all of them and their rectangles (x, y, width, height in desktop
    // pixels); the still starts at their union's top-left. Empty with `why` set
    // when that fails, and for X11 and null, whose monitors come from the screen.
    static cv::Mat grabMonitors(MRVN::CaptureSource source, std::vector<cv::Rect>& monitors,
                                std::string& why);

protected:
    // `frames` and `framesMutex` belong to the frame source's thread and outlive
    // this object.
    nsFrameSource(std::map<long long, cv::Mat>& frames, std::mutex& framesMutex);

    // One capture pass of Execute: getFrame(frame, timeoutMs) and, when `frame`
    // is usable and new (with skipping off: on every pass), an entry keyed by the
    // tick count that shares `frame`'s pixels, the oldest entries dropped beyond
    // maxEntries, and a wake-up for the run loop. True when an entry was made.
    // Exceptions pass through. Capture thread.
    bool capturePass(cv::Mat& frame, int timeoutMs);
    // Runs one pass of the capture loop; an OpenCV or standard exception it throws
    // is told on the debug output, messages are pumped and the loop goes on.
    static void guardedPass(const std::function<void()>& pass);

    // The wait of a pass for a change: with skipping, a still screen wakes the
    // thread only every kIdleTimeoutMs (a change and the end of the thread end a
    // wait at once); every kPassTimeoutMs when each pass makes an entry, or when
    // only reading tells a change.
    static constexpr int kPassTimeoutMs = 5;
    static constexpr int kIdleTimeoutMs = 250;

    // The capture thread: until Terminate(), a guarded pass (capturePass into
    // `frame`) after another, each waiting kIdleTimeoutMs with skipping when the
    // backend signals changes, kPassTimeoutMs otherwise; a backend that lost its
    // connection waits instead (waitOnLoss).
    void Execute() final;
    // Whether the backend learns of a change without reading the picture (XDamage,
    // a new PipeWire buffer); without that, every pass reads. Capture thread.
    virtual bool signalsChanges() const { return true; }
    // Before each pass: when the backend can no longer deliver, it tells so on the
    // debug output (once), waits a little instead of the pass (its wake-up for
    // Terminate() still ends the wait) and returns true. Capture thread.
    virtual bool waitOnLoss() { return false; }
    // Gives back what init() took (connections, buffers, the portal session).
    // Called by end() and init() while the thread does not run; a backend's
    // destructor calls its own after joining.
    virtual void release() {}

    std::map<long long, cv::Mat>& frames;
    std::mutex& framesMutex;  // guards `frames` and the shared image's pixels
    size_t maxEntries = 0;
    bool skipUnchanged = true;
    std::shared_ptr<TPictureRate> pictureRate;
    const std::atomic<bool>* cancelFlag = nullptr;
    cv::Rect desktopArea;
    // The shared image every buffer entry refers to: made by init(), written by
    // getFrame under framesMutex.
    cv::Mat frame;

private:
    std::atomic<bool> running{false};
    std::atomic<long long> passes{0};
    bool covered = false;  // the last picture had one of our windows in it
    cv::Mat lastDesktop;   // the last entry's picture, while desktopArea is checked
};
