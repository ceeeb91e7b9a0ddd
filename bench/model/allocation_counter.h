#pragma once

#include <cstddef>

// Counts the heap allocations of the benchmark program, so that a benchmark can report how many
// allocations one call of the measured function makes.
//
// Thread: any (the count is atomic).
namespace glimra::bench {

size_t allocationCount();

}  // namespace glimra::bench
