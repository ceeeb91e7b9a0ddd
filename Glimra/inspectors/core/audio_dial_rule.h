#pragma once

// The arithmetic of the rack's rotary knob: where the value stands on the dial and what a vertical
// drag makes of it.
//
// Thread: any (pure functions).
namespace glimra::inspectors {

// Points of upward travel that sweep the whole range.
inline constexpr double kDialTravel = 180;

// The value's place on the dial, 0 ... 1: 0 for an empty or reversed range and for a result that
// is not a number; a value outside the range is drawn as if clamped.
double dialPosition(double value, double lower, double upper);
// The pointer's angle in degrees, 0 straight up and clockwise positive: -135 at 0, +135 at 1.
double dialPointerAngle(double position);
// The value during a drag: the value at the press plus the upward travel (a downward translation
// is positive) scaled so kDialTravel sweeps the range, clamped to lower ... upper. No rounding.
double dialDragValue(double startValue, double translationY, double lower, double upper);

}  // namespace glimra::inspectors
