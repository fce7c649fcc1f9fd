#include "platform/MessagePump.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace nsPlatform {

namespace {
std::mutex pumpMutex;
std::function<void()> pumpFn;
std::thread::id pumpThread;
std::function<void(int)> waitFn;
std::function<void()> wakeFn;
std::thread::id waitThread;
}  // namespace

void SetMessagePump(std::function<void()> pump) {
    std::lock_guard lock(pumpMutex);
    pumpFn = std::move(pump);
    pumpThread = std::this_thread::get_id();
}

void ProcessMessages() {
    std::function<void()> fn;
    {
        std::lock_guard lock(pumpMutex);
        if (!pumpFn || pumpThread != std::this_thread::get_id()) return;
        fn = pumpFn;
    }
    fn();
}

void SetMessageWaiter(std::function<void(int)> wait, std::function<void()> wake) {
    std::lock_guard lock(pumpMutex);
    waitFn = std::move(wait);
    wakeFn = std::move(wake);
    waitThread = std::this_thread::get_id();
}

void WaitMessages(int timeoutMs) {
    std::function<void(int)> fn;
    {
        std::lock_guard lock(pumpMutex);
        if (waitFn && waitThread == std::this_thread::get_id()) fn = waitFn;
    }
    if (fn) {
        fn(timeoutMs);
        return;
    }
    SleepMs(timeoutMs < 0 ? 10 : timeoutMs);
    ProcessMessages();
}

void WakeMessages() {
    // Called under the lock, so that the waiter cannot be removed (and what it wakes
    // destroyed) while a wake is under way. A wake only signals; it never blocks.
    std::lock_guard lock(pumpMutex);
    if (wakeFn) wakeFn();
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nsPlatform
