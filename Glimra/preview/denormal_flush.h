#pragma once

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace glimra::preview {

// Treats denormal floats as zero (inputs and results) on this thread while it lives, so decaying
// filter memory never drops to the slow path. Restores the previous mode when it goes.
class ScopedDenormalFlush {
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedDenormalFlush() : saved_(_mm_getcsr()) {
        _mm_setcsr(saved_ | kFlushToZero | kDenormalsAreZero);
    }
    ~ScopedDenormalFlush() {
        _mm_setcsr(saved_);
    }

private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    unsigned saved_;
#elif defined(__aarch64__)
    ScopedDenormalFlush() {
        __asm__ __volatile__("mrs %0, fpcr" : "=r"(saved_));
        const unsigned long flushed = saved_ | (1UL << 24);
        __asm__ __volatile__("msr fpcr, %0" : : "r"(flushed));
    }
    ~ScopedDenormalFlush() {
        __asm__ __volatile__("msr fpcr, %0" : : "r"(saved_));
    }

private:
    unsigned long saved_;
#endif

public:
    ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
    ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;
};

}  // namespace glimra::preview
