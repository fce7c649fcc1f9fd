/*
 * Turns printf-style calls, narrow or wide, into lines for the debug output of nsPlatform, which
 * also holds the listener.
 */
#include "nslib/nsDebug.h"

#include <QString>
#include <cstdarg>
#include <cwchar>

#include "platform/DebugOutput.h"

namespace nsDebug {

namespace {

constexpr int kBufferSize = 512;

}  // namespace

void sprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    nsPlatform::DebugVPrintf(format, args);
    va_end(args);
}

void sprintf(const wchar_t* format, ...) {
    // Zeroed first, so a conversion that fails before writing anything still gives a terminated,
    // empty text; 512 elements hold 511 characters and the terminator.
    wchar_t buffer[kBufferSize] = {};
    va_list args;
    va_start(args, format);
    int n = std::vswprintf(buffer, kBufferSize, format, args);
    va_end(args);
    // vswprintf reports -1 when the text does not fit; keep what fitted.
    if (n < 0) buffer[kBufferSize - 1] = L'\0';
    nsPlatform::DebugLine(QString::fromWCharArray(buffer).toStdString());
}

void SetListener(std::function<void(const std::string&)> listener) {
    nsPlatform::SetDebugListener(std::move(listener));
}

}  // namespace nsDebug
