/*
 * Computes the equaliser's curve and the meters' bar fractions from settings and levels. For each
 * point eqCurveHeights takes a frequency, lets responseDB sum three bells and the high-pass slope,
 * and scales the held decibels to 0 ... 1.
 */
#include "Glimra/inspectors/core/eq_response.h"

#include <algorithm>
#include <cmath>

namespace glimra::inspectors {
namespace {

// A bell of `gainDB` centred on `centre` Hz; `divisor` is twice the width in octaves squared.
double bell(double gainDB, double centre, double hertz, double divisor) {
    if (!(centre > 0) || !(hertz > 0))
        return 0;
    const double octaves = std::log2(hertz / centre);
    return gainDB * std::exp(-(octaves * octaves) / divisor);
}

// Falls in a straight line from 0 dB at the cutoff to -18 dB at 0 Hz: a cutoff of 100 gives -9 at
// 50 Hz. A cutoff of 20 or less, or NaN, adds nothing.
double highPassTerm(double cutoff, double hertz) {
    if (!(cutoff > 20))
        return 0;
    const double r = (cutoff - hertz) / cutoff;
    if (r < 0)
        return 0;
    if (r >= 1)
        return -18;
    return -18 * r;
}

// NaN needs its own test because std::clamp would return it unchanged.
double clampUnit(double value) {
    if (std::isnan(value))
        return 0;
    return std::clamp(value, 0.0, 1.0);
}

}  // namespace

// A width in octaves: 0.95 at a Q of 1, never below 0.25. The 1.9 for low or NaN values equals
// 0.95 / 0.5, so the width does not jump at 0.5.
double midBandWidth(double midQ) {
    if (!(midQ >= 0.5))
        return 1.9;
    return std::max(0.95 / midQ, 0.25);
}

double responseDB(const model::AudioFXSettings& s, double hertz) {
    const double low = bell(s.lowGainDB, s.lowFrequencyHz, hertz, 2 * 0.9 * 0.9);
    const double width = midBandWidth(s.midQ);
    const double mid = bell(s.midGainDB, s.midFrequencyHz, hertz, std::max(2 * width * width, 0.05));
    const double high = bell(s.highGainDB, s.highFrequencyHz, hertz, 2 * 0.85 * 0.85);
    const double total = low + mid + high + highPassTerm(s.highPassHz, hertz);
    return std::clamp(total, kEQChartMinDB, kEQChartMaxDB);
}

double bandLevel(double gainDB, double weight, double inputLevel) {
    // Gains of -12 ... 12 dB map to 0 ... 1, so a silent band at 0 dB still shows 0.35 * 0.5 =
    // 0.175.
    return 0.65 * clampUnit(weight * inputLevel) + 0.35 * clampUnit((gainDB + 12) / 24);
}

double eqCurveFrequency(int index) {
    // Equal frequency ratios between points, from 40 Hz at index 0 to 40 * 400 = 16000 Hz at the
    // last.
    return 40 * std::pow(400.0, index / double(kEQCurvePointCount - 1));
}

std::array<double, kEQCurvePointCount> eqCurveHeights(const model::AudioFXSettings& settings) {
    std::array<double, kEQCurvePointCount> heights{};
    for (int i = 0; i < kEQCurvePointCount; ++i) {
        const double db = responseDB(settings, eqCurveFrequency(i));
        heights[i] = clampUnit((db - kEQChartMinDB) / (kEQChartMaxDB - kEQChartMinDB));
    }
    return heights;
}

double reductionBarFraction(double reductionDB) {
    return clampUnit(reductionDB / 18);
}

double levelBarFraction(double level) {
    return clampUnit(level);
}

}  // namespace glimra::inspectors
