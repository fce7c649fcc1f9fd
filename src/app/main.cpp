#include <QApplication>
#include <QLabel>

#include "app/GuiPump.h"
#include "nslib/nsLib.h"
#include "settings/MorvaneDef.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    QApplication::setOrganizationName(QStringLiteral("Ardwyn"));
    InstallGuiMessagePump();
    nsLib::SetMsgBoxTitle("Morvane");

    QLabel window(QStringLiteral("Morvane ") + MRVN::GetFileVer());
    window.setWindowTitle(QStringLiteral("Morvane"));
    window.resize(640, 480);
    window.show();
    return app.exec();
}
