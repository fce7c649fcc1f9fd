/*
 * Settles which capture source a run uses, makes ready what that source needs, and words the
 * messages for an X11 rectangle off the screen and for a lost display. PrepareCaptureSource()
 * returns a resolved source, which RectOffScreen() expects, as it tests for X11 alone.
 */
#include "capture/CaptureSource.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>

#include "capture/DisplayCheck.h"
#include "capture/nsFrameSource.h"
#include "capture/nsMultiDisplay.h"
#include "settings/MorvaneDef.h"

namespace MRVN {

CaptureSource PrepareCaptureSource(std::optional<CaptureSource> requested) {
    CaptureSource source = CaptureSource::Auto;
    // A requested Auto is resolved like a stored one; it does not fall back to the settings store.
    if (requested) {
        source = *requested;
    } else {
        typInputSetting input;
        loadInputSetting(input);
        source = input.captureSource;
    }
    // Must come before the two tests below, which an unresolved Auto would both miss.
    source = nsFrameSource::resolve(source);
    if (source == CaptureSource::X11) CheckDisplay();
    if (source == CaptureSource::Portal && !QCoreApplication::instance()) {
        // Qt DBus delivers the portal's answers through it; it lives until the
        // program ends.
        static int argc = 1;
        // Static like the application object, because Qt keeps referring to argc and argv for as
        // long as that object lives.
        static char name[] = "morvane-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return source;
}

std::string RectOffScreen(CaptureSource source, int left, int top, int right, int bottom) {
    if (source != CaptureSource::X11) return {};
    nsMultiDisplay display;
    // Without a monitor list there is nothing to compare with, so no objection is raised.
    if (!display.getMinitorsInfo() || display.getMonitorNum() <= 0) return {};
    nsMultiDisplay::MONITORS screen, monitor;
    // Seeding with the first monitor, not with zeros, keeps the origin out of the union unless a
    // monitor covers it.
    display.getMonitorRECT(0, screen);
    for (int i = 1; display.getMonitorRECT(i, monitor); ++i) {
        screen.left = std::min(screen.left, monitor.left);
        screen.top = std::min(screen.top, monitor.top);
        screen.right = std::max(screen.right, monitor.right);
        screen.bottom = std::max(screen.bottom, monitor.bottom);
    }
    // The rectangle's right and bottom are inclusive, the screen's exclusive: on a 1920 wide
    // screen at 0, right may be 1919 but not 1920. A gap between monitors inside the union passes.
    if (left >= screen.left && top >= screen.top && right < screen.right && bottom < screen.bottom)
        return {};
    const auto text = [](long long a, long long b, long long c, long long d) {
        return std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
               std::to_string(d);
    };
    return "the rectangle " + text(left, top, right, bottom) + " reaches off the screen, which is " +
           std::to_string(screen.right - screen.left) + " x " +
           std::to_string(screen.bottom - screen.top) + " pixels (" +
           text(screen.left, screen.top, screen.right - 1, screen.bottom - 1) + ")";
}

std::string LostDisplayMessage(int frames) {
    const char* name = std::getenv("DISPLAY");
    // A std::string must not be built from a null pointer, which getenv returns for an unset
    // variable.
    return "lost the connection to the X display '" + std::string(name ? name : "") + "' after " +
           std::to_string(frames) + " frame(s)";
}

}  // namespace MRVN
