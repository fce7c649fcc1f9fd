#pragma once
// A user at the keyboard and mouse, on a thread of its own, while the GUI thread
// keeps handling events (also those of the nested loop of a run).
#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <type_traits>

#include "XDriver.h"
#include "common/Wait.h"

// Runs a function on the GUI thread and waits for it (from the user's thread).
template <typename F>
auto onGui(F&& function) {
    using R = decltype(function());
    if constexpr (std::is_void_v<R>) {
        QMetaObject::invokeMethod(qApp, std::forward<F>(function), Qt::BlockingQueuedConnection);
    } else {
        R result{};
        QMetaObject::invokeMethod(
            qApp, [&] { result = function(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Waits on the user's thread, with a deadline, until the condition holds on the
// GUI thread.
inline bool waitOnGui(const std::function<bool()>& condition, int timeoutMs = 15000) {
    return testsupport::waitUntil([&] { return onGui(condition); },
                                  std::chrono::milliseconds(timeoutMs));
}

// Runs the user's actions on a thread of their own while this (GUI) thread
// handles events, until they are done (a script that hangs meets the test's
// time limit).
inline void actAsUser(XDriver& driver, const std::function<void(XDriver&)>& script) {
    std::atomic<bool> done{false};
    std::thread user([&] {
        script(driver);
        done = true;
    });
    testsupport::waitUntil([&] { return done.load(); }, std::chrono::hours(1),
                           testsupport::Pump::QtEvents);
    user.join();
    QCoreApplication::processEvents();
}
