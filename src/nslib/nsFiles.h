#pragma once

#include <cstddef>
#include <opencv2/core.hpp>
#include <string>

// Reading and writing files so that a failure is seen and leaves nothing half done.
// Any thread; nothing here keeps state between calls.
namespace nsFiles {

enum class Existing {
    Replace,  // a file of that name is replaced in one step (rename)
    Keep,     // nothing is written when the name is taken (EEXIST)
};

// Writes size bytes as the file path. With Replace the bytes go to a hidden
// temporary file in the same folder first, which is renamed over path once it is
// complete; with Keep the file is created only if the name is free. Returns 0, or
// the errno of the step that failed: then no new file, temporary or partial, is
// left behind and an existing file is unchanged.
int WriteFile(const std::string& path, const void* data, std::size_t size, Existing existing);

// Encodes the image by the extension of path (as cv::imwrite does) and writes it
// with WriteFile. An extension without an image writer throws cv::Exception; an
// image the writer refuses gives EINVAL.
int WriteImage(const std::string& path, const cv::Mat& image, Existing existing);

// Opens path for reading when it is a regular file (or a link to one); a FIFO, a
// device or a folder is refused without waiting on it. Returns the descriptor, or
// -1 with why set ("not a regular file" or the errno text).
int OpenRegularFile(const std::string& path, std::string& why);

// The text of an errno value, as strerror gives it.
std::string ErrorText(int error);

}  // namespace nsFiles
