#pragma once

#include <array>

#include "Glimra/model/audio_fx_settings.h"

// The picture of the voice chain's equaliser: an approximate response made of bell shapes on a
// logarithmic frequency axis (not the engine's exact transfer function), and the band bars that
// mix each band's gain with the live input level.
//
// Thread: any (pure functions).
namespace glimra::inspectors {

inline constexpr double kEQChartMinDB = -18;
inline constexpr double kEQChartMaxDB = 18;
inline constexpr int kEQCurvePointCount = 61;

// The approximate response in dB at `hertz`, clamped to the chart's -18 ... +18 dB. Reads only the
// high-pass and the three bands of `settings`.
double responseDB(const model::AudioFXSettings& settings, double hertz);

// The mid band's bell width in octaves for a Q: 0.95 / Q, at least 0.25; 1.9 for Q below 0.5 or NaN.
double midBandWidth(double midQ);

// The height of a band bar, 0 ... 1: 0.65 of the weighted input level plus 0.35 of the gain mapped
// from -12 ... +12 dB; a part that is not a number counts as 0.
double bandLevel(double gainDB, double weight, double inputLevel);

// The curve's points: frequency 40 x 400^(i / 60) Hz, and its height as a fraction of the chart
// (0 at the bottom edge, -18 dB; 1 at the top edge, +18 dB; NaN as 0).
double eqCurveFrequency(int index);
std::array<double, kEQCurvePointCount> eqCurveHeights(const model::AudioFXSettings& settings);

// How full the compressor meter's reduction bar is: reductionDB / 18, clamped to 0 ... 1, NaN as 0.
double reductionBarFraction(double reductionDB);
// A level bar's fill: the level clamped to 0 ... 1, NaN as 0.
double levelBarFraction(double level);

}  // namespace glimra::inspectors
