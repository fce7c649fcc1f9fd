#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

// Runs one job at a time on a thread of its own, kept from job to job: a thread
// started for every frame costs its start each time, and new threads may each take
// a fresh allocation arena, which a long run then keeps. The thread starts with the
// first job and ends with the object. Start and Wait are called by one thread.
class TSideTask {
public:
    TSideTask() = default;
    TSideTask(const TSideTask&) = delete;
    TSideTask& operator=(const TSideTask&) = delete;
    ~TSideTask();

    // Starts `job`; a job started before must have been waited for.
    void Start(std::function<void()> job);
    // Waits for the job started last, if any; throws what it threw.
    void Wait();
    // Whether a job was started and not yet waited for.
    bool Pending() const { return pending; }

private:
    void body();

    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> job;  // set: to run; cleared by the thread when done
    std::exception_ptr error;
    bool quit = false;
    bool pending = false;  // the caller's own view
    std::thread thread;
};
