/*
 * Walks a printf format once from left to right, counting integer conversions and giving up with
 * -1 at the first thing that is not one.
 */
#include "dialogs/FileNameFormat.h"

#include <cstring>

#include "recog/LearningImage.h"

namespace FileNameFormat {

int integerConversions(const std::string& format) {
    int count = 0;
    std::size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            ++i;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == '%') {
            ++i;
            continue;
        }
        while (i < format.size() && format[i] != '\0' && std::strchr("-+ #0", format[i])) ++i;
        const std::size_t widthStart = i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        if (i - widthStart > static_cast<std::size_t>(MRVN::kMaxFieldWidthDigits)) return -1;
        if (i >= format.size()) return -1;
        // strchr() also finds the terminating zero of its set, so an embedded NUL must be refused
        // before the lookup.
        if (format[i] == '\0' || !std::strchr("diouxX", format[i])) return -1;
        ++count;
        ++i;
    }
    return count;
}

}  // namespace FileNameFormat
