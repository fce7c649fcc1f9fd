#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <string>

// The size of a picture file as its header states it, read without decoding the
// picture, so that a huge picture is refused before it takes its memory. Any thread.
namespace nsPictureSize {

// Width and height from the header of a PNG, JPEG, BMP, PBM/PGM/PPM, WebP or TIFF file;
// false for other formats and headers that cannot be read.
bool ReadSize(const std::string& path, cv::Size& size);

// The message for a picture of more than maxPixels pixels (what, e.g. "the picture",
// names it); empty when it is not larger or its size cannot be told.
std::string TooLarge(const std::string& what, const std::string& path, cv::Size size,
                     std::int64_t maxPixels);

// TooLarge for a file, by ReadSize.
std::string CheckFile(const std::string& what, const std::string& path, std::int64_t maxPixels);

}  // namespace nsPictureSize
