#pragma once

#include <atomic>
#include <thread>

namespace nsPlatform {

// A worker thread with the life cycle the workers rely on:
//
//   constructed (suspended) --Start()--> running Execute() --returns--> finished
//                                 |                                     |
//                          Terminate() raises a flag        WaitFor() joins
//
// Execute() polls Terminated() and returns when it is set. The owner ends the
// thread (Terminate() + WaitFor(), or the worker's own end()) before the derived
// object is destroyed: the base destructor only joins as a last resort, and by
// then the derived part of the object is already gone.
//
// Start(), Terminate(), WaitFor(), WaitForPumping() are called by the owner's thread;
// Terminated() and Finished() may be called from any thread.
class ThreadBase {
public:
    ThreadBase();
    virtual ~ThreadBase();

    ThreadBase(const ThreadBase&) = delete;
    ThreadBase& operator=(const ThreadBase&) = delete;

    // Starts Execute() on a new thread. A second call does nothing.
    void Start();
    // Asks Execute() to return; does not wait.
    void Terminate();
    bool Terminated() const;
    // Blocks until Execute() has returned. Returns at once when never started.
    void WaitFor();
    // The workers' end(): once the body has been asked to return (Terminate() or a
    // flag of the worker's own, and its wake-up), waits for it pumping the GUI
    // thread's messages every 10 ms, then joins. Returns at once when never
    // started. The owner's thread (the GUI thread in the program).
    void WaitForPumping();
    // True once Execute() has returned (or the thread never started).
    bool Finished() const;
    bool Started() const;

protected:
    virtual void Execute() = 0;
    // Called by Terminate() once the flag is raised. A body that sleeps on a condition
    // of its own wakes itself here (take its mutex, then notify), so that it never has
    // to poll Terminated(). Must not be called with that mutex held.
    virtual void OnTerminate() {}

private:
    void run();

    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
};

}  // namespace nsPlatform
