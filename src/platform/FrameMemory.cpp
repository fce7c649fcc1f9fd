#include "platform/FrameMemory.h"

// malloc.h also brings the C library's own identification (__GLIBC__) in.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

namespace nsPlatform {

void KeepFrameMemory() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Blocks below 32 MiB (a 4K colour frame is 25 MB) come from the heap instead of
    // fresh mappings, and up to 256 MiB freed at the heap's top stay in the process. A
    // fixed trim threshold alone would also freeze the mapping threshold at its small
    // default, the opposite of the aim: it is set only when the first setting took.
    if (mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024) == 1) mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace nsPlatform
