/*
 * Settles which capture source one run uses and prepares the process for it. The choice is
 * resolved before anything is prepared, so the X display check and the Qt application object
 * follow the concrete source, not the wording of the request.
 */
#include "cli/CaptureSource.h"

#include <QCoreApplication>
#include <cstdlib>

#include "capture/nsFrameSource.h"
#include "cli/CliCommon.h"
#include "cli/DisplayCheck.h"
#include "settings/MorvaneDef.h"

namespace cli {

MRVN::CaptureSource prepareCaptureSource(const std::string& option) {
    MRVN::CaptureSource source = MRVN::CaptureSource::Auto;
    if (option.empty()) {
        MRVN::typInputSetting input;
        MRVN::loadInputSetting(input);
        source = input.captureSource;
    } else if (!MRVN::parseCaptureSource(option, source) || source == MRVN::CaptureSource::Null) {
        usageError("--source must be auto, x11 or portal, not '" + option + "'");
    }
    source = nsFrameSource::resolve(source);
    if (source == MRVN::CaptureSource::X11) checkDisplay();
    if (source == MRVN::CaptureSource::Portal && !QCoreApplication::instance()) {
        // Qt DBus delivers the portal's answers through it; it lives until the
        // program ends.
        static int argc = 1;
        // QCoreApplication keeps referring to argc and argv, so they are static like the object
        // itself.
        static char name[] = "morvane-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return source;
}

std::string lostDisplayMessage(int frames) {
    // An unset DISPLAY gives null, from which no std::string may be built; the message then shows
    // ''.
    const char* name = std::getenv("DISPLAY");
    return "lost the connection to the X display '" + std::string(name ? name : "") + "' after " +
           std::to_string(frames) + " frame(s)";
}

}  // namespace cli
