#pragma once

// GLIMRA_WIDE_VECTORS before a function compiles it a second time for AVX2 (with the GNU compiler
// on x86-64); the loader picks the version the processor runs. For the inner loops of pixel work.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define GLIMRA_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define GLIMRA_WIDE_VECTORS
#endif

#if defined(__GNUC__) && defined(__x86_64__)
namespace glimra::graphics {

// Whether this processor runs AVX2 code, for loops that pick their AVX2 form at run time; asked once.
inline bool processorHasAvx2() {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

}  // namespace glimra::graphics
#endif
