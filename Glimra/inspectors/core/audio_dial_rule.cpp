/*
 * Maps a knob's value to its pointer angle and a drag back to a value, keeping no state between
 * calls.
 */
#include "Glimra/inspectors/core/audio_dial_rule.h"

#include <algorithm>
#include <cmath>

namespace glimra::inspectors {

double dialPosition(double value, double lower, double upper) {
    const double span = upper - lower;
    // Negated so that a NaN bound also returns 0 instead of reaching the division.
    if (!(span > 0))
        return 0;
    const double n = (value - lower) / span;
    if (std::isnan(n))
        return 0;
    return std::clamp(n, 0.0, 1.0);
}

double dialPointerAngle(double position) {
    return -135.0 + 270.0 * position;
}

double dialDragValue(double startValue, double translationY, double lower, double upper) {
    // From 5 in 0 ... 10, a translation of -45 gives 7.5.
    const double moved = startValue + translationY * (upper - lower) / -kDialTravel;
    return std::min(std::max(moved, lower), upper);
}

}  // namespace glimra::inspectors
