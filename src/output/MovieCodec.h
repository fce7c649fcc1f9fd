#pragma once

#include <string>

// Codec of a result movie, chosen by the movie file's extension: the text from
// the path's last "." onwards, compared without regard to case.
//   ".avi" DIVX, ".mp4" MP4V, ".mpeg" PIM1, ".wmv" WMV1
// Returns the cv::VideoWriter::fourcc code, or 0 when the extension has no codec
// (also when the path has no "." at all). Pure function, any thread.
int fourccForPath(const std::string& path);
