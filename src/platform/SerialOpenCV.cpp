// Linked into every test program and tool (not into the libraries). Under
// ThreadSanitizer, OpenCV's own loop workers run uninstrumented and every image
// handed between them and our threads is reported as a race; in such a build OpenCV
// runs its loops on the calling thread, so the reports left are about the threads of
// this program. Other builds are unchanged.
#include <opencv2/core.hpp>

#if defined(__SANITIZE_THREAD__)
#define MORVANE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MORVANE_TSAN 1
#endif
#endif

#ifdef MORVANE_TSAN
namespace {
const bool serialOpenCV = [] {
    cv::setNumThreads(0);
    return true;
}();
}  // namespace
#endif
