#include "app/gui/GuiPump.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

#include "platform/MessagePump.h"

void InstallGuiMessagePump() {
    nsPlatform::SetMessagePump([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
    // Waiting: Qt's event processing that sleeps until an event arrives; a single-shot
    // timer bounds the sleep. Waking from a worker thread interrupts that sleep, and
    // a wake that comes before the sleep ends the next one at once.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    nsPlatform::SetMessageWaiter(
        [](int timeoutMs) {
            QTimer bound;
            if (timeoutMs >= 0) {
                bound.setSingleShot(true);
                bound.start(timeoutMs);
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        },
        [dispatcher] {
            if (dispatcher) dispatcher->wakeUp();
        });
    // The dispatcher goes with the application; later wakes must not reach it.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                     [] { nsPlatform::SetMessageWaiter({}, {}); });
    if (dispatcher)
        QObject::connect(dispatcher, &QObject::destroyed,
                         [] { nsPlatform::SetMessageWaiter({}, {}); });
}
