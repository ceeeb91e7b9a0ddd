/*
 * Scales a stretch two pixels at a time, gathering its verdict in two running vectors read only
 * after the loop, so out already holds values even when 0 comes back.
 */
#include "Glimra/render/row_nodes.h"

namespace glimra::render::detail {

GLIMRA_WIDE_VECTORS int scaleOpaqueFinite(const float* in, const Eight& gains, float* out, int count) {
    typedef int Lanes __attribute__((vector_size(32)));
    Lanes finite = (Lanes){} == 0;
    Eight least = Eight{} + 1.0f;
    int x = 0;
    for (; x + 2 <= count; x += 2) {
        const Eight v = eightAt(in + 4 * x);
        // Infinity or NaN times zero is NaN, which never equals zero, so one bad lane stays
        // cleared.
        finite &= v * 0.0f == 0.0f;
        least = v < least ? v : least;
        Eight q = v * gains;
        q = q > 0.0f ? q : 0.0f;
        eightAt(out + 4 * x) = q < 1.0f ? q : 1.0f;
    }
    for (int i = 0; i < 8; ++i)
        if (!finite[i])
            return 0;
    return least[3] >= 1.0f && least[7] >= 1.0f ? x : 0;
}

}  // namespace glimra::render::detail
