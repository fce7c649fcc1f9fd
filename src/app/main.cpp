#include <QApplication>
#include <exception>

#include "app/gui/AppForms.h"
#include "app/gui/GuiPump.h"
#include "app/gui/MainFrm.h"
#include "nslib/gui/nsLib.h"
#include "platform/FrameMemory.h"

int main(int argc, char* argv[]) {
    nsPlatform::KeepFrameMemory();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setOrganizationName(QStringLiteral("Ardwyn"));
    InstallGuiMessagePump();
    try {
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
