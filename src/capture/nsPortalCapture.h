#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "capture/nsFrameSource.h"

class TPortalScreenCast;
class TPipeWireFrames;

// The frame source of a Wayland session: a screen cast through the desktop
// portal (TPortalScreenCast), received from PipeWire (TPipeWireFrames). The
// streams' positions and sizes place their pictures on the desktop, so the
// rectangle is read at its desktop position, across monitors when it spans
// them. A rectangle that reaches beyond the shared monitors is refused
// (rectRefused()), or, with setClipToShared, cut down to its shared part
// (notice() says so): no part of a frame is left black for want of a monitor.
//
// init() asks the portal (which may ask the user; the restore token kept in the
// store lets it skip the question, and a new token is stored). When the
// restored monitors do not show the rectangle, the portal is asked again
// without the token. A new picture is made only when a new buffer arrived
// and the rectangle's pixels changed, as XDamage and the pixel comparison do
// on X11; before the first buffer, no frame is made at all.
//
// A denied or missing portal (init) and a lost PipeWire connection (while
// capturing) are told by failure(); after a loss no more entries are made.
// Threads: init() on the frame source's thread (it waits for the portal in a
// local event loop; a QCoreApplication must exist); Execute on the capture
// thread; end() on the GUI thread; PipeWire's own thread fills the pictures.
class nsPortalCapture : public nsFrameSource {
public:
    nsPortalCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                    std::mutex& framesMutex);
    ~nsPortalCapture() override;

    bool init(int left, int top, int right, int bottom) override;
    int getWidth() const override;
    int getHeight() const override;
    bool getFrame(cv::Mat& out, int timeoutMs, bool* isNew = nullptr) override;
    std::string failure() const override;
    bool rectRefused() const override;
    std::string notice() const override;
    void setClipToShared(bool clip) override;

    // The desktop rectangles (x, y, width, height) of the monitors being cast,
    // after init().
    std::vector<cv::Rect> monitors() const;

    // A still of every monitor the portal shares (as the range selection shows
    // it): `monitors` gets their desktop rectangles, the picture covers their
    // union, which starts at the union's top-left (parts no monitor covers stay
    // black). Empty with `why` set when the portal refused or no picture came.
    // The restore token is used and kept as by init(). A thread that may block.
    static cv::Mat grabDesktop(std::vector<cv::Rect>& monitors, std::string& why);

protected:
    // Wakes a wait for a new buffer.
    void OnTerminate() override;
    // A lost connection: told once, then a wait of kIdleTimeoutMs instead of a
    // pass.
    bool waitOnLoss() override;
    // Stops the PipeWire thread and closes the portal session.
    void release() override;

private:
    enum class OpenResult { Opened, Refused, Elsewhere };
    // Opens the cast; Elsewhere when its monitors do not show the rectangle.
    OpenResult open(const QString& restoreToken, std::string& why);
    static std::string sharedText(const std::vector<cv::Rect>& shared);

    std::unique_ptr<TPortalScreenCast> session;
    std::unique_ptr<TPipeWireFrames> pipeWire;

    cv::Rect rect;            // desktop pixels; width rounded down to a multiple of 4
    cv::Mat composed;         // the rectangle as last put together; capture thread
    cv::Mat previous;         // the picture before, for telling a new one
    uint64_t seen = 0;        // buffers received when `composed` was made
    bool hasPicture = false;  // a complete picture was made
    bool clipToShared = false;  // set before init()
    bool refused = false;       // init() refused the rectangle itself
    std::string clipNote;       // how init() cut the rectangle down; empty when it did not

    mutable std::mutex failureMutex;  // guards setupFailure
    std::string setupFailure;
};
