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

// Sleeps the calling thread; the 10 ms waits of the workers' end() use it.
void SleepMs(int ms);

}  // namespace nsPlatform
