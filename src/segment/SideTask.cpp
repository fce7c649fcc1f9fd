/*
 * Hands one job at a time to a thread created on first use; a non-empty job means work is
 * outstanding, and emptying it under the mutex tells Wait it has finished.
 */
#include "segment/SideTask.h"

#include <utility>

// A job not yet finished still runs to its end before the join returns.
TSideTask::~TSideTask() {
    {
        std::lock_guard lock(mutex);
        quit = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
}

void TSideTask::Start(std::function<void()> work) {
    {
        std::lock_guard lock(mutex);
        job = std::move(work);
        error = nullptr;
    }
    pending = true;
    // A new thread needs no notify: job is already set, so its first wait passes at once.
    if (!thread.joinable())
        thread = std::thread([this] { body(); });
    else
        changed.notify_all();
}

void TSideTask::Wait() {
    if (!pending) return;
    pending = false;
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return !job; });
    if (error) std::rethrow_exception(std::exchange(error, nullptr));
}

void TSideTask::body() {
    std::unique_lock lock(mutex);
    for (;;) {
        changed.wait(lock, [this] { return quit || job; });
        if (!job) return;  // quit, and nothing left to run
        lock.unlock();
        std::exception_ptr failure;
        try {
            job();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        // Stored under the same lock that empties job, so Wait cannot miss a failure.
        error = failure;
        job = nullptr;
        changed.notify_all();
    }
}
