/*
 * Passes events to Qt's own dispatch inside a try block; after an exception it shows the box and
 * reports the event as not handled.
 */
#include "nslib/gui/GuardedApplication.h"

#include <exception>

#include "nslib/gui/nsLib.h"

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        nsLib::ErrMsgBox(activeWindow(), "%s", e.what());
    } catch (...) {
        nsLib::ErrMsgBox(activeWindow(), "%s", "");
    }
    return false;
}
