/*
 * Polls a condition on the calling thread against a steady clock, so changes to the system time do
 * not move the deadline.
 */
#include "common/Wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <thread>

namespace testsupport {

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline,
               Pump pump) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + deadline;
    while (!condition()) {
        if (Clock::now() >= end) return condition();
        // Without an application object there are no Qt events to handle, so QtEvents then falls
        // back to the plain sleep.
        if (pump == Pump::QtEvents && QCoreApplication::instance()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            // Widgets closed with deleteLater() go away as they would in a loop.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace testsupport
