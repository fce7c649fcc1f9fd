#pragma once

#include <functional>
#include <string>

// Diagnostic output of the workers: one line on standard error per call (written by
// nsPlatform::DebugLine, platform/DebugOutput.h).
// Thread-safe: may be called from any thread at the same time.
namespace nsDebug {

// Formats at most 511 characters and writes them as one line. In the wide form a
// wide string argument is "%ls".
void sprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sprintf(const wchar_t* format, ...);

// Every line is also handed to the listener while one is set (tests read the
// diagnostics this way). The listener runs on the thread that printed, under
// an internal lock; it must not print itself. An empty function removes it.
void SetListener(std::function<void(const std::string&)> listener);

}  // namespace nsDebug
