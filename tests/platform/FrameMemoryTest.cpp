#include "platform/FrameMemory.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif

long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// One frame's working buffers as the image filters take them: four grey frames,
// written through and given back together. Returns the fresh pages they cost.
long faultsOfOneFrame() {
    constexpr std::size_t kGreyFrame = 1280 * 720;
    const long before = minorFaults();
    std::array<char*, 4> buffers{};
    for (char*& b : buffers) {
        b = static_cast<char*>(std::malloc(kGreyFrame));
        if (b == nullptr) return -1;
        std::memset(b, 1, kGreyFrame);
    }
    for (char* b : buffers) std::free(b);
    return minorFaults() - before;
}

}  // namespace

// Buffers given back at the end of a frame stay in the process: the next frames take
// them again without fresh pages. Left to itself the allocator hands the freed top of
// its heap back to the system, and every frame then pays about 900 pages here.
TEST(FrameMemory, FreedFrameBuffersAreReusedWithoutFreshPages) {
    if (kOwnAllocator) GTEST_SKIP() << "a sanitizer's allocator stands in for the C library's";
    nsPlatform::KeepFrameMemory();
    faultsOfOneFrame();  // the first frame grows the heap
    for (int frame = 2; frame <= 4; ++frame)
        EXPECT_LT(faultsOfOneFrame(), 16) << "frame " << frame << ": the buffers went back";
}
