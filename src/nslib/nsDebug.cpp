#include "nslib/nsDebug.h"

#include <QString>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>

namespace nsDebug {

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

void emit(const std::string& text) {
    std::lock_guard lock(outputMutex());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    if (listenerSlot()) listenerSlot()(text);
}

}  // namespace

void sprintf(const char* format, ...) {
    char buffer[kBufferSize];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) buffer[0] = '\0';
    emit(buffer);
}

void sprintf(const wchar_t* format, ...) {
    wchar_t buffer[kBufferSize] = {};
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, kBufferSize, format, args);
    va_end(args);
    // vswprintf reports -1 when the text does not fit; keep what fitted.
    if (n < 0) buffer[kBufferSize - 1] = L'\0';
    emit(QString::fromWCharArray(buffer).toStdString());
}

void SetListener(std::function<void(const std::string&)> listener) {
    std::lock_guard lock(outputMutex());
    listenerSlot() = std::move(listener);
}

}  // namespace nsDebug
