#include "capture/nsDesktopCapture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "capture/X11Support.h"
#include "nslib/nsDebug.h"
#include "platform/MessagePump.h"

namespace {

using Clock = std::chrono::steady_clock;

// The frame is converted from 32-bit pixels laid out blue, green, red, pad.
bool isBgraLayout(const XImage* image) {
    return image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
           image->red_mask == 0xff0000 && image->green_mask == 0xff00 && image->blue_mask == 0xff;
}

}  // namespace

struct nsDesktopCapture::XState {
    nsX11::DisplayPtr display;
    Window root = 0;
    bool useShm = false;
    XShmSegmentInfo shmInfo{};
    bool shmAttached = false;
    XImage* readImage = nullptr;  // the shared segment's image, or the plain one
    bool useDamage = false;
    Damage damage = 0;
    int damageEventBase = 0;
    XserverRegion damaged = 0;  // what the damage object held when last emptied
};

nsDesktopCapture::nsDesktopCapture(bool createSuspended, std::map<long long, cv::Mat>& frames,
                                   std::mutex& framesMutex)
    : nsFrameSource(frames, framesMutex), x(std::make_unique<XState>()) {
    // Our threads always start suspended; Start() is the explicit go.
    (void)createSuspended;
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

nsDesktopCapture::~nsDesktopCapture() {
    Terminate();
    WaitFor();
    release();
    if (wakeFd >= 0) close(wakeFd);
}

void nsDesktopCapture::OnTerminate() {
    if (wakeFd < 0) return;
    const uint64_t one = 1;
    // Non-blocking; a counter that is already raised needs nothing more.
    [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
}

bool nsDesktopCapture::init(int rectLeft, int rectTop, int rectRight, int rectBottom) {
    release();
    left = rectLeft;
    top = rectTop;
    long long w = static_cast<long long>(rectRight) - rectLeft + 1;
    w -= w % 4;
    const long long h = static_cast<long long>(rectBottom) - rectTop + 1;
    width = static_cast<int32_t>(std::max(0LL, w));
    height = static_cast<int32_t>(std::max(0LL, h));
    if (width == 0 || height == 0) {
        nsDebug::sprintf("nsDesktopCapture: empty capture rectangle [%d %d %d %d]", rectLeft,
                         rectTop, rectRight, rectBottom);
        frame = cv::Mat();
        return false;
    }
    frame = cv::Mat::zeros(height, width, CV_8UC3);

    x->display = nsX11::OpenDisplay("nsDesktopCapture");
    if (!x->display) {
        release();
        return false;
    }
    Display* dpy = x->display.get();
    const int screen = DefaultScreen(dpy);
    x->root = RootWindow(dpy, screen);

    // The part of the rectangle that lies on the screen; the rest stays black.
    const long long x0 = std::max<long long>(left, 0);
    const long long y0 = std::max<long long>(top, 0);
    const long long x1 = std::min<long long>(static_cast<long long>(left) + width,
                                             DisplayWidth(dpy, screen));
    const long long y1 = std::min<long long>(static_cast<long long>(top) + height,
                                             DisplayHeight(dpy, screen));
    if (x1 > x0 && y1 > y0) {
        srcX = static_cast<int32_t>(x0);
        srcY = static_cast<int32_t>(y0);
        srcW = static_cast<int32_t>(x1 - x0);
        srcH = static_cast<int32_t>(y1 - y0);
        dstX = static_cast<int32_t>(x0 - left);
        dstY = static_cast<int32_t>(y0 - top);
    } else {
        srcX = srcY = srcW = srcH = dstX = dstY = 0;
    }

    Visual* visual = DefaultVisual(dpy, screen);
    const int depth = DefaultDepth(dpy, screen);
    if (srcW > 0 && XShmQueryExtension(dpy)) {
        x->readImage = XShmCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                    &x->shmInfo, static_cast<unsigned>(srcW),
                                    static_cast<unsigned>(srcH));
        if (x->readImage) {
            x->shmInfo.shmid = shmget(IPC_PRIVATE,
                                   static_cast<size_t>(x->readImage->bytes_per_line) * srcH,
                                   IPC_CREAT | 0600);
            void* addr = x->shmInfo.shmid >= 0 ? shmat(x->shmInfo.shmid, nullptr, 0) : nullptr;
            if (addr && addr != reinterpret_cast<void*>(-1)) {
                x->shmInfo.shmaddr = x->readImage->data = static_cast<char*>(addr);
                x->shmInfo.readOnly = False;
                nsX11::TakeError(dpy);
                // A server on another machine refuses the attachment (BadAccess).
                x->shmAttached = XShmAttach(dpy, &x->shmInfo) && XSync(dpy, False) &&
                              nsX11::TakeError(dpy) == 0 && !nsX11::IsBroken(dpy);
            }
            // Marked for removal now: it goes away with the last detachment,
            // even if this process ends abnormally.
            if (x->shmInfo.shmid >= 0) shmctl(x->shmInfo.shmid, IPC_RMID, nullptr);
            x->useShm = x->shmAttached;
            if (!x->useShm) {
                XDestroyImage(x->readImage);
                x->readImage = nullptr;
                if (x->shmInfo.shmaddr) shmdt(x->shmInfo.shmaddr);
                x->shmInfo = XShmSegmentInfo{};
            }
        }
    }
    if (srcW > 0 && !x->useShm) {
        x->readImage = XCreateImage(dpy, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(srcW), static_cast<unsigned>(srcH), 32, 0);
        if (x->readImage) {
            x->readImage->data =
                static_cast<char*>(std::calloc(static_cast<size_t>(x->readImage->bytes_per_line),
                                               static_cast<size_t>(srcH)));
            if (!x->readImage->data) {
                XDestroyImage(x->readImage);
                x->readImage = nullptr;
            }
        }
    }
    if (srcW > 0 && (!x->readImage || !isBgraLayout(x->readImage))) {
        nsDebug::sprintf("nsDesktopCapture: unsupported screen format (depth %d)", depth);
        release();
        return false;
    }

    int damageErrorBase = 0;
    int fixesEventBase = 0;
    int fixesErrorBase = 0;
    if (XDamageQueryExtension(dpy, &x->damageEventBase, &damageErrorBase) &&
        XFixesQueryExtension(dpy, &fixesEventBase, &fixesErrorBase)) {
        x->damage = XDamageCreate(dpy, x->root, XDamageReportNonEmpty);
        x->damaged = XFixesCreateRegion(dpy, nullptr, 0);
        XSync(dpy, False);
        x->useDamage = x->damage != 0 && x->damaged != 0 && nsX11::TakeError(dpy) == 0;
        if (!x->useDamage) {
            if (x->damage) XDamageDestroy(dpy, x->damage);
            if (x->damaged) XFixesDestroyRegion(dpy, x->damaged);
            x->damage = 0;
            x->damaged = 0;
            nsX11::TakeError(dpy);
        }
    }
    if (nsX11::IsBroken(dpy)) {
        nsDebug::sprintf("nsDesktopCapture: lost the X display during set-up");
        release();
        return false;
    }
    hasRead = false;
    return true;
}

int nsDesktopCapture::getWidth() const { return width; }

int nsDesktopCapture::getHeight() const { return height; }

const cv::Mat& nsDesktopCapture::image() const { return frame; }

bool nsDesktopCapture::displayLost() const { return lost.load(std::memory_order_acquire); }

bool nsDesktopCapture::takeDamage() {
    Display* dpy = x->display.get();
    bool notified = false;
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == x->damageEventBase + XDamageNotify) notified = true;
    }
    if (!notified || nsX11::IsBroken(dpy)) return false;
    // Emptied before the read, so a change during the read is reported on the next
    // pass. Damage elsewhere on the screen (another window, our own display) is no
    // reason to read the rectangle.
    XDamageSubtract(dpy, x->damage, None, x->damaged);
    int count = 0;
    bool inside = false;
    XRectangle* parts = XFixesFetchRegion(dpy, x->damaged, &count);
    for (int i = 0; i < count && !inside; ++i) {
        const XRectangle& r = parts[i];
        inside = r.x < srcX + srcW && srcX < r.x + r.width && r.y < srcY + srcH &&
                 srcY < r.y + r.height;
    }
    if (parts) XFree(parts);
    // Working on every pass, a change anywhere ends the wait, as it always did.
    return inside || !skipUnchanged;
}

bool nsDesktopCapture::pollDisplay(Clock::time_point until) {
    Display* dpy = x->display.get();
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const timespec wait{static_cast<time_t>(left.count() / 1000000),
                        static_cast<long>(left.count() % 1000000) * 1000};
    ppoll(fds, wakeFd >= 0 ? 2 : 1, &wait, nullptr);
    return true;
}

void nsDesktopCapture::waitUntilStill() {
    Display* dpy = x->display.get();
    const auto start = Clock::now();
    const auto latest = start + kMaxSettle;
    auto still = start + kSettle;
    while (!nsX11::IsBroken(dpy) && !Terminated()) {
        // Checked on every turn: damage that keeps arriving never reaches the wait
        // below, and a screen that never stops changing is still read in time.
        if (Clock::now() >= latest) break;
        const auto until = std::min(still, latest);
        // Damage already queued counts before the wait.
        if (XPending(dpy) == 0 && !pollDisplay(until)) break;
        if (takeDamage()) still = Clock::now() + kSettle;
    }
}

bool nsDesktopCapture::waitForChange(int timeoutMs) {
    Display* dpy = x->display.get();
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    if (!dpy || nsX11::IsBroken(dpy)) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    if (!x->useDamage) {
        // Nothing tells us about changes: read on every pass, paced by the timeout.
        std::this_thread::sleep_until(lastReadTime + std::chrono::milliseconds(std::max(0, timeoutMs)));
        lastReadTime = Clock::now();
        return true;
    }
    bool damaged = false;
    for (;;) {
        if (nsX11::IsBroken(dpy)) break;
        damaged = takeDamage();
        if (damaged || nsX11::IsBroken(dpy) || Terminated()) break;
        if (!pollDisplay(deadline)) break;
    }
    if (nsX11::IsBroken(dpy)) {
        std::this_thread::sleep_until(deadline);
        return false;
    }
    // A picture is taken once the rectangle has stopped changing, so that a
    // program halfway through drawing is not caught with half a new picture.
    if (damaged && skipUnchanged) waitUntilStill();
    return damaged;
}

bool nsDesktopCapture::readScreen() {
    Display* dpy = x->display.get();
    if (!dpy || !x->readImage || nsX11::IsBroken(dpy)) return false;
    bool ok = false;
    if (x->useShm)
        ok = XShmGetImage(dpy, x->root, x->readImage, srcX, srcY, AllPlanes) != 0;
    else
        ok = XGetSubImage(dpy, x->root, srcX, srcY, static_cast<unsigned>(srcW),
                          static_cast<unsigned>(srcH), AllPlanes, ZPixmap, x->readImage, 0,
                          0) != nullptr;
    // A screen that shrank under the rectangle answers BadMatch: keep the old image.
    return nsX11::TakeError(dpy) == 0 && ok && !nsX11::IsBroken(dpy);
}

bool nsDesktopCapture::differsFromPrevious() {
    const size_t rowBytes = static_cast<size_t>(srcW) * 4;
    const size_t size = rowBytes * static_cast<size_t>(srcH);
    const char* data = x->readImage->data;
    const auto pitch = static_cast<size_t>(x->readImage->bytes_per_line);
    bool differs = previousRead.size() != size;
    if (differs) previousRead.assign(size, 0);
    for (int row = 0; row < srcH; ++row) {
        unsigned char* kept = previousRead.data() + rowBytes * static_cast<size_t>(row);
        const char* read = data + pitch * static_cast<size_t>(row);
        // Rows up to the first difference are equal; from there on only copied.
        if (differs || std::memcmp(kept, read, rowBytes) != 0) {
            differs = true;
            std::memcpy(kept, read, rowBytes);
        }
    }
    return differs;
}

bool nsDesktopCapture::getFrame(cv::Mat& out, int timeoutMs, bool* isNew) {
    // The wait and the read into our private buffer happen outside the lock;
    // only the conversion into the shared image needs it.
    const bool first = !hasRead;
    const bool changed = first || waitForChange(timeoutMs);
    bool fresh = false;
    if (changed) {
        hasRead = true;
        fresh = srcW > 0 && readScreen();
        // Pixels equal to the last read's are the same picture again (a window
        // repainted as it was, a change that was undone).
        if (fresh && isNew && !differsFromPrevious() && !first) fresh = false;
    }
    if (isNew) *isNew = first || fresh;
    std::lock_guard lock(framesMutex);
    if (out.empty() && width > 0 && height > 0) out = cv::Mat::zeros(height, width, CV_8UC3);
    if (fresh && out.rows == height && out.cols == width && out.type() == CV_8UC3) {
        const cv::Mat bgra(srcH, srcW, CV_8UC4, x->readImage->data,
                           static_cast<size_t>(x->readImage->bytes_per_line));
        cv::Mat target = out(cv::Rect(dstX, dstY, srcW, srcH));
        // Same size and type: the conversion writes into the existing pixels, so
        // every buffer entry sharing `out` shows the new image.
        cv::cvtColor(bgra, target, cv::COLOR_BGRA2BGR);
    }
    return !out.empty();
}

bool nsDesktopCapture::signalsChanges() const { return x->useDamage; }

bool nsDesktopCapture::waitOnLoss() {
    if (!x->display || !nsX11::IsBroken(x->display.get())) return false;
    if (!lost.exchange(true, std::memory_order_acq_rel))
        nsDebug::sprintf("nsDesktopCapture: lost the connection to the X display");
    nsPlatform::SleepMs(5);
    return true;
}

void nsDesktopCapture::release() {
    // A lost connection accepts no more requests: the server side is gone
    // anyway, so only our own memory is released.
    Display* dpy = x->display && !nsX11::IsBroken(x->display.get()) ? x->display.get() : nullptr;
    if (dpy && x->damage) XDamageDestroy(dpy, x->damage);
    if (dpy && x->damaged) XFixesDestroyRegion(dpy, x->damaged);
    x->damage = 0;
    x->damaged = 0;
    x->useDamage = false;
    if (dpy && x->shmAttached) {
        XShmDetach(dpy, &x->shmInfo);
        XSync(dpy, False);
    }
    x->shmAttached = false;
    if (x->readImage) {
        // A shared-memory image's destroy does not free the segment; plain
        // images own their calloc'd pixels.
        XDestroyImage(x->readImage);
        x->readImage = nullptr;
    }
    if (x->useShm && x->shmInfo.shmaddr) shmdt(x->shmInfo.shmaddr);
    x->shmInfo = XShmSegmentInfo{};
    x->useShm = false;
    x->display.reset();
    x->root = 0;
    hasRead = false;
    previousRead.clear();
}

cv::Mat nsDesktopCapture::grabStill(int rectLeft, int rectTop, int rectRight, int rectBottom) {
    std::map<long long, cv::Mat> unused;
    std::mutex mutex;
    nsDesktopCapture capture(true, unused, mutex);
    if (!capture.init(rectLeft, rectTop, rectRight, rectBottom)) return cv::Mat();
    cv::Mat still;
    capture.getFrame(still, 0);
    capture.end();
    return still;
}
