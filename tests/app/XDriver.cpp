#include "XDriver.h"

// Qt before Xlib, whose macros (Bool, Status) Qt's headers refuse.
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <cstdlib>

XDriver::XDriver() {
    display = XOpenDisplay(nullptr);
    int event = 0, error = 0, major = 0, minor = 0;
    if (display && !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
}

XDriver::~XDriver() {
    if (display)
        XCloseDisplay(display);
}

void XDriver::sync() {
    // The server has handled the input and sent its events out.
    XSync(display, False);
    // The windows of this process have them: a round trip of the application's
    // own connection (xcb may be used from any thread) reads every event sent
    // before its answer, and a pass of the GUI thread's loop hands them on. The
    // pass must not handle events inside the call (a context menu opened there
    // would wait for this thread). A window of another process is waited for by
    // what it shows.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() == app->thread()) return;
    if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>()) {
        xcb_connection_t* connection = x11->connection();
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    QMetaObject::invokeMethod(
        app, [] {}, Qt::BlockingQueuedConnection);
}

void XDriver::moveTo(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    sync();
}

void XDriver::click(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    sync();
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    sync();
}

void XDriver::rightClick(int x, int y) {
    moveTo(x, y);
    XTestFakeButtonEvent(display, 3, True, CurrentTime);
    sync();
    XTestFakeButtonEvent(display, 3, False, CurrentTime);
    sync();
}

void XDriver::drag(int x0, int y0, int x1, int y1) {
    moveTo(x0, y0);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    sync();
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i)
        moveTo(x0 + (x1 - x0) * i / kSteps, y0 + (y1 - y0) * i / kSteps);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    sync();
}

void XDriver::key(const std::string& keyName) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keyName.c_str()));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    sync();
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    sync();
}

void XDriver::focus(unsigned long window) {
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    sync();
}

namespace {

unsigned long findIn(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            const bool match = title == name;
            XFree(name);
            if (match)
                return window;
        }
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            found = findIn(display, children[i], title);
        if (children)
            XFree(children);
    }
    return found;
}

}  // namespace

unsigned long FindMappedWindow(const std::string& title) {
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 0;
    const unsigned long found = findIn(display, DefaultRootWindow(display), title);
    XCloseDisplay(display);
    return found;
}
