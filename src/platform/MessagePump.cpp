#include "platform/MessagePump.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace nsPlatform {

namespace {
std::mutex pumpMutex;
std::function<void()> pumpFn;
std::thread::id pumpThread;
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

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace nsPlatform
