/*
 * Sends synthetic mouse and keyboard events over an X connection of its own. The constructor
 * leaves display null when the server cannot be opened or lacks XTest, so ok() has to be checked
 * before the event methods, which use display unchecked. Each of those ends with XSync, so the
 * server has processed the event when the call returns.
 */
#include "FakeInput.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

FakeInput::FakeInput() {
    display = XOpenDisplay(nullptr);
    int eventBase, errorBase, major, minor;
    if (display && !XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        XCloseDisplay(display);
        display = nullptr;
    }
}

FakeInput::~FakeInput() {
    if (display) XCloseDisplay(display);
}

void FakeInput::move(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

void FakeInput::press() {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
}

void FakeInput::release() {
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
}

void FakeInput::key(unsigned long keysym) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
}
