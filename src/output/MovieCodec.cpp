#include "output/MovieCodec.h"

#include <opencv2/videoio.hpp>

#include <array>
#include <cctype>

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

}  // namespace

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
