#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <memory>

// Owned X11 handles of the capture code and the routing of X errors on them.
// Every connection made here belongs to exactly one thread at a time: the one
// that opened it, or the capture thread it was handed to before that started.
namespace nsX11 {

struct DisplayCloser {
    void operator()(Display* display) const;
};
// A connection of our own; closing it releases every server-side resource
// (damage objects, shared-memory attachments) that was made on it.
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens the default display ($DISPLAY) and registers it with the error trap.
// Null when there is no display; the reason is written to the debug output
// under the given caller name.
DisplayPtr OpenDisplay(const char* who);

// X reports protocol errors asynchronously through one process-wide handler,
// whose default ends the process. Connections opened by OpenDisplay have their
// errors recorded here instead; errors of other connections (the GUI's) go to
// whatever handler was installed before. A lost connection is recorded too and
// no longer ends the process. Thread-safe.
// The last error code seen on the connection (0 for none); clears it.
int TakeError(Display* display);
// True once the connection to the server was lost. Also looks at the socket
// itself without calling Xlib, so a server that went away is noticed before
// Xlib's own lost-connection path (which leaves the connection unusable and
// its locks in disorder) is ever taken.
bool IsBroken(Display* display);

}  // namespace nsX11
