/*
 * Keeps one X connection open and asks it for the pointer position on each call. A connection that
 * could not be opened or has broken makes position return false.
 */
#include "capture/nsPointerQuery.h"

#include <X11/Xlib.h>

#include "capture/X11Support.h"

struct nsPointerQuery::State {
    nsX11::DisplayPtr display;
};

nsPointerQuery::nsPointerQuery() : state(std::make_unique<State>()) {
    state->display = nsX11::OpenDisplay("nsPointerQuery");
}

nsPointerQuery::~nsPointerQuery() = default;

bool nsPointerQuery::position(int& x, int& y) {
    Display* dpy = state->display.get();
    if (!dpy || nsX11::IsBroken(dpy)) return false;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned int mask = 0;
    // False means the pointer is on another screen; x and y then keep their old values.
    if (!XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &winX, &winY,
                       &mask))
        return false;
    x = rootX;
    y = rootY;
    return true;
}
