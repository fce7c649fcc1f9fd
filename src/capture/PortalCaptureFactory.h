#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

class nsFrameSource;

// Makes the desktop portal's frame source. CMake picks the file: the real one
// where PipeWire and Qt DBus were found, otherwise one that makes nothing.
namespace nsPortalCaptureFactory {

// Null when this build has no portal capture.
std::unique_ptr<nsFrameSource> create(std::map<long long, cv::Mat>& frames,
                                      std::mutex& framesMutex);
// Why create() gave nothing.
std::string missing();
// nsPortalCapture::grabDesktop, or `why` = missing().
cv::Mat grabDesktop(std::vector<cv::Rect>& monitors, std::string& why);

}  // namespace nsPortalCaptureFactory
