/*
 * Formatted text passes through a fixed stack buffer into DebugLine. One mutex covers the write,
 * the flush and the listener call, so lines from several threads stay whole and reach both outputs
 * in the same order.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace nsPlatform {

namespace {

constexpr int kBufferSize = 512;

std::mutex& outputMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& listenerSlot() {
    static std::function<void(const std::string&)> listener;
    return listener;
}

}  // namespace

void DebugLine(const std::string& text) {
    std::lock_guard lock(outputMutex());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (listenerSlot()) listenerSlot()(text);
}

void DebugVPrintf(const char* format, va_list args) {
    char buffer[kBufferSize];
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    // A negative result means formatting failed and the buffer cannot be relied on, so an empty
    // line goes out instead.
    if (n < 0) buffer[0] = '\0';
    DebugLine(buffer);
}

void DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugVPrintf(format, args);
    va_end(args);
}

void SetDebugListener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(outputMutex());
    listenerSlot() = std::move(listener);
}

}  // namespace nsPlatform
