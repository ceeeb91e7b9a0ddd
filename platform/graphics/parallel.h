#pragma once

#include <functional>

namespace glimra::graphics {

// Runs body(begin, end) over disjoint bands covering [0, count) on a shared pool of worker threads;
// the calling thread works too and the call returns when every band is done. Work smaller than two
// bands of minPerBand items, calls made from inside a band and a thread count of 1 run on the
// calling thread. Safe to call from several threads at once.
void parallelFor(int count, int minPerBand, const std::function<void(int begin, int end)>& body);

// How many threads one parallelFor may use, the caller included; 0 restores the default (every
// hardware thread). Meant for benchmarks and tests; takes effect for calls that start afterwards.
void setParallelThreadCount(int threads);
int parallelThreadCount();

}  // namespace glimra::graphics
