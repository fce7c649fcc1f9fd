/*
 * Finds a picture's dimensions from the first 512 bytes of its file, choosing the format by its
 * leading bytes. PNG, BMP, WebP and PNM are answered from those bytes alone, while JPEG and TIFF
 * read on in the file to reach the right segment or directory. Each format hands its numbers to
 * one range check before they become a cv::Size. The limit check builds on this and gives an empty
 * message both for a size within the limit and for one that could not be read.
 */
#include "capture/PictureSize.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <vector>

namespace nsPictureSize {

namespace {

unsigned be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le24(const unsigned char* p) { return p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16); }
std::uint32_t le32(const unsigned char* p) { return le24(p) | (std::uint32_t{p[3]} << 24); }

// Takes 64-bit values so that a 32-bit header field above INT32_MAX is refused here instead of
// turning negative in cv::Size. On false, size is left as it was.
bool sized(cv::Size& size, std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return false;
    size = cv::Size(static_cast<int>(w), static_cast<int>(h));
    return true;
}

// JPEG: the first start-of-frame marker, found by walking the segments.
bool jpegSize(std::ifstream& in, cv::Size& size) {
    in.seekg(2);
    unsigned char b[8];
    while (in.read(reinterpret_cast<char*>(b), 1)) {
        if (b[0] != 0xFF) return false;
        int marker = 0xFF;
        // Any number of 0xFF fill bytes may stand before the marker code.
        while (marker == 0xFF) {
            if (!in.read(reinterpret_cast<char*>(b), 1)) return false;
            marker = b[0];
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (!in.read(reinterpret_cast<char*>(b), 2)) return false;
        const unsigned length = be16(b);
        if (length < 2) return false;
        // C0 to CF start a frame, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding).
        const bool startOfFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (startOfFrame) {
            if (!in.read(reinterpret_cast<char*>(b), 5)) return false;
            // The five bytes are the precision, then the height, then the width, so the width is
            // read from the later position.
            return sized(size, be16(b + 3), be16(b + 1));
        }
        // The length counts its own two bytes: a length of 16 leaves 14 to skip. The check for
        // less than 2 keeps this from wrapping.
        in.seekg(length - 2, std::ios::cur);
    }
    return false;
}

// PNM: "P1".."P6", then width and height as text, with # comments between.
bool pnmSize(const std::string& head, cv::Size& size) {
    std::size_t i = 2;
    long long numbers[2] = {};
    for (long long& n : numbers) {
        // Blanks and comments may alternate, so this repeats until neither is next.
        for (;;) {
            while (i < head.size() && std::isspace(static_cast<unsigned char>(head[i]))) ++i;
            if (i < head.size() && head[i] == '#') {
                while (i < head.size() && head[i] != '\n') ++i;
                continue;
            }
            break;
        }
        if (i >= head.size() || !std::isdigit(static_cast<unsigned char>(head[i]))) return false;
        // Stops taking digits at 2^40, long before n could overflow; sized then refuses the
        // number.
        while (i < head.size() && std::isdigit(static_cast<unsigned char>(head[i])) &&
               n < (1LL << 40))
            n = n * 10 + (head[i++] - '0');
    }
    return sized(size, numbers[0], numbers[1]);
}

// TIFF (and BigTIFF): width and height among the tags of the first directory, the
// page a reader decodes.
bool tiffSize(std::ifstream& in, const std::string& head, cv::Size& size) {
    const bool little = head[0] == 'I';
    // Bytes 2 and 3 hold the version in the file's own byte order: 42 for TIFF, 43 for BigTIFF,
    // whose offsets and counts are wider.
    const bool big = head[2] == (little ? 43 : 0) && head[3] == (little ? 0 : 43);
    // Reads an unsigned value in the file's byte order: big-endian 01 02 gives 2 + (1 << 8) = 258.
    const auto number = [&](const unsigned char* p, int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= std::uint64_t{p[little ? i : bytes - 1 - i]} << (8 * i);
        return v;
    };
    unsigned char b[20];
    const auto readAt = [&](std::uint64_t at, int bytes) {
        // An earlier read that hit the end leaves the stream failed, and seekg would then do
        // nothing.
        in.clear();
        in.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(b), bytes));
    };
    const int offsetBytes = big ? 8 : 4;
    if (!readAt(big ? 8 : 4, offsetBytes)) return false;
    const std::uint64_t directory = number(b, offsetBytes);
    // The bound keeps the directory's position plus any entry offset within a signed 64-bit stream
    // position.
    if (directory > (std::uint64_t{1} << 62) || !readAt(directory, big ? 8 : 2)) return false;
    // The cap bounds the work when a damaged header states a huge count.
    const std::uint64_t entries = std::min<std::uint64_t>(number(b, big ? 8 : 2), 4096);
    const int entryBytes = big ? 20 : 12;
    std::int64_t width = 0, height = 0;
    for (std::uint64_t k = 0; k < entries && (width == 0 || height == 0); ++k) {
        if (!readAt(directory + (big ? 8 : 2) + k * entryBytes, entryBytes)) return false;
        const std::uint64_t tag = number(b, 2);
        if (tag != 256 && tag != 257) continue;
        const std::uint64_t type = number(b + 2, 2);
        // The value follows the tag (2 bytes), the type (2) and the count (4, or 8 in BigTIFF).
        const unsigned char* value = b + (big ? 12 : 8);
        // SHORT, LONG and LONG8 are read; another type gives 0, which sized refuses unless a later
        // entry fills it in. The cap on LONG8 keeps the value positive as a signed number.
        const std::int64_t v = type == 3 ? static_cast<std::int64_t>(number(value, 2))
                               : type == 4 ? static_cast<std::int64_t>(number(value, 4))
                               : type == 16 ? static_cast<std::int64_t>(std::min<std::uint64_t>(number(value, 8), 1ULL << 40))
                                            : 0;
        (tag == 256 ? width : height) = v;
    }
    return sized(size, width, height);
}

}  // namespace

bool ReadSize(const std::string& path, cv::Size& size) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string head(512, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than 512 bytes is no error: head shrinks to what was read, and each format
    // checks n before it looks at a field.
    head.resize(static_cast<std::size_t>(in.gcount()));
    in.clear();
    const auto* p = reinterpret_cast<const unsigned char*>(head.data());
    const std::size_t n = head.size();
    // Signature (8), chunk length (4) and chunk type (4) put the width at byte 16.
    if (n >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0 && head.compare(12, 4, "IHDR") == 0)
        return sized(size, be32(p + 16), be32(p + 20));
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return jpegSize(in, size);
    if (n >= 26 && head.compare(0, 2, "BM") == 0) {
        // A 12-byte info header is the old kind with 16-bit sizes.
        if (le32(p + 14) == 12) return sized(size, le16(p + 18), le16(p + 20));
        const auto h = static_cast<std::int32_t>(le32(p + 22));
        // A negative height marks rows stored top down, so -720 means 720. Widening first lets
        // even INT32_MIN be negated.
        return sized(size, static_cast<std::int32_t>(le32(p + 18)), h < 0 ? -std::int64_t{h} : h);
    }
    const std::string magic = head.substr(0, 4);
    // The explicit length of 4 keeps the zero bytes inside these strings.
    if (n >= 8 && (magic == std::string("II*\0", 4) || magic == std::string("MM\0*", 4) ||
                   magic == std::string("II+\0", 4) || magic == std::string("MM\0+", 4)))
        return tiffSize(in, head, size);
    if (n >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6') return pnmSize(head, size);
    if (n >= 30 && head.compare(0, 4, "RIFF") == 0 && head.compare(8, 4, "WEBP") == 0) {
        if (head.compare(12, 4, "VP8 ") == 0)
            return sized(size, le16(p + 26) & 0x3FFF, le16(p + 28) & 0x3FFF);
        if (head.compare(12, 4, "VP8L") == 0) {
            // Two 14-bit fields, each holding the size minus one: 1279 in the low bits means 1280
            // wide.
            const std::uint32_t bits = le32(p + 21);
            return sized(size, 1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF));
        }
        if (head.compare(12, 4, "VP8X") == 0)
            return sized(size, 1 + std::int64_t{le24(p + 24)}, 1 + std::int64_t{le24(p + 27)});
    }
    return false;
}

std::string TooLarge(const std::string& what, const std::string& path, cv::Size size,
                     std::int64_t maxPixels) {
    // Multiplied in 64 bits: 65536 x 65536 would overflow an int.
    const std::int64_t pixels = std::int64_t{size.width} * size.height;
    // A limit of 0 or less turns the check off; a picture exactly at the limit passes.
    if (maxPixels <= 0 || pixels <= maxPixels) return {};
    return what + " '" + path + "' is " + std::to_string(size.width) + " x " +
           std::to_string(size.height) + " pixels, more than the limit of " +
           std::to_string(maxPixels) + " pixels (the setting INPUT_MAX_PICTURE_PIXELS)";
}

std::string CheckFile(const std::string& what, const std::string& path, std::int64_t maxPixels) {
    cv::Size size;
    if (!ReadSize(path, size)) return {};
    return TooLarge(what, path, size, maxPixels);
}

}  // namespace nsPictureSize
