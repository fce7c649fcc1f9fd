/*
 * Runs a derived class's Execute() on its own std::thread and tracks it with atomic flags. Start()
 * creates the thread, run() wraps the body and sets finished_ last, and the waits end in a join.
 * The flags are stored with release and loaded with acquire, so a thread that sees finished_ set
 * also sees what Execute() wrote.
 */
#include "platform/ThreadBase.h"

#include <exception>

#include "platform/DebugOutput.h"
#include "platform/MessagePump.h"

namespace nsPlatform {

ThreadBase::ThreadBase() = default;

ThreadBase::~ThreadBase() {
    if (!thread_.joinable()) return;
    terminated_.store(true, std::memory_order_release);
    if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // deleted from its own thread: it is about to return
    else
        thread_.join();
}

void ThreadBase::Start() {
    if (started_.load(std::memory_order_acquire)) return;
    thread_ = std::thread(&ThreadBase::run, this);
    // Set only once the thread exists: if std::thread throws, started_ stays false and
    // WaitForPumping() returns at once.
    started_.store(true, std::memory_order_release);
}

void ThreadBase::Terminate() {
    terminated_.store(true, std::memory_order_release);
    OnTerminate();
}

bool ThreadBase::Terminated() const { return terminated_.load(std::memory_order_acquire); }

void ThreadBase::WaitFor() {
    // A thread cannot join itself, and after a join thread_ is no longer joinable, so repeated
    // calls return immediately.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void ThreadBase::WaitForPumping() {
    while (!Finished()) {
        ProcessMessages();
        SleepMs(10);
    }
    WaitFor();
}

bool ThreadBase::Finished() const {
    return !started_.load(std::memory_order_acquire) || finished_.load(std::memory_order_acquire);
}

bool ThreadBase::Started() const { return started_.load(std::memory_order_acquire); }

void ThreadBase::run() {
    // Nothing may escape the thread boundary: an escaping exception would end the process.
    try {
        Execute();
    } catch (const std::exception& e) {
        nsPlatform::DebugPrintf("Exception Msg=[%s]", e.what());
    } catch (...) {
        nsPlatform::DebugPrintf("Exception Msg=[%s]", "unknown");
    }
    finished_.store(true, std::memory_order_release);
}

}  // namespace nsPlatform
