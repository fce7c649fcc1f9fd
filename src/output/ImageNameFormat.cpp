#include "output/ImageNameFormat.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace nsImageName {

namespace {

bool fail(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool checkFormat(const std::string& format, std::string* why) {
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const std::size_t start = i++;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && std::strchr("-+ #0", format[i])) ++i;
        while (i < format.size() && isDigit(format[i])) ++i;
        if (i < format.size() && format[i] == '.') {
            ++i;
            while (i < format.size() && isDigit(format[i])) ++i;
        }
        if (i >= format.size())
            return fail(why, "the conversion at position " + std::to_string(start) +
                                 " is not finished");
        if (!std::strchr("diouxX", format[i]))
            return fail(why, "the conversion \"" + format.substr(start, i - start + 1) +
                                 "\" is not one for a whole number");
        if (++conversions > 1) return fail(why, "more than one conversion");
    }
    if (why) why->clear();
    return true;
}

bool formatName(const std::string& format, int number, std::string& name, std::size_t maxLength) {
    name.clear();
    const int needed = std::snprintf(nullptr, 0, format.c_str(), number);
    if (needed < 0 || static_cast<std::size_t>(needed) > maxLength) return false;
    std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
    std::snprintf(buffer.data(), buffer.size(), format.c_str(), number);
    name.assign(buffer.data(), static_cast<std::size_t>(needed));
    return true;
}

}  // namespace nsImageName
