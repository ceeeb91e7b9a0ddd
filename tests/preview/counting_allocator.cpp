/*
 * Replaces the program's global operator new and delete with forms built on malloc and free, and
 * counts allocations on a thread while an AllocationCounter is alive there. The constructor zeroes
 * and arms the thread's counter and the destructor disarms it. The state belongs to the thread,
 * not the object, so counters must not overlap on one thread: a second would reset the first.
 */
#include "tests/preview/counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool armed = false;
thread_local long counted = 0;

void* allocate(std::size_t size) {
    if (armed)
        ++counted;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
// The non-throwing forms too (the standard library's temporary buffers use them), so that every
// block the replaced deletes free came from malloc.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (armed)
        ++counted;
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    // Forwards to the single-object form, which does the counting, so an array counts once.
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace glimra::testing {

AllocationCounter::AllocationCounter() {
    counted = 0;
    armed = true;
}

AllocationCounter::~AllocationCounter() {
    armed = false;
}

long AllocationCounter::count() const {
    return counted;
}

}  // namespace glimra::testing
