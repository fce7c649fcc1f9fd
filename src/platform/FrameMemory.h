#pragma once

namespace nsPlatform {

// Sets the process's allocator to keep freed frame-sized memory for reuse. Every frame
// the image filters and the labelling take working buffers of a frame's size and give
// them back; left to itself the allocator hands such memory back to the system between
// frames, and every frame then pays for hundreds of fresh pages. Called once at start,
// before any thread is created (the program's main, and the benchmarks that time the
// frame path as the program runs it). Does nothing where the allocator offers no such
// setting.
void KeepFrameMemory();

}  // namespace nsPlatform
