/*
 * Rounds a side down to an even number, clamping it before the integer cast so huge values stay
 * convertible.
 */
#include "Glimra/render/even_render_dimension.h"

#include <algorithm>
#include <cmath>

namespace glimra::render {

double evenRenderDimension(double x) {
    if (!std::isfinite(x))
        return 2;
    const double limited = std::clamp(std::floor(x), 2.0, 16384.0);
    return static_cast<double>(std::max(2LL, static_cast<long long>(limited) & ~1LL));
}

}  // namespace glimra::render
