/*
 * Plugs Qt event processing into the platform message pump.
 */
#include "app/GuiPump.h"

#include <QCoreApplication>

#include "platform/MessagePump.h"

void InstallGuiMessagePump() {
    // AllEvents includes user input, so click handlers can run mid-pump.
    nsPlatform::SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
}
