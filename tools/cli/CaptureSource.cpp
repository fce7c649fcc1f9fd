#include "cli/CaptureSource.h"

#include <QCoreApplication>

#include "capture/DisplayCheck.h"
#include "capture/nsFrameSource.h"
#include "cli/CliCommon.h"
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
    if (source == MRVN::CaptureSource::X11) MRVN::CheckDisplay();
    if (source == MRVN::CaptureSource::Portal && !QCoreApplication::instance()) {
        // Qt DBus delivers the portal's answers through it; it lives until the
        // program ends.
        static int argc = 1;
        static char name[] = "morvane-cli";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    return source;
}

}  // namespace cli
