#pragma once

#include <functional>

namespace nsPlatform {

// Pumps the GUI thread's pending window messages. A window-less process (the
// tests, the command line) installs no pump, and the call does nothing.
// Called on the GUI thread only; calls from other threads are ignored.
void ProcessMessages();

// Installed once by the GUI before any worker starts; an empty function removes it.
// The pump belongs to the thread that installs it.
void SetMessagePump(std::function<void()> pump);

// Sleeps until a window message arrives, WakeMessages() is called or timeoutMs pass
// (negative: no limit), then pumps. A loop with nothing to do waits here instead of
// pumping in a tight loop. Without a waiter on the calling thread it sleeps timeoutMs
// (10 ms when negative) and then pumps, so that a window-less caller never hangs.
void WaitMessages(int timeoutMs);
// Ends a WaitMessages in progress (or the next one) on the waiter's thread. Any thread.
void WakeMessages();
// Installed with the pump, on the same thread: wait(timeoutMs) and a thread-safe wake.
void SetMessageWaiter(std::function<void(int)> wait, std::function<void()> wake);

// Sleeps the calling thread; the 10 ms waits of the workers' end() use it.
void SleepMs(int ms);

}  // namespace nsPlatform
