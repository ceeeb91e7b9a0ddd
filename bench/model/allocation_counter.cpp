/*
 * Replaces the program's global new and delete, so blocks passing through them update shared
 * atomic totals. A caller reads a total, or resets the peak, before its measured work and reads
 * again after.
 */
#include "bench/model/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {

std::atomic<size_t> allocations{0};
std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* allocate(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, which would be thrown as bad_alloc below.
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p)
        throw std::bad_alloc();
    // fetch_add returns the total before this block, so its size is added again: 100 bytes in use
    // and a 24-byte block give 124.
    const size_t now = live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t highest = peak.load(std::memory_order_relaxed);
    // A failed exchange reloads highest, so the loop ends once another thread has stored a peak at
    // least as large.
    while (now > highest && !peak.compare_exchange_weak(highest, now, std::memory_order_relaxed)) {
    }
    return p;
}

void release(void* p) {
    if (!p)
        return;
    // The size must be read before the block is freed.
    live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}

namespace glimra::bench {

size_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

size_t liveBytes() {
    return live.load(std::memory_order_relaxed);
}

size_t peakBytes() {
    return peak.load(std::memory_order_relaxed);
}

void resetPeakBytes() {
    peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

}  // namespace glimra::bench
