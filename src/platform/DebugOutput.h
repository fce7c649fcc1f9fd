#pragma once

#include <cstdarg>
#include <functional>
#include <string>

// The one place diagnostic lines leave the program: standard error, one line per
// call, and the listener while one is set. nsDebug (nslib) formats on top of it;
// the thread layer reports what escapes a thread body through it.
// Thread-safe: may be called from any thread at the same time.
namespace nsPlatform {

// Writes text and a line end on standard error as one write, then hands text to
// the listener.
void DebugLine(const std::string& text);
// Formats at most 511 characters (printf rules) and writes them as one line.
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void DebugVPrintf(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

// Every line is also handed to the listener while one is set (tests read the
// diagnostics this way). The listener runs on the thread that printed, under an
// internal lock; it must not print itself. An empty function removes it.
void SetDebugListener(std::function<void(const std::string&)> listener);

}  // namespace nsPlatform
