#pragma once

#include <cstddef>

// Counts the heap allocations of the benchmark program, so that a benchmark can report how many
// allocations one call of the measured function makes, and follows the bytes in use so that it can
// report the peak a call reaches above what was in use before it.
//
// Thread: any (the counts are atomic).
namespace glimra::bench {

size_t allocationCount();

// Bytes of heap in use now (as the allocator rounds them).
size_t liveBytes();
// The most that was in use since the last resetPeakBytes().
size_t peakBytes();
// Starts a new peak from the bytes in use now.
void resetPeakBytes();

}  // namespace glimra::bench
