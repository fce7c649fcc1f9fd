#include <QApplication>
#include <exception>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "app/AppForms.h"
#include "app/GuiPump.h"
#include "app/MainFrm.h"
#include "nslib/nsLib.h"

int main(int argc, char* argv[]) {
#if defined(__GLIBC__)
    // Every frame the image filters take frame-sized working buffers and give them back.
    // Left to itself the allocator returns such memory to the system at once, and every
    // frame then pays for hundreds of fresh pages; kept in the process, it is reused.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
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
