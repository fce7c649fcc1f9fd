#include "settings/FileNaming.h"

#include <array>
#include <cctype>
#include <opencv2/videoio.hpp>
#include <string_view>

namespace {

struct CodecEntry {
    const char* extension;  // lower case, with the dot
    char code[4];
};

constexpr std::array<CodecEntry, 4> kCodecs{{
    {".avi", {'D', 'I', 'V', 'X'}},
    {".mp4", {'M', 'P', '4', 'V'}},
    {".mpeg", {'P', 'I', 'M', '1'}},
    {".wmv", {'W', 'M', 'V', '1'}},
}};

// -1, with the reason in *why when given.
int refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return -1;
}

}  // namespace

namespace FileNameFormat {

int integerConversions(const std::string& format, int maxConversions, std::string* why) {
    const std::string_view flags = "-+ #0";
    const std::string_view integers = "diouxX";
    int conversions = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        const std::size_t start = i++;
        if (i < format.size() && format[i] == '%') continue;
        while (i < format.size() && flags.find(format[i]) != std::string_view::npos) ++i;
        const std::size_t widthStart = i;
        while (i < format.size() && format[i] >= '0' && format[i] <= '9') ++i;
        // A wider field costs printf time and memory for nothing a file name needs.
        if (i - widthStart > static_cast<std::size_t>(MRVN::kMaxFieldWidthDigits))
            return refuse(why, "\"" + format.substr(start, i + 1 - start) +
                                   "\" has a field width of more than " +
                                   std::to_string(MRVN::kMaxFieldWidthDigits) + " digits");
        if (i >= format.size() || integers.find(format[i]) == std::string_view::npos)
            return refuse(why, "\"" + format.substr(start, i + 1 - start) +
                                   "\" is not an integer conversion");
        if (++conversions > maxConversions)
            return refuse(why, "more than " + std::to_string(maxConversions) + " conversions");
    }
    return conversions;
}

bool isLearningImageFormat(const std::string& format) { return integerConversions(format) == 2; }

}  // namespace FileNameFormat

namespace MRVN {

bool CheckIntFormat(const std::string& format, int maxConversions, std::string* why) {
    return FileNameFormat::integerConversions(format, maxConversions, why) >= 0;
}

}  // namespace MRVN

int fourccForPath(const std::string& path) {
    // The last "." of the whole path counts, even when it sits in a folder name
    // ("out.dir/clip" has the extension ".dir/clip" and so no codec).
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return 0;
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& entry : kCodecs) {
        if (ext == entry.extension)
            return cv::VideoWriter::fourcc(entry.code[0], entry.code[1], entry.code[2],
                                           entry.code[3]);
    }
    return 0;
}
