/*
 * Keeps one process-wide table from window name to display pointer, which it does not own. A
 * single mutex covers each change, lookup and call on the display found.
 */
#include "output/TImageDisplay.h"

#include <map>
#include <mutex>

TImageDisplay::~TImageDisplay() = default;

namespace nsDisplay {

namespace {

std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, TImageDisplay*>& registry() {
    static std::map<std::string, TImageDisplay*> displays;
    return displays;
}

}  // namespace

void registerDisplay(const std::string& name, TImageDisplay* display) {
    std::lock_guard lock(registryMutex());
    registry()[name] = display;
}

void unregisterDisplay(const std::string& name, TImageDisplay* display) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    // If view B replaced A under one name, A's late unregistration finds B's pointer and leaves
    // the entry.
    if (it != registry().end() && it->second == display) registry().erase(it);
}

bool showImage(const std::string& name, const cv::Mat& image, int frameNo) {
    std::lock_guard lock(registryMutex());
    auto it = registry().find(name);
    if (it == registry().end() || !it->second) return false;
    // The mutex is not recursive, so a display must not call these functions from its showImage.
    it->second->showImage(image, frameNo);
    return true;
}

}  // namespace nsDisplay
