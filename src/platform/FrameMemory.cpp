#include "platform/FrameMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nsPlatform {

void KeepFrameMemory() {
#if defined(__GLIBC__)
    // Blocks below 64 MiB come from the heap instead of fresh mappings, and up to
    // 256 MiB freed at the heap's top stay in the process.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace nsPlatform
