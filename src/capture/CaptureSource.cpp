#include "capture/CaptureSource.h"

#include <QCoreApplication>
#include <cstdlib>

#include "capture/DisplayCheck.h"
#include "capture/nsFrameSource.h"
#include "settings/MorvaneDef.h"

namespace MRVN {

CaptureSource PrepareCaptureSource(std::optional<CaptureSource> requested) {
    CaptureSource source = CaptureSource::Auto;
    if (requested) {
        source = *requested;
    } else {
        typInputSetting input;
        loadInputSetting(input);
        source = input.captureSource;
    }
    source = nsFrameSource::resolve(source);
    if (source == CaptureSource::X11) CheckDisplay();
    if (source == CaptureSource::Portal && !QCoreApplication::instance()) {
        // Qt DBus delivers the portal's answers through it; it lives until the
        // program ends.
        static int argc = 1;
        static char name[] = "morvane-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return source;
}

std::string LostDisplayMessage(int frames) {
    const char* name = std::getenv("DISPLAY");
    return "lost the connection to the X display '" + std::string(name ? name : "") + "' after " +
           std::to_string(frames) + " frame(s)";
}

}  // namespace MRVN
