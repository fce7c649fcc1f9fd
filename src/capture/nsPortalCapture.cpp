/*
 * Captures a desktop rectangle from a portal screen cast whose pictures arrive through PipeWire.
 * init opens the session, checks the rectangle against the shared monitors and then connects
 * PipeWire to the session's descriptor and streams. getFrame composes the rectangle from the
 * newest buffers, compares it with the previous picture and copies changes into the shared frame
 * under framesMutex. release undoes both connections in reverse order. grabDesktop goes the same
 * way for one still picture, with a session of its own.
 */
#include "capture/nsPortalCapture.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "capture/PipeWireFrames.h"
#include "capture/PortalCoverage.h"
#include "capture/PortalScreenCast.h"
#include "nslib/nsDebug.h"
#include "platform/MessagePump.h"
#include "settings/MorvaneDef.h"

namespace {

// Writes left, top, right and bottom with inclusive far edges, the form init takes: x 0, y 0, 1920
// by 1080 becomes "0 0 1919 1079".
std::string describe(const cv::Rect& r) {
    return std::to_string(r.x) + " " + std::to_string(r.y) + " " +
           std::to_string(r.x + r.width - 1) + " " + std::to_string(r.y + r.height - 1);
}

}  // namespace

nsPortalCapture::nsPortalCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                                 std::mutex& framesMutex)
    : nsFrameSource(frames, framesMutex) {
    (void)createSuspended;
}

nsPortalCapture::~nsPortalCapture() {
    // The thread has to be finished before release, because a running getFrame uses pipeWire.
    Terminate();
    WaitFor();
    release();
}

std::string nsPortalCapture::sharedText(const std::vector<cv::Rect>& shared) {
    std::string text;
    for (const cv::Rect& m : shared) text += (text.empty() ? "" : ", ") + describe(m);
    return text;
}

// Opens a portal session and judges whether its monitors cover rect. May shrink rect and set
// clipNote when clipping is on. On Refused and Elsewhere, why holds the reason; Elsewhere also
// closes the session, so that init can ask again without the token.
nsPortalCapture::OpenResult nsPortalCapture::open(const QString& restoreToken, std::string& why) {
    session = std::make_unique<TPortalScreenCast>();
    if (!session->open(restoreToken, why, cancelFlag)) return OpenResult::Refused;
    std::vector<cv::Rect> shared;
    for (const TPortalScreenCast::Stream& s : session->streams()) {
        // A stream without a size is placed by its first picture: it cannot be
        // checked here.
        if (s.width <= 0 || s.height <= 0) return OpenResult::Opened;
        shared.emplace_back(s.x, s.y, s.width, s.height);
    }
    const cv::Rect part = nsPortalCoverage::sharedPart(rect, shared);
    if (part == rect) return OpenResult::Opened;
    // At least 4 columns are needed, since the width is rounded down to a multiple of 4 below and
    // would otherwise become zero.
    if (clipToShared && !part.empty() && part.width >= 4) {
        clipNote = "only " + describe(part) + " of the rectangle " + describe(rect) +
                   " is shared through the portal (shared monitors: " + sharedText(shared) +
                   "): that part is captured";
        // A shared part 1283 pixels wide is captured 1280 wide; the three columns on its right are
        // dropped.
        rect = cv::Rect(part.x, part.y, part.width - part.width % 4, part.height);
        return OpenResult::Opened;
    }
    // Only chooses the wording: a rectangle partly on a shared monitor is told apart from one that
    // misses them all.
    const bool touches = std::any_of(shared.begin(), shared.end(),
                                     [this](const cv::Rect& m) { return (m & rect).area() > 0; });
    why = "the rectangle " + describe(rect) +
          (touches ? " reaches beyond the monitors shared through the portal"
                   : " lies on no monitor shared through the portal") +
          " (shared monitors: " + sharedText(shared) +
          "); choose a rectangle on them or share the monitors it lies on";
    session->close();
    return OpenResult::Elsewhere;
}

// Starts from a released state, so it can be called again with another rectangle. Each failure
// falls through to the common end, which releases what was opened and keeps the reason for
// failure().
bool nsPortalCapture::init(int left, int top, int right, int bottom) {
    release();
    refused = false;
    clipNote.clear();
    // The edges are inclusive and the sum is done in 64 bits, so extreme coordinates cannot
    // overflow before the size check. Left 100 and right 741 give 642, rounded down to 640.
    long long w = static_cast<long long>(right) - left + 1;
    w -= w % 4;
    const long long h = static_cast<long long>(bottom) - top + 1;
    std::string why;
    if (w <= 0 || h <= 0 || w > 1 << 15 || h > 1 << 15) {
        why = "the capture rectangle is empty or too large";
    } else {
        rect = cv::Rect(left, top, static_cast<int>(w), static_cast<int>(h));
        const cv::Rect asked = rect;
        QString token;
        try {
            token = MRVN::loadPortalRestoreToken();
        } catch (const std::exception&) {
            token.clear();  // an unreadable store only costs the portal's question
        }
        OpenResult opened = open(token, why);
        // The monitors given back may not be the ones the rectangle is on now.
        if (opened == OpenResult::Elsewhere && !token.isEmpty()) {
            rect = asked;
            opened = open(QString(), why);
        }
        // Set only when the rectangle does not fit the shared monitors. A denied portal or a
        // failed PipeWire connection leaves it false, which lets the caller tell the two apart.
        refused = opened == OpenResult::Elsewhere;
        if (opened == OpenResult::Opened) {
            // The portal may hand out a new token at each opening. It is stored only when it
            // differs from the loaded one, and a failure to store it does not stop the capture.
            if (!session->restoreToken().isEmpty() && session->restoreToken() != token) {
                try {
                    MRVN::savePortalRestoreToken(session->restoreToken());
                } catch (const std::exception& e) {
                    nsDebug::sprintf("nsPortalCapture: restore token not kept: %s", e.what());
                }
            }
            pipeWire = std::make_unique<TPipeWireFrames>();
            if (pipeWire->connect(session->pipeWireFd(), session->streams(), why)) {
                // Pictures of an earlier init may have another size. With seen at 0 and hasPicture
                // false, the next picture counts as the first and is not compared with an old one.
                frame = cv::Mat();
                composed = cv::Mat();
                previous = cv::Mat();
                seen = 0;
                hasPicture = false;
                return true;
            }
        }
    }
    // Told once, by the caller, through failure().
    release();
    std::lock_guard lock(failureMutex);
    setupFailure = why;
    return false;
}

bool nsPortalCapture::rectRefused() const { return refused; }

std::string nsPortalCapture::notice() const { return clipNote; }

void nsPortalCapture::setClipToShared(bool clip) { clipToShared = clip; }

int nsPortalCapture::getWidth() const { return rect.width; }

int nsPortalCapture::getHeight() const { return rect.height; }

std::vector<cv::Rect> nsPortalCapture::monitors() const {
    std::vector<cv::Rect> list;
    if (session)
        for (const TPortalScreenCast::Stream& s : session->streams())
            list.emplace_back(s.x, s.y, s.width, s.height);
    return list;
}

// A reason kept by init takes precedence over a lost connection. The lock covers setupFailure only
// and is given up before pipeWire is asked.
std::string nsPortalCapture::failure() const {
    {
        std::lock_guard lock(failureMutex);
        if (!setupFailure.empty()) return setupFailure;
    }
    // pipeWire is made by init() and released by end(), never while the thread runs.
    return pipeWire ? pipeWire->lost() : std::string();
}

void nsPortalCapture::OnTerminate() {
    if (pipeWire) pipeWire->wake();
}

// Waits for a buffer newer than seen, composes the rectangle and writes it to out only if it
// counts as new. The result says whether out holds any picture, not whether this call changed it;
// isNew tells that.
bool nsPortalCapture::getFrame(cv::Mat& out, int timeoutMs, bool* isNew) {
    bool fresh = false;
    if (pipeWire && pipeWire->lost().empty() && pipeWire->waitForNew(seen, timeoutMs)) {
        bool complete = false;
        // seen moves on even if the picture turns out incomplete or unchanged, so the next wait
        // does not return for the same buffers.
        seen = pipeWire->picture(rect, composed, complete);
        // The first picture waits for every monitor under the rectangle.
        fresh = complete || hasPicture;
        // Without isNew the caller does not ask whether the pixels changed, so the comparison is
        // skipped and each composed picture is copied.
        if (fresh && hasPicture && isNew) {
            // Pixels equal to the last picture's are no new picture (a change
            // elsewhere on the monitor, or one that was undone).
            fresh = cv::norm(composed, previous, cv::NORM_INF) != 0;
        }
        if (fresh) {
            // A deep copy is needed: composed is written again on the next pass, and a shared
            // header would make both pictures equal.
            composed.copyTo(previous);
            hasPicture = true;
        }
    }
    if (isNew) *isNew = fresh;
    std::lock_guard lock(framesMutex);
    // Allocated only once a complete picture exists; until then out stays empty and the call
    // returns false.
    if (out.empty() && hasPicture) out = cv::Mat::zeros(rect.height, rect.width, CV_8UC3);
    // Same size and type: the copy writes into the existing pixels, which every
    // buffer entry shares.
    if (fresh && out.rows == rect.height && out.cols == rect.width && out.type() == CV_8UC3)
        composed.copyTo(out);
    return !out.empty();
}

bool nsPortalCapture::waitOnLoss() {
    if (!pipeWire || pipeWire->lost().empty()) return false;
    // No buffer count can exceed UINT64_MAX, so an arriving buffer does not end this wait. It
    // keeps the capture loop from spinning after a loss.
    pipeWire->waitForNew(UINT64_MAX, kIdleTimeoutMs);
    return true;
}

// PipeWire is disconnected before the session that supplied its descriptor is closed. Null
// pointers are skipped, so repeated calls do no harm.
void nsPortalCapture::release() {
    if (pipeWire) pipeWire->disconnect();
    pipeWire.reset();
    if (session) session->close();
    session.reset();
}

// Polls until one picture covers all shared monitors, the connection is lost or ten seconds have
// passed. On failure the result is empty and why is set.
cv::Mat nsPortalCapture::grabDesktop(std::vector<cv::Rect>& monitors, std::string& why) {
    monitors.clear();
    QString token;
    try {
        token = MRVN::loadPortalRestoreToken();
    } catch (const std::exception&) {
        token.clear();
    }
    TPortalScreenCast session;
    if (!session.open(token, why)) return cv::Mat();
    if (!session.restoreToken().isEmpty() && session.restoreToken() != token) {
        try {
            MRVN::savePortalRestoreToken(session.restoreToken());
        } catch (const std::exception& e) {
            nsDebug::sprintf("nsPortalCapture: restore token not kept: %s", e.what());
        }
    }
    // Declared after session, so it is destroyed first on each return path below.
    TPipeWireFrames pipeWire;
    if (!pipeWire.connect(session.pipeWireFd(), session.streams(), why)) return cv::Mat();
    // Sizes the portal did not give come with the first pictures.
    cv::Rect all;
    uint64_t seen = 0;
    cv::Mat still;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        // The list is rebuilt on each pass because stream sizes can change while pictures arrive.
        monitors.clear();
        all = cv::Rect();
        for (const TPortalScreenCast::Stream& s : session.streams()) {
            monitors.emplace_back(s.x, s.y, s.width, s.height);
            // The union starts from the first non-empty rectangle. Monitors of 1920 by 1080 at x 0
            // and 1280 by 1024 at x 1920 give 3200 by 1080.
            all = all.empty() ? monitors.back() : (all | monitors.back());
        }
        bool complete = false;
        if (!all.empty()) seen = pipeWire.picture(all, still, complete);
        if (complete && seen > 0) break;
        if (!pipeWire.lost().empty()) {
            why = pipeWire.lost();
            return cv::Mat();
        }
        if (std::chrono::steady_clock::now() > deadline || all.empty()) {
            why = "no picture came from the screen cast";
            return cv::Mat();
        }
        // The short timeout lets the loop look at the loss and the deadline again even when no
        // buffer comes.
        pipeWire.waitForNew(seen, 100);
    }
    return still;
}
