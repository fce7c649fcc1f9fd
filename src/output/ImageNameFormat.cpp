/*
 * Expands the format in two passes, one that only measures and one that writes, so the length is
 * checked before any memory is taken.
 */
#include "output/ImageNameFormat.h"

#include <cstdio>
#include <vector>

namespace nsImageName {

bool formatName(const std::string& format, int number, std::string& name, std::size_t maxLength) {
    name.clear();
    // The format has been checked to consume at most one int.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const int needed = std::snprintf(nullptr, 0, format.c_str(), number);
    if (needed < 0 || static_cast<std::size_t>(needed) > maxLength) return false;
    // One byte more than measured: snprintf leaves the terminating zero out of its count but
    // writes it.
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), number);
#pragma GCC diagnostic pop
    name.assign(buffer.data(), static_cast<std::size_t>(needed));
    return true;
}

}  // namespace nsImageName
