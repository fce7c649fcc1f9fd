#include <QApplication>
#include <exception>

#include "app/gui/AppForms.h"
#include "app/gui/GuiPump.h"
#include "app/gui/MainFrm.h"
#include "nslib/gui/nsLib.h"
#include "platform/FrameMemory.h"
#include "sample/SampleInstall.h"
#include "settings/MorvaneDef.h"
#include "settings/RegistryIni.h"

namespace {

// A user's first start of an installed program: no sample movies folder is stored
// yet, so the install step that a package cannot run per user runs here, with the
// sample data next to the program (values the user has are kept, as by
// morvane-cli setup). Later starts, and a store that cannot be written, change nothing.
void installSampleSettingsOnFirstStart() {
    MRVN::typSystemSetting system;
    MRVN::loadSystemSetting(system);
    if (!system.sampleMoviesDir.isEmpty()) return;
    const std::string dataDir = MRVN::FindDataDir();
    if (dataDir.empty()) return;
    try {
        sample::installSampleSettings(dataDir);
    } catch (const MRVN::StoreError&) {
        // The window reports the missing folder when it is asked for.
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    nsPlatform::KeepFrameMemory();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setOrganizationName(QStringLiteral("Ardwyn"));
    InstallGuiMessagePump();
    try {
        installSampleSettingsOnFirstStart();
        CreateApplicationForms();
        MainForm->show();
        QApplication::exec();
    } catch (const std::exception& e) {
        nsLib::ExcMsgBox(MainForm, "%s", e.what());
    } catch (...) {
        nsLib::ExcMsgBox(MainForm, "%s", "");
    }
    DestroyApplicationForms();
    return 0;
}
