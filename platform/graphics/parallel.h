#pragma once

#include <functional>

namespace glimra::graphics {

// Runs body(begin, end) over disjoint bands covering [0, count) on a shared pool of worker threads;
// the calling thread works too and the call returns when every band is done. Work smaller than two
// bands of minPerBand items, calls made from inside a band and a thread count of 1 run on the
// calling thread. Safe to call from several threads at once.
void parallelFor(int count, int minPerBand, const std::function<void(int begin, int end)>& body);

// Runs body on the calling thread, and every parallelFor it makes there too: for work that already
// runs beside other work of its kind, each on a thread of its own, where splitting it again over the
// shared pool only adds hand-offs.
void runSerially(const std::function<void()>& body);

// How many threads one parallelFor may use, the caller included; 0 restores the default (every
// hardware thread). Meant for benchmarks and tests; takes effect for calls that start afterwards.
void setParallelThreadCount(int threads);
int parallelThreadCount();

}  // namespace glimra::graphics
