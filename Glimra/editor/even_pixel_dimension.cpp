#include "Glimra/editor/even_pixel_dimension.h"

#include <algorithm>
#include <cmath>

namespace glimra::editor {

int evenPixelDimension(double value) {
    if (!std::isfinite(value))
        return 2;
    // Clamped before the conversion so that huge values never overflow the integer.
    const double rounded = std::clamp(std::round(value), 2.0, 16384.0);
    int pixels = static_cast<int>(rounded);
    if (pixels % 2 != 0)
        ++pixels;
    return pixels;
}

}  // namespace glimra::editor
