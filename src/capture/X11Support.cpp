#include "capture/X11Support.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "nslib/nsDebug.h"

namespace nsX11 {

namespace {

struct ConnectionState {
    int lastError = 0;
    bool broken = false;
};

std::mutex stateMutex;
// Held across opening+registering and closing+forgetting, so a freed Display
// address reused by a new connection is never confused with the old one.
std::mutex openCloseMutex;
std::map<Display*, ConnectionState> connections;
XErrorHandler previousHandler = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
std::once_flag installOnce;

int recordError(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(stateMutex);
        auto it = connections.find(display);
        if (it != connections.end()) {
            it->second.lastError = event->error_code;
            return 0;
        }
    }
    return previousHandler ? previousHandler(display, event) : 0;
}

bool markBroken(Display* display) {
    std::lock_guard lock(stateMutex);
    auto it = connections.find(display);
    if (it == connections.end()) return false;
    it->second.broken = true;
    return true;
}

// The process-wide handler of a lost connection; the default one ends the
// process. Ours only marks the connection and returns.
int ioErrorHandler(Display* display) {
    if (markBroken(display)) return 0;
    return previousIoHandler ? previousIoHandler(display) : 0;
}

// Called instead of exit() when the server of one of our connections goes
// away; Xlib then fails every later request on it without blocking.
void connectionLost(Display* display, void*) { markBroken(display); }

}  // namespace

void DisplayCloser::operator()(Display* display) const {
    if (!display) return;
    std::lock_guard openClose(openCloseMutex);
    const bool broken = IsBroken(display);
    // Xlib blocks forever in XCloseDisplay on a connection whose server went
    // away; such a connection's little client memory is left behind instead.
    if (!broken) XCloseDisplay(display);
    std::lock_guard lock(stateMutex);
    connections.erase(display);
}

DisplayPtr OpenDisplay(const char* who) {
    const char* name = std::getenv("DISPLAY");
    std::lock_guard openClose(openCloseMutex);
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        nsDebug::sprintf("%s: cannot open X display [%s]", who, name ? name : "");
        return nullptr;
    }
    std::call_once(installOnce, [] {
        previousHandler = XSetErrorHandler(recordError);
        previousIoHandler = XSetIOErrorHandler(ioErrorHandler);
    });
    {
        std::lock_guard lock(stateMutex);
        connections[display] = ConnectionState{};
    }
    XSetIOErrorExitHandler(display, connectionLost, nullptr);
    return DisplayPtr(display);
}

int TakeError(Display* display) {
    std::lock_guard lock(stateMutex);
    auto it = connections.find(display);
    if (it == connections.end()) return 0;
    int code = it->second.lastError;
    it->second.lastError = 0;
    return code;
}

bool IsBroken(Display* display) {
    {
        std::lock_guard lock(stateMutex);
        auto it = connections.find(display);
        if (it == connections.end()) return false;
        if (it->second.broken) return true;
    }
    pollfd fd{ConnectionNumber(display), POLLIN, 0};
    bool gone = false;
    if (poll(&fd, 1, 0) > 0) {
        if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            gone = true;
        } else if (fd.revents & POLLIN) {
            char byte;
            gone = recv(fd.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;  // end of stream
        }
    }
    if (gone) markBroken(display);
    return gone;
}

}  // namespace nsX11
